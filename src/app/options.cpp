// options.cpp: the command line, and the settings read at start.
//
// The command line asks for a display (--window, --fullscreen, --size), a
// configuration file or none (--config, --no-config), a walk
// (demo_mode.cpp reads those options) and at most one level file; --help
// prints the usage, --version the program's name and version.  The
// settings come from the configuration file, the command line winning
// over it.

#include "app.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "files.h"

// The display the command line asks for (app.h).
DisplayMode display_mode = AUTOMATIC_MODE;
int display_w = 800;
int display_h = 600;
bool desktop_size;
bool display_asked;

// The configuration file the command line names, or none to be read.
static const char *config_file;
static bool no_config;
// Whether the command line gave a size, which the file's does not change.
static bool size_given;

bool size_offered(long width, long height)
{
    return width >= MIN_DISPLAY_W && width <= MAX_DISPLAY_W && height >= MIN_DISPLAY_H &&
           height <= MAX_DISPLAY_H;
}

static const char USAGE[] =
    "usage: portalwalk [--window | --fullscreen] [--size WxH | --size desktop]\n"
    "                  [--record WALK [--force] | --play WALK | --timedemo WALK]\n"
    "                  [--shot FILE.png] [--] [level.toml]\n"
    "                  [--config FILE | --no-config] [--threads N] [--no-follow]\n"
    "       portalwalk --check LEVEL.toml... | --help | --version\n"
    "Walks through rooms joined by portals: the built-in level, a level file's, or\n"
    "a shipped level named bare (ring.toml); a level file is read again as it is\n"
    "saved (not with --no-follow, nor in walks). Where files are: man portalwalk.\n"
    "  --window, --fullscreen   in a window of its own, or on the whole screen\n"
    "  --size WxH   the view's size (800x600), 320x200 to 3840x2160, or \"desktop\"\n"
    "  --threads N  threads drawing a frame, 1 to 16 (default: by size and cores)\n"
    "  --record WALK   keeps each frame's command in a walk file (--force: over one\n"
    "                  that exists); --play WALK shows it, --timedemo WALK flat out\n"
    "                  and prints speed and end point; --shot FILE.png: the last view\n"
    "  --config FILE   the settings and keys from FILE, not from the file of\n"
    "                  ~/.config/portalwalk/config.toml; --no-config: from none\n"
    "  --check LEVEL...  reads levels and their textures, says what is wrong, ends\n"
    "Keys: UP, DOWN or W, S walk; LEFT, RIGHT turn; A, D and Alt or AltGr + LEFT,\n"
    "RIGHT step sideways; SHIFT turns and walks faster; PgUp, PgDn, End look up,\n"
    "down, ahead; Tab the map, + and - zoom it; I where you stand, as a level\n"
    "file's start; F12 saves the view as a PNG; Escape or closing the window quits.\n"
    "Exit status: 0 when quit (also by a signal or the window destroyed), 1 when a\n"
    "file or the display fails (one line on stderr says what), 2 for a bad argument.\n";

// The program's version, one place in the build's description of it.
#ifndef PORTALWALK_VERSION
#error "the build gives PORTALWALK_VERSION"
#endif

// Prints `text` on standard output for --help or --version; the exit
// status: 0, or 1 with one line said when it cannot be written.
static int print_and_end(const char *text)
{
    if (std::fputs(text, stdout) == EOF || std::fflush(stdout) != 0) {
        fail("cannot write to standard output: %s", std::strerror(errno));
        return 1;
    }
    return 0;
}

// Reads "WxH" into display_w and display_h: two whole numbers in decimal,
// nothing else, each side within the range offered.  False, with one line
// said, when it is not.
static bool read_size(const char *text)
{
    long sides[2] = {0, 0};
    const char *p = text;
    for (int k = 0; k < 2; k++) {
        if (*p < '0' || *p > '9') {
            fail("bad size \"%s\": give it as WxH, e.g. 1024x768, or \"desktop\"", text);
            return false;
        }
        while (*p >= '0' && *p <= '9') {
            sides[k] = sides[k] < 100000 ? sides[k] * 10 + (*p - '0') : sides[k];
            p++;
        }
        if (*p != (k == 0 ? 'x' : '\0')) {
            fail("bad size \"%s\": give it as WxH, e.g. 1024x768, or \"desktop\"", text);
            return false;
        }
        p++;
    }
    if (!size_offered(sides[0], sides[1])) {
        fail("size %s is out of range: each side from %dx%d to %dx%d", text, MIN_DISPLAY_W, MIN_DISPLAY_H,
             MAX_DISPLAY_W, MAX_DISPLAY_H);
        return false;
    }
    display_w = static_cast<int>(sides[0]);
    display_h = static_cast<int>(sides[1]);
    desktop_size = false;
    return true;
}

// One of the display options at argv[*i], with its value; *i moves past
// what was read.  Returns 1 when it read one, 0 when argv[*i] is none of
// them, 2 for a bad one (one line said).
static int read_display_option(int argc, char **argv, int *i)
{
    const char *a = argv[*i];
    if (std::strcmp(a, "--window") == 0 || std::strcmp(a, "--fullscreen") == 0) {
        const DisplayMode mode = a[2] == 'w' ? WINDOW_MODE : FULL_SCREEN_MODE;
        if (display_mode != AUTOMATIC_MODE && display_mode != mode) {
            fail("--window and --fullscreen exclude each other");
            return 2;
        }
        display_mode = mode;
        display_asked = true;
        return 1;
    }
    if (std::strcmp(a, "--size") != 0) {
        return 0;
    }
    display_asked = true;
    size_given = true;
    if (*i + 1 >= argc) {
        fail("--size needs a size, WxH or \"desktop\"");
        return 2;
    }
    *i += 1;
    if (std::strcmp(argv[*i], "desktop") == 0) {
        desktop_size = true;
        return 1;
    }
    return read_size(argv[*i]) ? 1 : 2;
}

