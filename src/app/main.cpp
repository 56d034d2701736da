// main.cpp: start-up, the frame loop and shutdown of the walk-through.
//
// With no argument the program walks the built-in level; with a level
// file, the level the file describes (a shipped one when named bare and
// not in the working directory).  Both are read by the one reader,
// and checked, before the display is opened.  A walk to record, play or
// time is made ready before it too, and each frame is run through it
// (demo_mode.cpp).  A level file walked is followed as it is saved
// (follow.cpp).  Everything is made before the first frame and released
// after the last.  A failure during start-up ends the program with one
// line on stderr that names what failed, and exit status 1, after
// releasing what was made; a bad argument ends it with status 2.

#include "app.h"

#include <allegro.h>

#include <cerrno>
#include <climits>
#include <ctime>

#include "level.h"
#include "render.h"

// The level file named on the command line, if any, and the level walked:
// that file's, or the built-in one.
static const char *level_file;
static Level level;

// Releases whatever start-up has made so far, in shutdown order.
static void release_all()
{
    stop_following();
    stop_threads();
    abandon_demo();
    free_pages();
    free_textures();
    free_level(&level);
    free_view();
}

static int give_up()
{
    release_all();
    return 1;
}

// The grid of deadlines frames are shown on.
static Pace pace;

// The keys the frame being drawn works from, taken once at its start.
static char held_keys[INPUT_CODES];
static char keys_gone_down[INPUT_CODES];

static void frame_loop()
{
    start_pace(&pace, get_refresh_rate(), monotonic_now());
    follow_focus();
    start_mouse_motion();
    for (;;) {
        if (take_followed_level(&level, monotonic_now()) == FOLLOW_TAKEN) {
            use_texture_palette();
            shade_level(&level, palette_in_force());
        }
        read_pending_events();
        follow_focus();
        take_held_keys(held_keys, keys_gone_down, monotonic_now(), frame_period(&pace));
        int dx;
        int dy;
        take_mouse_motion(&dx, &dy);
        if (frame_loop_done(held_keys)) {
            break;
        }
        // A walk played moves the viewer by its own keys, and the keyboard
        // and the mouse do nothing but end it.
        if (!demo_run_frame(view_buffer.view, held_keys, keys_gone_down, dx, dy, monotonic_now(),
                            get_refresh_rate())) {
            break;
        }
        present(&pace);
        demo_frame_shown(keys_gone_down, view_buffer.view, monotonic_now());
    }
}

int main(int argc, char **argv)
{
    open_standard_descriptors();
    note_program_folder(argv[0]);
    const int status = read_arguments(argc, argv, &level_file);
    if (status >= 0) {
        return status;
    }
    catch_signals_before_display();
    if (!read_settings()) {
        return 1;
    }
    if (level_file != nullptr && (level_file = level_to_read(level_file)) == nullptr) {
        return 1;
    }
    char error[PATH_MAX + 300];
    const bool loaded = level_file != nullptr
                            ? load_level(level_file, texture_slots, &level, error, sizeof error)
                            : load_builtin_level(texture_slots, &level, error, sizeof error);
    if (!loaded) {
        fail("%s", error);
        return 1;
    }
    if (!find_level_textures(&level, level_file) || !prepare_demo(&level)) {
        return give_up();
    }

    catch_lost_display();
    hold_signals();
    if (allegro_init() != 0) {
        fail_to_initialise(errno);
        return give_up();
    }
    catch_signals();
    set_close_button_callback(on_close);
    request_refresh_rate(REQUESTED_REFRESH_RATE);
    if (install_keyboard() != 0) {
        fail("cannot install the keyboard: %s", library_reason("no keyboard found"));
        return give_up();
    }
    latch_key_presses();
    if (!open_display()) {
        return give_up();
    }
    release_shared_memory_at_exit();
    if (!set_view_size(SCREEN_W, SCREEN_H)) {
        fail("cannot make the view of %d x %d: out of memory", SCREEN_W, SCREEN_H);
        return give_up();
    }

    if (!load_level_textures(&level)) {
        return give_up();
    }
    use_texture_palette();

    if (!make_pages()) {
        return give_up();
    }
    install_pointer();

    start_level(&level, time(nullptr));
    shade_level(&level, palette_in_force());
    // As many threads as --threads says, all drawing, else as
    // default_threads and default_drawing_threads say for the view's size
    // and the display; a machine that makes fewer draws with what it made,
    // and says so only when the count was asked for.
    if (threads_wanted > 0) {
        if (!set_threads(threads_wanted)) {
            warn("%d threads asked for, %d drawing", threads_wanted, threads_set());
        }
    } else {
        set_threads(default_threads(SCREEN_W, SCREEN_H));
        set_drawing_threads(default_drawing_threads(threads_set(), display_server_here()));
    }

    if (level_file != nullptr && follow_wanted && !demo_walks()) {
        start_following(level_file, &level, true);
    }
    frame_loop();
    stop_following();

    const int demo_status = finish_demo();
    release_all();
    const int display_status = display_error_status();
    return display_status != 0 ? display_status : demo_status;
}
END_OF_MAIN()
