// demo_mode.h: the program's walks and pictures: --record, --play,
// --timedemo and --shot, and F12.  main.cpp reads the options through
// read_demo_option, gets the walk ready before the display opens, and
// runs each frame through here.

#ifndef PORTALWALK_DEMO_MODE_H
#define PORTALWALK_DEMO_MODE_H

#include <cstdint>

struct BITMAP;
struct Level;

// One of the walk options at argv[*i], with its value; *i moves past what
// was read.  Returns 1 when it read one, 0 when argv[*i] is none of them,
// 2 for a bad one (one line said).
int read_demo_option(int argc, char **argv, int *i);

// Once every argument is read: false, with one line said, when the walk
// options do not go together (status 2).
bool demo_options_agree();

// Before the display opens: creates the walk file to record to, or reads
// and checks the walk to play and that it is of the level read, and opens
// the shot's file.  False, with one line said, when any of it fails.
bool prepare_demo(const Level *level);

// Start-up failed after prepare_demo: closes what it opened, and removes
// a walk or shot file it made and nothing was written to.
void abandon_demo();

// Whether frames are shown as fast as they can be drawn: --timedemo.
bool demo_unpaced();

// Runs the frame that begins at `now` (monotonic nanoseconds) into
// `target` through run_frame: moved by the keys held, which are recorded
// when recording, and with the keys that went down; or, when playing a
// walk, by the walk's own keys, whatever is held, with none gone down.
// False, with no frame run, when the walk played is over.
bool demo_run_frame(BITMAP *target, const char *held, const char *went_down, int64_t now, int refresh_rate);

// The frame has been shown at `now`: timed for --timedemo; F12, when it
// went down (`went_down`), saves `view` with the palette in force, except
// when a walk plays.
void demo_frame_shown(const char *went_down, BITMAP *view, int64_t now);

// After the last frame: prints the timedemo's lines, writes the shot, and
// closes the walk being recorded.  Returns 1 when any of it failed (one
// line said), otherwise 0.
int finish_demo();

// One line on stderr, as main.cpp says them: a failure, and a warning.
void fail(const char *format, ...) __attribute__((format(printf, 1, 2)));
void warn(const char *format, ...) __attribute__((format(printf, 1, 2)));

#endif
