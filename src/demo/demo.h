// demo.h: walks kept in files.  A walk is the command each frame moved
// the viewer by (move.h), from a level's start, written as plain text a
// person can read and write:
//
//   portalwalk walk 4
//   level ring.toml 9c0d5b2e61a4f873
//   48 forward/3
//   64 turn -32
//   12 turn -37 forward/2 left/3 look up look -5
//   30 none
//
// The first line names the format and its version: 4, which the writer
// writes; 3, the same words kept while looking up moved the horizon up
// the screen (and so showed more floor); 2, a walk of the keys held, nine
// of them, PGUP moving the horizon up as in 3; or 1, of a walk made before
// the horizon moved, which knows no keys but the six that walk and turn.
// Walks of versions 2 and 3 are played as they were seen: their looks up
// are read as looks down and the other way round.  The second names the level: "level built-in", or the level file's
// name and the FNV-1a 64 checksum of its bytes in hex; the checksum alone
// says which level it is.  Each line after that is a run of frames: how
// many (1 to 10^9), then what each of them did.  In versions 3 and 4 that
// is the command's words (below), or "none"; in versions 1 and 2 the keys held
// (LEFT, RIGHT, UP, DOWN, SHIFT, ALT, and in version 2 PGUP, PGDN and
// END, in any order, each once) or "none", made into a command as the
// keys held are (demo_command_of_keys).  Blank lines and lines that begin
// with '#' are left out.
//
// A command in version 4, its words in any order but the steps in theirs:
//   turn N      N angle steps, LEFT positive, |N| <= DEMO_MAX_TURN; once
//   WAY/SHIFT   a step: WAY forward, back, left or right; SHIFT from
//               RUN_SHIFT to DEMO_MAX_SHIFT; at most MAX_COMMAND_STEPS
//   look WAY    the view: WAY up (more of what is above: the horizon
//               goes down the screen), down or level; once
//   look N      then the view turned up by N more (down when
//               negative), |N| <= DEMO_MAX_LOOK_BY; once
//
// The writer appends the runs as the walk goes, and writes out the run
// still going at least once a second, so that a walk cut short loses at
// most its last second.  The reader checks the whole file before a frame
// is played and says what is wrong as "file:line: reason".  Neither needs
// a display; the keys of versions 1 and 2 are bits of their own, which the
// program maps from its keyboard's.

#ifndef PORTALWALK_DEMO_H
#define PORTALWALK_DEMO_H

#include <climits>
#include <cstddef>
#include <cstdint>

#include "level.h"
#include "move.h"

// The keys of a frame, as bits.
enum {
    DEMO_LEFT = 1,
    DEMO_RIGHT = 2,
    DEMO_UP = 4,
    DEMO_DOWN = 8,
    DEMO_SHIFT = 16,
    DEMO_ALT = 32,
    DEMO_PGUP = 64,
    DEMO_PGDN = 128,
    DEMO_END = 256,
};
constexpr int DEMO_KEY_COUNT = 9;

// The version the writer writes, and the keys a walk of each version of
// keys may name: version 1 the first six bits, version 2 all of them.
constexpr int DEMO_VERSION = 4;
constexpr int DEMO_KEY_COUNT_V1 = 6;

// The command of a frame's keys, as the program makes it of the keys held.
// Without ALT, LEFT turns by TURN_STEP and then RIGHT back by as much
// (FAST_TURN_STEP with SHIFT); with ALT nothing turns and they step
// sideways, the RIGHT step first, by WALK_SHIFT with or without SHIFT.
// Then UP steps forward and DOWN back, by RUN_SHIFT with SHIFT, else
// WALK_SHIFT.  Last the view: END levels it, whatever else is held; else
// PGUP looks up and PGDN down, and both together leave it.  (The reader
// then turns the looks of the walks that keep keys over: see above.)
void demo_command_of_keys(unsigned keys, Command *cmd);

// Whether two commands do the same: the same turn, the same steps in the
// same order and the same look (steps past step_count are
// not looked at).
bool same_command(const Command *a, const Command *b);

// Their names in a walk file, bit i named by DEMO_KEY_NAMES[i].
extern const char *const DEMO_KEY_NAMES[DEMO_KEY_COUNT];

// Limits of a walk file.
constexpr long DEMO_MAX_FILE = 64L * 1024 * 1024;  // bytes
constexpr int DEMO_MAX_LINE = 4096;                 // bytes in a line, its end left out
constexpr uint32_t DEMO_MAX_COUNT = 1000000000;     // frames in one line
constexpr int DEMO_MAX_NAME = 1024;                 // bytes of a level's name as written

// Bounds of a command in a walk file.  A turn acts within a whole turn
// (apply_command keeps the heading within ANGLE_MASK), so no more than 64
// whole turns are written in a frame; a larger one is written as what it
// comes to within one turn.  A look of 2 * LOOK_LIMIT goes from
// one limit to the other, so more is written as that much.  A step shifted
// RUN_SHIFT is the longest shorter than the clearance; past DEMO_MAX_SHIFT
// it is nothing.
constexpr int DEMO_MAX_TURN = 64 * ANGLE_STEPS;
constexpr int DEMO_MAX_LOOK_BY = 2 * LOOK_LIMIT;
constexpr int DEMO_MAX_SHIFT = 16;

