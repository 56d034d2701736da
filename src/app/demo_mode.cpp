// demo_mode.cpp: recording a walk, playing one back paced or flat out,
// the shot of a walk's last view, and the pictures F12 saves.
//
// Everything that can be refused is refused before the display opens: the
// options, a walk file to record to that exists, a walk that is not in the
// format or is of another level, a shot file that cannot be made.

#include "app.h"

#include <allegro.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "demo.h"
#include "files.h"
#include "picture.h"

enum DemoMode { NO_DEMO, RECORD, PLAY, TIMEDEMO };
static DemoMode mode = NO_DEMO;
static const char *walk_file;
static const char *shot_file;
static bool force;

static DemoWriter writer;
static bool recording;
static Demo demo;
static DemoPlayer player;
static FILE *shot;
static char shot_temp[PATH_MAX];  // the shot, written beside shot_file

// The timedemo's clock: when the first frame began, when the last was
// shown, and the longest from a frame's start to its showing.
static int64_t first_began = -1;
static int64_t frame_began;
static int64_t last_shown;
static int64_t slowest;
static long long frames_shown;

int read_demo_option(int argc, char **argv, int *i)
{
    const char *a = argv[*i];
    if (std::strcmp(a, "--force") == 0) {
        force = true;
        return 1;
    }
    const bool is_shot = std::strcmp(a, "--shot") == 0;
    DemoMode asked = NO_DEMO;
    if (std::strcmp(a, "--record") == 0) {
        asked = RECORD;
    } else if (std::strcmp(a, "--play") == 0) {
        asked = PLAY;
    } else if (std::strcmp(a, "--timedemo") == 0) {
        asked = TIMEDEMO;
    } else if (!is_shot) {
        return 0;
    }
    if (*i + 1 >= argc) {
        fail("%s needs a file name", a);
        return 2;
    }
    *i += 1;
    if (is_shot) {
        if (shot_file != nullptr) {
            fail("one --shot at most");
            return 2;
        }
        // The shot is a PNG: under another name it would be taken for
        // something it is not.
        const size_t length = std::strlen(argv[*i]);
        if (length < 4 || strcasecmp(argv[*i] + length - 4, ".png") != 0) {
            fail("--shot writes a PNG: its name must end in .png");
            return 2;
        }
        shot_file = argv[*i];
        return 1;
    }
    if (mode != NO_DEMO) {
        fail("one of --record, --play and --timedemo at most, once");
        return 2;
    }
    mode = asked;
    walk_file = argv[*i];
    return 1;
}

bool demo_options_agree()
{
    if (shot_file != nullptr && mode != PLAY && mode != TIMEDEMO) {
        fail("--shot goes with --play or --timedemo");
        return false;
    }
    if (force && mode != RECORD) {
        fail("--force goes with --record");
        return false;
    }
    return true;
}

// Reads the walk to play and checks that it is of the level walked.
static bool read_walk(const DemoLevel *level)
{
    char error[PATH_MAX + 300];
    if (!demo_read(walk_file, &demo, error, sizeof error)) {
        fail("%s", error);
        return false;
    }
    if (!same_level(&demo.level, level)) {
        char walked[DEMO_MAX_NAME + 40];
        char here[DEMO_MAX_NAME + 40];
        describe_level(&demo.level, walked, sizeof walked);
        describe_level(level, here, sizeof here);
        fail("%s: a walk of %s, not of %s", walk_file, walked, here);
        demo_free(&demo);
        return false;
    }
    if (demo.cut_line > 0) {
        char words[PATH_MAX + 100];
        demo_cut_words(walk_file, &demo, words, sizeof words);
        warn("%s", words);
    }
    demo_start(&player, &demo);
    return true;
}

