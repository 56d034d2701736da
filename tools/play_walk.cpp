// play_walk: plays a walk file without a window, frame by frame through
// the program's own frame steps, and prints the sectors it passes through
// and where it ends, as a level file's start line: what walks/*.end keep.
// A walk that ends with the horizon moved says how far, on a line of its
// own before the start line; one that ends with it level has no such line.
//
// Usage: play_walk [level.toml] <walk>
//
// Without a level file the walk is of the built-in level.

#include <allegro.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "app.h"
#include "demo.h"
#include "level.h"

// Plays the walk at `walk_file` on `level`, already started, and prints
// its end.  False, with one line said, when it is refused.
static bool play(const char *walk_file, const Level *level)
{
    DemoLevel identity;
    demo_level_of(level, &identity);
    Demo demo;
    char error[PATH_MAX + 300];
    if (!demo_read(walk_file, &demo, error, sizeof error)) {
        std::fprintf(stderr, "play_walk: %s\n", error);
        return false;
    }
    if (!same_level(&demo.level, &identity)) {
        std::fprintf(stderr, "play_walk: %s: a walk of another level\n", walk_file);
        demo_free(&demo);
        return false;
    }
    if (demo.cut_line > 0) {
        demo_cut_words(walk_file, &demo, error, sizeof error);
        std::fprintf(stderr, "play_walk: %s\n", error);
    }
    const Sector *sectors = level->sectors;
    DemoPlayer player;
    demo_start(&player, &demo);
    const Sector *last = viewer.sector;
    std::printf("# sectors: %d", static_cast<int>(last - sectors) + 1);
    while (play_walk_frame(&player, view_buffer.view, 0, 0)) {
        if (viewer.sector != last) {
            last = viewer.sector;
            std::printf(" %d", static_cast<int>(last - sectors) + 1);
        }
    }
    char position[160];
    format_position(position, sizeof position);
    std::printf("\n# frames: %lld\n", demo.frames);
    if (viewer.look != 0) {
        std::printf("# look: %d\n", viewer.look);
    }
    std::printf("%s\n", position);
    demo_free(&demo);
    return true;
}

int main(int argc, char **argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: play_walk [level.toml] <walk>\n");
        return 2;
    }
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0 || !set_view_size(320, 200)) {
        std::fprintf(stderr, "play_walk: cannot initialise the graphics library\n");
        return 1;
    }
    BITMAP *plain = create_bitmap_ex(8, 64, 64);
    if (plain == nullptr) {
        std::fprintf(stderr, "play_walk: out of memory\n");
        free_view();
        return 1;
    }
    clear_to_color(plain, 70);
    for (BITMAP *&slot : texture_slots) {
        slot = plain;
    }

    // Whatever happens, what was made is released before the end.
    char error[PATH_MAX + 300];
    Level level = {};
    const bool loaded = argc == 3 ? load_level(argv[1], texture_slots, &level, error, sizeof error)
                                  : load_builtin_level(texture_slots, &level, error, sizeof error);
    bool played = false;
    if (!loaded) {
        std::fprintf(stderr, "play_walk: %s\n", error);
    } else {
        start_level(&level, 0);
        played = play(argv[argc - 1], &level);
        free_level(&level);
    }
    destroy_bitmap(plain);
    free_view();
    return played ? 0 : 1;
}
END_OF_MAIN()