// Which level a walk is of.  A level file is known by the checksum of its
// bytes, so that a renamed or moved copy is the same level; the name is
// only shown.
struct DemoLevel {
    bool builtin;
    char name[DEMO_MAX_NAME + 1];  // the file's base name, control characters escaped
    uint64_t checksum;             // FNV-1a 64 of the file's bytes
};

// The level read into `level`, known by the checksum the reader took of
// its bytes: the built-in level, or a file by its base name.
void demo_level_of(const Level *level, DemoLevel *out);

// Whether two walks are of the same level: the same bytes.  The built-in
// level is levels/six-rooms.toml compiled in, so a walk of one plays on the
// other.
bool same_level(const DemoLevel *a, const DemoLevel *b);

// A level in words: "the built-in level" or "ring.toml (9c0d5b2e61a4f873)".
void describe_level(const DemoLevel *level, char *text, size_t size);

// ---------------------------------------------------------------------------
// Writing.
// ---------------------------------------------------------------------------

// One writer at a time: the lines waiting to be written are kept aside.
struct DemoWriter {
    int fd;                  // -1 when closed
    bool seekable;           // a file: the run still going is rewritten in place
    long long line_start;    // where the run still going is written
    Command run;             // the command of the run still going
    uint32_t run_count;      // frames of the run still going; 0 for none
    long long frames;        // frames taken
    long long frames_kept;   // frames in whole lines written
    uint32_t run_on_disk;    // frames of the run still going written in its place
    int64_t last_flush;      // monotonic nanoseconds
    int error;               // errno of the first write that failed; 0 while none
    bool created;            // the file at `path` was made here
    int held;                // the walk written over, locked until the new
                             // one takes its place; -1 for none
    char temp[PATH_MAX];     // the new walk beside it until then; empty once
                             // it is in place, or when written in place
    char path[PATH_MAX];
};

// Creates the file at `path` and writes its first two lines; an existing
// file is left as it is, unless `force`, when it is written over.  The
// file is locked (flock) until demo_close, and one another program holds
// locked is refused and left as it is, so that two programs never write
// one walk.  A regular file written over is kept whole until the first
// frame is written: the new walk is written beside it (create_beside)
// and takes its place then, so that a start that fails after this leaves
// it as it was (demo_discard).  `now` is the monotonic clock in
// nanoseconds.  False, with `error` saying why in words, when the file
// cannot be created, locked or written.
bool demo_create(DemoWriter *writer, const char *path, bool force, const DemoLevel *level, int64_t now,
                 char *error, size_t error_size);

// Takes one frame's command, as it was applied, at `now`.  Writes a run
// when the command changes, and the run still going when the last write
// is a second old.  After a write failed it only counts.
void demo_write_frame(DemoWriter *writer, const Command *cmd, int64_t now);

// Writes the run still going and closes the file, in its place.  False
// when a write failed, at any time: `error` then says why and how many
// frames the file kept.
bool demo_close(DemoWriter *writer, char *error, size_t error_size);

// For a start that failed before any frame: closes the file and leaves
// the path as it was before demo_create, a file written over whole, one
// made there gone.
void demo_discard(DemoWriter *writer);

// ---------------------------------------------------------------------------
// Reading.
// ---------------------------------------------------------------------------

// A run keeps its command in little room, within the bounds above: a
// walk file of DEMO_MAX_FILE bytes may hold millions of runs.
struct DemoRun {
    uint32_t count;
    int32_t turn;
    int16_t look_by;
    uint8_t look;                        // a LookWay
    uint8_t step_count;
    uint8_t steps[MAX_COMMAND_STEPS];    // way << 5 | shift
};

static_assert(DEMO_MAX_SHIFT < 32 && DEMO_MAX_LOOK_BY <= INT16_MAX, "a run's fields hold the bounds");

// The command of a run.
void demo_run_command(const DemoRun *run, Command *cmd);

struct Demo {
    int version;           // of the file's format: 1 to 4
    DemoLevel level;
    DemoRun *runs;         // run_count of them, in order
    long run_count;
    long long frames;      // in all runs
    long cut_line;         // a last line without its end, left out; 0 when none
};

// Reads and checks the walk file at `path`: a regular file of at most
// DEMO_MAX_FILE bytes, in the format above.  False, with nothing kept and
// `error` saying "path:line: reason" (or "path: reason"), when it is not.
// A last line without its end is read when it is whole but for that;
// one cut off before its end is left out and noted in cut_line.
bool demo_read(const char *path, Demo *demo, char *error, size_t error_size);

// The same for a file's text already in memory; `name` is what messages
// call the file.
bool demo_parse(const char *name, const char *text, size_t size, Demo *demo, char *error, size_t error_size);

// What is said of a walk read from `file` whose last line is cut off, by
// every program that plays it: "FILE:N: the last line is cut off; ...".
void demo_cut_words(const char *file, const Demo *demo, char *out, size_t size);

// Releases what demo_read made; a walk never read or already freed is left
// as it is.
void demo_free(Demo *demo);

// Going through a walk frame by frame.
struct DemoPlayer {
    const Demo *demo;
    long run;
    uint32_t done;  // frames of that run played
};

void demo_start(DemoPlayer *player, const Demo *demo);

// The command of the next frame; false when the walk is over.
bool demo_next(DemoPlayer *player, Command *cmd);

#endif