// Opens the shot's file: a new file beside the one named, which takes its
// place once the picture is written whole, so that a start or a write
// that fails leaves a picture already there as it was.  Anything there
// but a regular file is refused, so that a device or a FIFO is not put
// out of its place.
static bool open_shot(char *error, size_t error_size)
{
    struct stat st;
    if (stat(shot_file, &st) == 0 && !S_ISREG(st.st_mode)) {
        FileRefusal refusal = {};
        refusal.kind = FILE_NOT_REGULAR;
        refusal.mode = st.st_mode;
        refusal_words(&refusal, error, error_size);
        return false;
    }
    const int fd = create_beside(shot_file, shot_temp, sizeof shot_temp);
    if (fd < 0) {
        std::snprintf(error, error_size, "%s", std::strerror(errno));
        shot_temp[0] = '\0';
        return false;
    }
    shot = fdopen(fd, "wb");
    if (shot == nullptr) {
        std::snprintf(error, error_size, "%s", std::strerror(errno));
        close(fd);
        unlink(shot_temp);
        shot_temp[0] = '\0';
        return false;
    }
    return true;
}

// Closes the shot's file, and removes it unless it is to take the place
// of the one named: false when that fails, with errno set.
static bool close_shot(bool keep)
{
    bool done = std::fclose(shot) == 0;
    shot = nullptr;
    if (keep && done) {
        done = rename(shot_temp, shot_file) == 0;
    }
    if (!keep || !done) {
        const int failure = errno;
        unlink(shot_temp);
        errno = failure;
    }
    shot_temp[0] = '\0';
    return done;
}

bool prepare_demo(const Level *walked)
{
    if (mode == NO_DEMO) {
        return true;
    }
    DemoLevel level;
    char error[PATH_MAX + 300];
    demo_level_of(walked, &level);
    if (mode != RECORD) {
        if (!read_walk(&level)) {
            return false;
        }
    } else if (!demo_create(&writer, walk_file, force, &level, monotonic_now(), error, sizeof error)) {
        fail("cannot record the walk to \"%s\": %s%s", walk_file, error,
             std::strcmp(error, "the file exists") == 0 ? " (--force writes over it)" : "");
        return false;
    } else {
        recording = true;
    }
    if (shot_file != nullptr && !open_shot(error, sizeof error)) {
        fail("cannot write the shot \"%s\": %s", shot_file, error);
        abandon_demo();
        return false;
    }
    return true;
}

void remove_unfinished_files()
{
    if (shot_temp[0] != '\0') {
        unlink(shot_temp);
    }
    if (writer.temp[0] != '\0') {
        unlink(writer.temp);
    }
}

void abandon_demo()
{
    if (recording) {
        demo_discard(&writer);
        recording = false;
    }
    if (shot != nullptr) {
        close_shot(false);
    }
    demo_free(&demo);
}

bool demo_walks()
{
    return mode != NO_DEMO;
}

bool demo_unpaced()
{
    return mode == TIMEDEMO;
}

// The part of a step the mouse's motion has come to beyond the whole ones.
static MouseCarry mouse_carry;

bool demo_run_frame(BITMAP *target, const char *held, const char *went_down, int dx, int dy, int64_t now,
                    int refresh_rate)
{
    frame_began = now;
    if (first_began < 0) {
        first_began = now;
    }
    if (mode == PLAY || mode == TIMEDEMO) {
        return play_walk_frame(&player, target, time(nullptr), refresh_rate);
    }
    Command cmd;
    command_of_keys(held, &cmd);
    // The mouse's motion goes into the command, which a walk recorded keeps
    // as it was applied.
    add_mouse_motion(&cmd, dx, dy, &mouse_feel, &mouse_carry);
    if (recording) {
        demo_write_frame(&writer, &cmd, now);
    }
    run_frame(target, &cmd, went_down, time(nullptr), refresh_rate);
    return true;
}