// --config FILE or --no-config at argv[*i], as read_display_option.
static int read_config_option(int argc, char **argv, int *i)
{
    const char *a = argv[*i];
    const bool named = std::strcmp(a, "--config") == 0;
    if (!named && std::strcmp(a, "--no-config") != 0) {
        return 0;
    }
    if (named && *i + 1 >= argc) {
        fail("--config needs a file name");
        return 2;
    }
    if (config_file != nullptr || no_config) {
        fail("one of --config and --no-config at most, once");
        return 2;
    }
    if (named) {
        *i += 1;
        config_file = argv[*i];
    } else {
        no_config = true;
    }
    return 1;
}

int threads_wanted;
bool follow_wanted = true;

// --threads N: how many threads draw each frame.
static int read_thread_option(int argc, char **argv, int *i)
{
    if (std::strcmp(argv[*i], "--threads") != 0) {
        return 0;
    }
    char *end = nullptr;
    const long n = *i + 1 < argc ? std::strtol(argv[*i + 1], &end, 10) : 0;
    if (*i + 1 >= argc || end == argv[*i + 1] || *end != '\0' || n < 1 || n > MAX_VIEW_PARTS) {
        fail("--threads needs a count of threads from 1 to %d", MAX_VIEW_PARTS);
        return 2;
    }
    *i += 1;
    threads_wanted = static_cast<int>(n);
    return 1;
}

int read_arguments(int argc, char **argv, const char **level_file)
{
    bool options_ended = false;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (!options_ended && a[0] == '-' && a[1] != '\0') {
            if (std::strcmp(a, "--") == 0) {
                options_ended = true;
                continue;
            }
            if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
                return print_and_end(USAGE);
            }
            if (std::strcmp(a, "--version") == 0) {
                // "portalwalk --version mine.toml" would show nothing of
                // the level it names: a mistake, said.
                if (i + 1 < argc) {
                    fail("nothing goes after --version: \"%s\" (portalwalk --help shows the usage)", argv[i + 1]);
                    return 2;
                }
                return print_and_end("portalwalk " PORTALWALK_VERSION "\n");
            }
            if (std::strcmp(a, "--check") == 0) {
                if (i + 1 >= argc) {
                    fail("--check needs one level file or more");
                    return 2;
                }
                return check_levels(argv + i + 1, argc - i - 1);
            }
            if (std::strcmp(a, "--no-follow") == 0) {
                follow_wanted = false;
                continue;
            }
            int option = read_display_option(argc, argv, &i);
            if (option == 0) {
                option = read_config_option(argc, argv, &i);
            }
            if (option == 0) {
                option = read_demo_option(argc, argv, &i);
            }
            if (option == 0) {
                option = read_thread_option(argc, argv, &i);
            }
            if (option == 2) {
                return 2;
            }
            if (option == 1) {
                continue;
            }
            fail("unknown option \"%s\" (portalwalk --help shows the usage)", a);
            return 2;
        }
        if (*level_file != nullptr) {
            fail("one level file at most (portalwalk --help shows the usage)");
            return 2;
        }
        *level_file = a;
    }
    return demo_options_agree() ? -1 : 2;
}

// The display the settings ask for, where the command line says nothing.
// Settings other than the defaults are a display asked for, as the
// options are.
static void use_display_settings()
{
    const Settings &d = DEFAULT_SETTINGS;
    if (display_mode == AUTOMATIC_MODE && settings.window != WINDOW_AUTOMATIC) {
        display_mode = settings.window == WINDOW_WINDOWED ? WINDOW_MODE : FULL_SCREEN_MODE;
        display_asked = true;
    }
    if (!size_given && (settings.desktop_size || settings.width != d.width || settings.height != d.height)) {
        desktop_size = settings.desktop_size;
        display_w = settings.width;
        display_h = settings.height;
        display_asked = true;
    }
}

bool read_settings()
{
    if (no_config) {
        return true;
    }
    char path[PATH_MAX];
    const char *file = config_file;
    if (file == nullptr) {
        if (!config_path(path, sizeof path)) {
            warn("no configuration file: neither XDG_CONFIG_HOME nor HOME names a folder");
            return true;
        }
        file = path;
    }
    char error[2 * PATH_MAX + 300];
    switch (read_config(file, &settings, error, sizeof error)) {
    case CONFIG_REFUSED:
        fail("%s", error);
        return false;
    case CONFIG_MISSING:
        if (config_file != nullptr) {
            fail("%s: no such file", file);
            return false;
        }
        if (write_default_config(file, error, sizeof error) == CONFIG_NOT_WRITTEN) {
            warn("%s; the settings are the defaults", error);
        }
        return true;
    case CONFIG_READ:
        use_display_settings();
        mouse_feel.sensitivity = settings.mouse_sensitivity;
        mouse_feel.look = settings.mouse_look;
        mouse_feel.invert = settings.invert_mouse;
        return true;
    }
    return true;
}