// The palette in force, widened to 8 bits a channel as the library widens
// it for the display.
static void palette_in_force(unsigned char *rgb)
{
    PALETTE pal;
    get_palette(pal);
    for (int i = 0; i < 256; i++) {
        rgb[3 * i] = static_cast<unsigned char>(_rgb_scale_6[pal[i].r & 63]);
        rgb[3 * i + 1] = static_cast<unsigned char>(_rgb_scale_6[pal[i].g & 63]);
        rgb[3 * i + 2] = static_cast<unsigned char>(_rgb_scale_6[pal[i].b & 63]);
    }
}

static bool write_view(FILE *file, BITMAP *view, char *error, size_t error_size)
{
    unsigned char rgb[768];
    palette_in_force(rgb);
    const long pitch = view->h > 1 ? static_cast<long>(view->line[1] - view->line[0]) : view->w;
    return write_palette_png(file, view->line[0], view->w, view->h, pitch, rgb, error, error_size);
}

// F12: the next free name of portalwalk-0001.png to portalwalk-9999.png,
// made with O_EXCL so that no file is ever written over.  It allocates
// (libpng does), once a press.
static void save_picture(BITMAP *view)
{
    static int next = 1;
    char name[32];
    int fd = -1;
    for (; next <= 9999 && fd < 0; next++) {
        std::snprintf(name, sizeof name, "portalwalk-%04d.png", next);
        fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);
        if (fd < 0 && errno != EEXIST) {
            warn("cannot save the picture \"%s\": %s", name, std::strerror(errno));
            return;
        }
    }
    if (fd < 0) {
        warn("cannot save the picture: portalwalk-0001.png to portalwalk-9999.png all exist");
        return;
    }
    FILE *file = fdopen(fd, "wb");
    char error[200] = "out of memory";
    const bool written = file != nullptr && write_view(file, view, error, sizeof error);
    const bool closed = file != nullptr ? std::fclose(file) == 0 : close(fd) == 0;
    if (!written || !closed) {
        if (written) {
            std::snprintf(error, sizeof error, "%s", std::strerror(errno));
        }
        unlink(name);
        warn("cannot save the picture \"%s\": %s", name, error);
        return;
    }
    std::printf("portalwalk: saved %s\n", name);
    std::fflush(stdout);
}

void demo_frame_shown(const char *went_down, BITMAP *view, int64_t now)
{
    frames_shown++;
    last_shown = now;
    if (now - frame_began > slowest) {
        slowest = now - frame_began;
    }
    if ((actions_held(&settings, went_down) & action_bit(ACTION_SCREENSHOT)) != 0 && mode != PLAY &&
        mode != TIMEDEMO) {
        save_picture(view);
    }
}

static void print_timedemo()
{
    const double seconds = frames_shown > 0 ? static_cast<double>(last_shown - first_began) / 1e9 : 0.0;
    const double rate = seconds > 0 ? static_cast<double>(frames_shown) / seconds : 0.0;
    std::printf("timedemo: %lld frames in %.3f s: %.1f frames a second, the slowest %.2f ms\n", frames_shown,
                seconds, rate, static_cast<double>(slowest) / 1e6);
    char position[160];
    format_position(position, sizeof position);
    std::printf("%s\n", position);
    std::fflush(stdout);
}

int finish_demo()
{
    int status = 0;
    if (mode == TIMEDEMO) {
        print_timedemo();
    }
    if (shot != nullptr) {
        render_view(view_buffer.view, &viewer);
        char error[200];
        const bool written = write_view(shot, view_buffer.view, error, sizeof error);
        const bool closed = close_shot(written);
        if (!written || !closed) {
            fail("cannot write the shot \"%s\": %s", shot_file, written ? std::strerror(errno) : error);
            status = 1;
        }
    }
    if (recording) {
        char error[300];
        recording = false;
        if (!demo_close(&writer, error, sizeof error)) {
            fail("cannot write the walk to \"%s\": %s", walk_file, error);
            status = 1;
        }
    }
    demo_free(&demo);
    return status;
}
