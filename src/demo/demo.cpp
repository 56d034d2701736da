// demo.cpp: writing and reading walk files (demo.h has the format).

#include "demo.h"

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files.h"

// Index k of this table is the key whose bit is 1 << k in a set of held keys, and read_run looks a
// word up here in this order. A version 1 walk knows only the first DEMO_KEY_COUNT_V1 names, so
// the order is part of the file format.
const char *const DEMO_KEY_NAMES[DEMO_KEY_COUNT] = {"LEFT", "RIGHT", "UP", "DOWN", "SHIFT",
                                                    "ALT", "PGUP", "PGDN", "END"};

// Every walk written starts with this line. The reader takes the same first two words followed by
// any version from 1 to 4.
static const char FIRST_LINE[] = "portalwalk walk 4";
// Bumping DEMO_VERSION stops the build here until the text of FIRST_LINE names the same number.
static_assert(DEMO_VERSION == 4, "the first line the writer writes names its version");

// The keys each version may name, as the reader's refusal lists them.
static const char KEYS_V1[] = "LEFT, RIGHT, UP, DOWN, SHIFT and ALT";
// Shown in the refusal of an unknown key in a version 2 walk; a version 1 walk is shown KEYS_V1
// instead.
static const char KEYS_V2[] = "LEFT, RIGHT, UP, DOWN, SHIFT, ALT, PGUP, PGDN and END";
// demo_write_frame flushes once `now` has moved on by this much since the last flush, so on the
// clock it is given this stands for a second.
static const int64_t SECOND = 1000000000;

// The ways of a step, by StepWay, and of the view, by LookWay, as a walk
// of version 3 or 4 names them.
static const char *const STEP_WAYS[4] = {"forward", "back", "left", "right"};
// Index 0 is only ever skipped. read_command matches looks from LOOK_UP on, so "look keep" is
// refused, and format_run writes no look word for LOOK_KEEP.
static const char *const LOOK_WAYS[4] = {"keep", "up", "down", "level"};
// Both tables are indexed by the enum values directly, as in STEP_WAYS[way & 3], so the enums must
// keep this order.
static_assert(STEP_FORWARD == 0 && STEP_BACK == 1 && STEP_LEFT == 2 && STEP_RIGHT == 3, "STEP_WAYS by StepWay");
static_assert(LOOK_KEEP == 0 && LOOK_UP == 1 && LOOK_DOWN == 2 && LOOK_LEVEL == 3, "LOOK_WAYS by LookWay");

// Appends one step after those already there; callers start from a step_count of 0.
static void add_step(Command *cmd, int way, int shift)
{
    cmd->steps[cmd->step_count].way = way;
    cmd->steps[cmd->step_count].shift = shift;
    cmd->step_count++;
}

// Turns the keys named by a version 1 or 2 walk into a command. With ALT held, left and right are
// sidesteps at WALK_SHIFT, right first, and SHIFT does not speed them up. Without ALT they turn,
// and left with right cancel to a turn of 0. SHIFT picks FAST_TURN_STEP and RUN_SHIFT: UP with
// SHIFT gives one step forward/RUN_SHIFT and no turn.
void demo_command_of_keys(unsigned bits, Command *cmd)
{
    const bool fast = (bits & DEMO_SHIFT) != 0;
    cmd->turn = 0;
    cmd->step_count = 0;
    cmd->look = LOOK_KEEP;
    cmd->look_by = 0;
    if ((bits & DEMO_ALT) != 0) {
        if ((bits & DEMO_RIGHT) != 0) {
            add_step(cmd, STEP_RIGHT, WALK_SHIFT);
        }
        if ((bits & DEMO_LEFT) != 0) {
            add_step(cmd, STEP_LEFT, WALK_SHIFT);
        }
    } else {
        const int t = fast ? FAST_TURN_STEP : TURN_STEP;
        if ((bits & DEMO_LEFT) != 0) {
            cmd->turn += t;
        }
        if ((bits & DEMO_RIGHT) != 0) {
            cmd->turn -= t;
        }
    }
    // UP and DOWN held together give two steps, forward then back, rather than no step.
    const int n = fast ? RUN_SHIFT : WALK_SHIFT;
    if ((bits & DEMO_UP) != 0) {
        add_step(cmd, STEP_FORWARD, n);
    }
    if ((bits & DEMO_DOWN) != 0) {
        add_step(cmd, STEP_BACK, n);
    }
    // End wins over the others; Page Up and Page Down together cancel.
    const unsigned look = bits & (DEMO_PGUP | DEMO_PGDN);
    if ((bits & DEMO_END) != 0) {
        cmd->look = LOOK_LEVEL;
    } else if (look == DEMO_PGUP) {
        cmd->look = LOOK_UP;
    } else if (look == DEMO_PGDN) {
        cmd->look = LOOK_DOWN;
    }
}

// Commands are equal when every field a walk line holds matches, with the steps in the same order;
// entries beyond step_count are not compared. demo_write_frame uses this to decide whether a frame
// lengthens the run.
bool same_command(const Command *a, const Command *b)
{
    if (a->turn != b->turn || a->step_count != b->step_count || a->look != b->look || a->look_by != b->look_by) {
        return false;
    }
    for (int i = 0; i < a->step_count; i++) {
        if (a->steps[i].way != b->steps[i].way || a->steps[i].shift != b->steps[i].shift) {
            return false;
        }
    }
    return true;
}

// Unpacks each step from one byte: the way is above bit 5 and the shift is in the low five bits.
// So 16 gives forward/16, and 84, that is 2 << 5 | 20, gives left/20.
void demo_run_command(const DemoRun *run, Command *cmd)
{
    cmd->turn = run->turn;
    cmd->step_count = run->step_count;
    for (int i = 0; i < run->step_count; i++) {
        cmd->steps[i].way = run->steps[i] >> 5;
        cmd->steps[i].shift = run->steps[i] & 31;
    }
    cmd->look = run->look;
    cmd->look_by = run->look_by;
}

// The packing that demo_run_command undoes. A step survives the round trip only when its shift
// fits in five bits and its way fits in the bits above.
static DemoRun run_of_command(const Command *cmd, uint32_t count)
{
    DemoRun run = {};
    run.count = count;
    run.turn = cmd->turn;
    run.step_count = static_cast<uint8_t>(cmd->step_count);
    for (int i = 0; i < cmd->step_count; i++) {
        run.steps[i] = static_cast<uint8_t>(cmd->steps[i].way << 5 | cmd->steps[i].shift);
    }
    run.look = static_cast<uint8_t>(cmd->look);
    run.look_by = static_cast<int16_t>(cmd->look_by);
    return run;
}

// The walk file's name for the built-in level, and its checksum: that of
// the text compiled in.
static void builtin_level(DemoLevel *level)
{
    level->builtin = true;
    std::snprintf(level->name, sizeof level->name, "built-in");
    // same_level compares only checksums. A walk recorded on the built-in level therefore plays on
    // any build whose compiled-in text gives this same checksum.
    level->checksum = level_checksum(BUILTIN_LEVEL_TEXT, BUILTIN_LEVEL_SIZE);
}

// A level read from a file is named by the part of its path after the last slash, so
// "levels/hall.txt" gives "hall.txt". That part goes through escape_controls into out->name.
void demo_level_of(const Level *level, DemoLevel *out)
{
    if (level->built_in != 0) {
        builtin_level(out);
        return;
    }
    const char *slash = std::strrchr(level->name, '/');
    escape_controls(slash != nullptr ? slash + 1 : level->name, out->name, sizeof out->name);
    out->builtin = false;
    out->checksum = level->checksum;
}

// Names are not compared, so a walk plays on a level file with the same checksum whatever that
// file is called.
bool same_level(const DemoLevel *a, const DemoLevel *b)
{
    return a->checksum == b->checksum;
}

// Text for messages. A file's level shows its name and its checksum as 16 hexadecimal digits, the
// same form the level line of a walk uses.
void describe_level(const DemoLevel *level, char *text, size_t size)
{
    if (level->builtin) {
        std::snprintf(text, size, "the built-in level");
    } else {
        std::snprintf(text, size, "%s (%016" PRIx64 ")", level->name, level->checksum);
    }
}

// ---------------------------------------------------------------------------
// Writing.
// ---------------------------------------------------------------------------

// Whole lines not yet written, at most a second's worth unless keys change
// very often; kept apart from the writer so that the record stays small.
static char pending[8192];
// Bytes in use at the front of pending. end_run adds a run's line in one piece, so only whole
// lines are ever kept here.
static size_t pending_size;
// Frames the lines in pending stand for. They are added to frames_kept only once those lines reach
// the file.
static long long pending_frames;

// Room for a run's line: the longest count and the longest command.
static const size_t RUN_LINE = 128;
// The longest count with a command whose every part is at its widest. format_run writes into
// RUN_LINE bytes and relies on this, so its returned length is always the number of bytes actually
// written.
static_assert(sizeof "1000000000 turn -524288 forward/16 forward/16 forward/16 forward/16 look level look -512\n" <=
                  RUN_LINE,
              "a run's line holds the longest command");

// A command as the writer keeps it: its turn and its horizon's move within
// the bounds a walk file holds, doing what they did (demo.h).
static void bound_command(const Command *cmd, Command *out)
{
    *out = Command{};
    // A turn past DEMO_MAX_TURN either way is taken modulo a whole turn of ANGLE_STEPS, which
    // keeps its sign and the way it leaves the view facing. A look past DEMO_MAX_LOOK_BY is
    // clamped to the bound instead.
    out->turn = cmd->turn < -DEMO_MAX_TURN || cmd->turn > DEMO_MAX_TURN ? cmd->turn % ANGLE_STEPS : cmd->turn;
    out->step_count = cmd->step_count;
    for (int i = 0; i < cmd->step_count; i++) {
        out->steps[i] = cmd->steps[i];
    }
    out->look = cmd->look;
    out->look_by = cmd->look_by < -DEMO_MAX_LOOK_BY   ? -DEMO_MAX_LOOK_BY
                   : cmd->look_by > DEMO_MAX_LOOK_BY ? DEMO_MAX_LOOK_BY
                                                     : cmd->look_by;
}

// Writes one walk line: the count, then "none" for an empty command, else the turn, each step, the
// look and the look by a number, in that order. read_command takes these parts in any order. A run
// of 30 frames of one step forward/16 becomes "30 forward/16\n", and 14 is returned.
static int format_run(char *line, size_t size, const Command *cmd, uint32_t count)
{
    int n = std::snprintf(line, size, "%" PRIu32, count);
    // The room left in line after the n bytes written so far.
    const auto room = [&] { return size - static_cast<size_t>(n); };
    if (cmd->turn == 0 && cmd->step_count == 0 && cmd->look == LOOK_KEEP && cmd->look_by == 0) {
        n += std::snprintf(line + n, room(), " none");
    }
    if (cmd->turn != 0) {
        n += std::snprintf(line + n, room(), " turn %d", cmd->turn);
    }
    for (int i = 0; i < cmd->step_count; i++) {
        // The & 3 keeps the index inside the four-entry tables whatever the stored value is.
        n += std::snprintf(line + n, room(), " %s/%d", STEP_WAYS[cmd->steps[i].way & 3], cmd->steps[i].shift);
    }
    if (cmd->look != LOOK_KEEP) {
        n += std::snprintf(line + n, room(), " look %s", LOOK_WAYS[cmd->look & 3]);
    }
    if (cmd->look_by != 0) {
        n += std::snprintf(line + n, room(), " look %d", cmd->look_by);
    }
    n += std::snprintf(line + n, room(), "\n");
    return n;
}

// Writes `size` bytes at `offset` of a file, or next on anything else.
static bool write_out(DemoWriter *w, const char *bytes, size_t size, long long offset)
{
    size_t done = 0;
    // Loops because write and pwrite may take fewer bytes than asked. A signal before any byte is
    // retried, and a return of 0 is counted as EIO, so the loop cannot spin. A file gets pwrite at
    // the given offset, which is how a run's line is later written over; a pipe or terminal gets
    // write, and the offset goes unused.
    while (done < size) {
        const ssize_t n = w->seekable ? pwrite(w->fd, bytes + done, size - done, offset + static_cast<long long>(done))
                                      : write(w->fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            w->error = n < 0 ? errno : EIO;
            // A write cut short leaves part of a line, maybe over the run
            // written in its place: the file is cut back to its whole
            // lines, so that the frames it is said to keep are those it
            // holds.
            if (w->seekable && ftruncate(w->fd, w->line_start) == 0) {
                // The provisional line of the run still going lay past line_start and is gone with
                // the cut, so none of its frames count as kept any more.
                w->run_on_disk = 0;
            }
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Once an error is recorded nothing more is written, but pending is still emptied so that end_run
// always has room. On success, line_start moves past the lines, their frames count as kept, and
// any provisional run line that stood there has been written over.
static void write_pending(DemoWriter *w)
{
    if (w->error == 0 && pending_size > 0 && write_out(w, pending, pending_size, w->line_start)) {
        w->line_start += static_cast<long long>(pending_size);
        w->frames_kept += pending_frames;
        w->run_on_disk = 0;
    }
    pending_size = 0;
    pending_frames = 0;
}

// The run still going becomes a whole line, waiting to be written.
static void end_run(DemoWriter *w)
{
    char line[RUN_LINE];
    const size_t n = static_cast<size_t>(format_run(line, sizeof line, &w->run, w->run_count));
    // A line that will not fit sends what is waiting out first. A line of at most RUN_LINE bytes
    // always fits in an emptied pending.
    if (pending_size + n > sizeof pending) {
        write_pending(w);
    }
    std::memcpy(pending + pending_size, line, n);
    pending_size += n;
    pending_frames += w->run_count;
    // With run_count at 0, the next frame starts a new run whatever its command is.
    w->run_count = 0;
}

// Writes what is waiting and the run still going: into a file as a line
// written over by its longer self later; into anything else, where
// nothing can be written over, as a run of its own.
static void flush(DemoWriter *w)
{
    // A pipe cannot be written over, so its run is closed here as a complete line. Following
    // frames of the same command then start a new run, giving two lines where a file gets one.
    if (!w->seekable && w->run_count > 0) {
        end_run(w);
    }
    write_pending(w);
    // The provisional line goes at line_start, but line_start does not move. The next write of
    // pending or of this run starts at the same offset and covers it with the run's line, whose
    // count has only grown, so that line is never shorter.
    if (w->seekable && w->run_count > 0 && w->error == 0) {
        char line[RUN_LINE];
        const size_t n = static_cast<size_t>(format_run(line, sizeof line, &w->run, w->run_count));
        if (write_out(w, line, n, w->line_start)) {
            // How many frames of the run are on disk, so that demo_close can count them as kept
            // should a later write fail.
            w->run_on_disk = w->run_count;
        }
    }
}

// Locks the walk file open at fd, for this program alone.  A file system
// without locks records unlocked, as it must.
static bool lock_walk(int fd, char *error, size_t error_size)
{
    // EINTR refuses as well as a lock already held; any other failure of flock lets the walk be
    // recorded.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EINTR)) {
        std::snprintf(error, error_size, "another program is recording to it");
        return false;
    }
    return true;
}

// A regular file written over: it is only locked, and read, until the new
// walk written beside it takes its place.
static int open_beside(DemoWriter *w, const char *path, char *error, size_t error_size)
{
    // The old file is opened read-only and never truncated, so it stays whole, and locked against
    // other recorders, until take_place renames the new file over it. O_NONBLOCK keeps this open
    // from waiting.
    w->held = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (w->held < 0) {
        std::snprintf(error, error_size, "%s", open_failure(errno));
        return -1;
    }
    if (!lock_walk(w->held, error, error_size)) {
        close(w->held);
        w->held = -1;
        return -1;
    }
    // The path of the file made beside is left in w->temp, for take_place to rename and
    // demo_discard to unlink.
    const int fd = create_beside(path, w->temp, sizeof w->temp);
    if (fd < 0) {
        std::snprintf(error, error_size, "%s", open_failure(errno));
        close(w->held);
        w->held = -1;
        // temp is emptied so that take_place and demo_discard find nothing to act on.
        w->temp[0] = '\0';
        return -1;
    }
    return fd;
}

// Puts the new walk in the place of the one it is written over.
static void take_place(DemoWriter *w)
{
    // An empty temp means no file is being written beside, or it has already taken its place.
    // demo_write_frame calls this on every frame, so from the second frame on it returns here.
    if (w->temp[0] == '\0') {
        return;
    }
    // rename puts the new file at the old one's name in one step. If it fails, the new file is
    // removed and the error is kept, so write_pending writes nothing more and demo_close reports
    // it.
    if (rename(w->temp, w->path) != 0) {
        if (w->error == 0) {
            w->error = errno;
        }
        unlink(w->temp);
    }
    w->temp[0] = '\0';
    // Closing held drops the lock on the old file.
    close(w->held);
    w->held = -1;
}

// Opens the walk, locks it, empties a regular file and writes the first two lines. Without force,
// an existing path is refused. With force, a regular file is written beside and renamed over at
// the first frame, while anything else at the path, or nothing, is opened in place. pending and
// pending_frames are file-level state shared by every writer, and they are emptied here.
bool demo_create(DemoWriter *w, const char *path, bool force, const DemoLevel *level, int64_t now, char *error,
                 size_t error_size)
{
    *w = DemoWriter{};
    w->fd = -1;
    w->held = -1;
    pending_size = 0;
    pending_frames = 0;
    // A path too long for w->path is refused before anything is opened, since take_place and
    // demo_discard work on w->path.
    if (std::strlen(path) >= sizeof w->path) {
        std::snprintf(error, error_size, "%s", std::strerror(ENAMETOOLONG));
        return false;
    }
    std::snprintf(w->path, sizeof w->path, "%s", path);
    struct stat there;
    int fd;
    if (force && stat(path, &there) == 0 && S_ISREG(there.st_mode)) {
        fd = open_beside(w, path, error, error_size);
        if (fd < 0) {
            return false;
        }
    } else {
        // Without blocking, so that a FIFO nobody reads is refused at
        // once; not cut short before it is locked, so that a walk another
        // program writes is left whole.
        const int flags = O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC | O_NONBLOCK | (force ? 0 : O_EXCL);
        fd = open(path, flags, 0644);
        if (fd < 0) {
            const int failure = errno;
            // With O_EXCL an existing folder fails with EEXIST, and without it with EISDIR. stat
            // picks out the folder for its own message; any other existing path reads "the file
            // exists".
            if ((failure == EEXIST || failure == EISDIR) && stat(path, &there) == 0 && S_ISDIR(there.st_mode)) {
                std::snprintf(error, error_size, "a folder, not a walk file");
            } else {
                std::snprintf(error, error_size, "%s", failure == EEXIST ? "the file exists" : open_failure(failure));
            }
            return false;
        }
        // Only a path this open created, as O_EXCL proves, is removed by demo_discard. With force,
        // the path itself is never unlinked.
        w->created = !force;
    }
    if (!lock_walk(fd, error, error_size)) {
        close(fd);
        return false;
    }
    struct stat st;
    // Only once the lock is held is blocking turned back on, so later writes wait rather than fail
    // with EAGAIN, and a regular file emptied.
    if (fstat(fd, &st) != 0 || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 ||
        (S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0)) {
        std::snprintf(error, error_size, "%s", std::strerror(errno));
        // Setting fd first lets demo_discard close it and remove a file this writer created.
        w->fd = fd;
        demo_discard(w);
        return false;
    }
    w->fd = fd;
    w->seekable = S_ISREG(st.st_mode);
    w->last_flush = now;
    char head[sizeof FIRST_LINE + DEMO_MAX_NAME + 64];
    // The level line is "level built-in", or "level NAME CHECKSUM" with the checksum as 16
    // hexadecimal digits, as read_level_line reads it back.
    const int n = level->builtin
                      ? std::snprintf(head, sizeof head, "%s\nlevel built-in\n", FIRST_LINE)
                      : std::snprintf(head, sizeof head, "%s\nlevel %s %016" PRIx64 "\n", FIRST_LINE, level->name,
                                      level->checksum);
    // Written at offset 0 of the emptied file. line_start then marks the first byte after the
    // head, where the run lines go.
    if (!write_out(w, head, static_cast<size_t>(n), 0)) {
        std::snprintf(error, error_size, "%s", std::strerror(w->error));
        demo_discard(w);
        return false;
    }
    w->line_start = n;
    return true;
}

// Undoes demo_create. The descriptor is closed, the file written beside is removed, or else the
// file this writer created, and the locked old file is let go unchanged. A second call finds fd
// and held at -1, temp empty and created false, and does nothing.
void demo_discard(DemoWriter *w)
{
    if (w->fd >= 0) {
        close(w->fd);
        w->fd = -1;
    }
    if (w->temp[0] != '\0') {
        unlink(w->temp);
        w->temp[0] = '\0';
    } else if (w->created) {
        unlink(w->path);
    }
    w->created = false;
    if (w->held >= 0) {
        close(w->held);
        w->held = -1;
    }
}

// Adds one frame. Equal consecutive frames, compared after bound_command, make one run, which ends
// when the command changes or reaches DEMO_MAX_COUNT frames. Three frames of a step forward
// followed by one doing nothing give runs of 3 and 1.
void demo_write_frame(DemoWriter *w, const Command *cmd, int64_t now)
{
    take_place(w);
    Command kept;
    bound_command(cmd, &kept);
    // The bounded commands are compared, so commands that differ only beyond the bounds join one
    // run.
    if (w->run_count > 0 && (!same_command(&kept, &w->run) || w->run_count == DEMO_MAX_COUNT)) {
        end_run(w);
    }
    if (w->run_count == 0) {
        w->run = kept;
    }
    w->run_count++;
    // frames counts every frame given, whether it reached the file or not, for demo_close's
    // message.
    w->frames++;
    if (now - w->last_flush >= SECOND) {
        flush(w);
        w->last_flush = now;
    }
}

// Ends the run, writes all that waits, and puts the file in its place. It then reports the first
// error met, with how many frames reached the file: those in written lines plus those of a
// provisional run line still there. A writer never opened, or already closed, returns true.
bool demo_close(DemoWriter *w, char *error, size_t error_size)
{
    if (w->fd < 0) {
        return true;
    }
    if (w->run_count > 0) {
        end_run(w);
    }
    write_pending(w);
    take_place(w);
    // A failure of close is kept only when no earlier error was recorded.
    if (close(w->fd) != 0 && w->error == 0) {
        w->error = errno;
    }
    w->fd = -1;
    if (w->error != 0) {
        std::snprintf(error, error_size, "%s; it keeps the first %lld of %lld frames", std::strerror(w->error),
                      w->frames_kept + w->run_on_disk, w->frames);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Reading.
// ---------------------------------------------------------------------------

namespace {

// A line split into words at spaces and tabs.
struct Words {
    // Each word needs a byte and a separator, so a line of at most DEMO_MAX_LINE bytes has at most
    // half its length, rounded up, in words. DEMO_MAX_LINE / 2 + 1 covers both even and odd
    // lengths.
    const char *at[DEMO_MAX_LINE / 2 + 1];
    int length[DEMO_MAX_LINE / 2 + 1];
    int count;
};

// The words point into line and are not terminated; their lengths mark where they end. A line of
// only blanks gives a count of 0.
void split(const char *line, int size, Words *words)
{
    words->count = 0;
    int i = 0;
    while (i < size) {
        while (i < size && (line[i] == ' ' || line[i] == '\t')) {
            i++;
        }
        if (i == size) {
            break;
        }
        const int begin = i;
        while (i < size && line[i] != ' ' && line[i] != '\t') {
            i++;
        }
        words->at[words->count] = line + begin;
        words->length[words->count] = i - begin;
        words->count++;
    }
}

bool word_is(const Words &w, int i, const char *text)
{
    // The whole word must match, so "forwards" is not "forward".
    return w.length[i] == static_cast<int>(std::strlen(text)) && std::memcmp(w.at[i], text, std::strlen(text)) == 0;
}

// A word as it is shown in a message: cut after 40 bytes.
const char *shown(const Words &w, int i, char *out, size_t size)
{
    // The 48-byte buffers of the callers hold the 40 bytes, the three dots and the terminator.
    const int n = w.length[i] > 40 ? 40 : w.length[i];
    std::snprintf(out, size, "%.*s%s", n, w.at[i], w.length[i] > 40 ? "..." : "");
    return out;
}

// What a refusal needs: the name to show, the buffer to write into, and the line number, with 0
// leaving the number out.
struct Parse {
    const char *name;
    char *error;
    size_t error_size;
    long line;
};

bool refuse(const Parse *p, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Always returns false, so callers can return its result. The message follows "NAME:LINE: ", or
// "NAME: " when line is 0. When that prefix already fills the buffer, only the cut prefix is left.
bool refuse(const Parse *p, const char *format, ...)
{
    int n = p->line > 0 ? std::snprintf(p->error, p->error_size, "%s:%ld: ", p->name, p->line)
                        : std::snprintf(p->error, p->error_size, "%s: ", p->name);
    if (n < 0 || static_cast<size_t>(n) >= p->error_size) {
        return false;
    }
    va_list args;
    va_start(args, format);
    std::vsnprintf(p->error + n, p->error_size - static_cast<size_t>(n), format, args);
    va_end(args);
    return false;
}

bool read_first_line(const Parse *p, const Words &w, int *version)
{
    // The first line must be exactly three words; any blanks between them are accepted.
    if (w.count != 3 || !word_is(w, 0, "portalwalk") || !word_is(w, 1, "walk")) {
        return refuse(p, "not a walk file: the first line must be \"%s\"", FIRST_LINE);
    }
    if (word_is(w, 2, "1")) {
        *version = 1;
    } else if (word_is(w, 2, "2")) {
        *version = 2;
    } else if (word_is(w, 2, "3")) {
        *version = 3;
    } else if (word_is(w, 2, "4")) {
        *version = 4;
    } else {
        char shown_version[48];
        return refuse(p, "a walk of format version %s; this program reads versions 1 to 4",
                      shown(w, 2, shown_version, sizeof shown_version));
    }
    return true;
}

// -1 for any other byte, which read_level_line refuses.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool read_level_line(const Parse *p, const Words &w, DemoLevel *level)
{
    // "built-in" must stand alone. "level built-in X", with X as 16 hexadecimal digits, reads as a
    // file named built-in with checksum X.
    if (w.count == 2 && word_is(w, 0, "level") && word_is(w, 1, "built-in")) {
        builtin_level(level);
        return true;
    }
    const int last = w.count - 1;
    // The checksum is the last word, so a name may hold blanks: "level my hall.txt
    // 0123456789abcdef" names "my hall.txt".
    if (w.count < 3 || !word_is(w, 0, "level") || w.length[last] != 16) {
        return refuse(p, "the second line must name the level: \"level built-in\" or \"level FILE CHECKSUM\"");
    }
    uint64_t sum = 0;
    for (int i = 0; i < 16; i++) {
        const int d = hex_digit(w.at[last][i]);
        if (d < 0) {
            return refuse(p, "the level's checksum must be 16 hexadecimal digits");
        }
        // Sixteen hexadecimal digits fill 64 bits exactly, so no digit is shifted out.
        sum = sum << 4 | static_cast<uint64_t>(d);
    }
    const char *begin = w.at[1];
    // The name runs from the first byte of word 1 to the last byte of the word before the
    // checksum, keeping the blanks inside it as written.
    const char *end = w.at[last - 1] + w.length[last - 1];
    if (end - begin > DEMO_MAX_NAME) {
        return refuse(p, "the level's name is longer than %d bytes", DEMO_MAX_NAME);
    }
    level->builtin = false;
    std::snprintf(level->name, sizeof level->name, "%.*s", static_cast<int>(end - begin), begin);
    level->checksum = sum;
    return true;
}

// A whole number of at most `limit` either way, written in decimal with a
// sign or none, at byte `from` of word i on.
bool read_number(const Words &w, int i, int from, long limit, long *out)
{
    // The limit is checked after each digit, so a long string of digits is refused before value
    // can overflow. A sign alone is refused, "+5" reads 5, and "-0" reads 0. For "forward/16" with
    // from at 8, the result is 16.
    const char *at = w.at[i] + from;
    const int length = w.length[i] - from;
    const bool negative = length > 0 && at[0] == '-';
    const int begin = length > 0 && (at[0] == '-' || at[0] == '+') ? 1 : 0;
    if (length == begin) {
        return false;
    }
    long value = 0;
    for (int k = begin; k < length; k++) {
        if (at[k] < '0' || at[k] > '9') {
            return false;
        }
        value = value * 10 + (at[k] - '0');
        if (value > limit) {
            return false;
        }
    }
    *out = negative ? -value : value;
    return true;
}

// What a frame of version 3 or 4 may be, as a refusal lists it.
const char COMMAND_WORDS[] = "turn N, forward/N, back/N, left/N, right/N, look up, look down, look level, look N, or none";

// The words after the count of a line of version 3 or 4: a command.
bool read_command(const Parse *p, const Words &w, Command *cmd)
{
    char word[48];
    *cmd = Command{};
    bool turned = false;
    bool looked = false;
    bool looked_by = false;
    // Words come in any order. Each kind of word is allowed once a frame, except steps, which may
    // appear up to MAX_COMMAND_STEPS times.
    for (int i = 1; i < w.count; i++) {
        long n = 0;
        if (word_is(w, i, "none")) {
            // "none" counts only as the one word after the count.
            if (w.count != 2) {
                return refuse(p, "\"none\" stands alone: the frames do nothing");
            }
        } else if (word_is(w, i, "turn")) {
            if (turned) {
                return refuse(p, "two turns in one frame");
            }
            if (i + 1 == w.count) {
                return refuse(p, "\"turn\" without its angle steps: a turn is -%d to %d", DEMO_MAX_TURN,
                              DEMO_MAX_TURN);
            }
            i++;
            if (!read_number(w, i, 0, DEMO_MAX_TURN, &n)) {
                return refuse(p, "a turn of \"%s\": a turn is -%d to %d angle steps", shown(w, i, word, sizeof word),
                              DEMO_MAX_TURN, DEMO_MAX_TURN);
            }
            cmd->turn = static_cast<int>(n);
            turned = true;
        } else if (word_is(w, i, "look")) {
            if (i + 1 == w.count) {
                return refuse(p, "\"look\" without its way: look up, down or level, or a number -%d to %d",
                              DEMO_MAX_LOOK_BY, DEMO_MAX_LOOK_BY);
            }
            i++;
            int way = LOOK_UP;
            while (way <= LOOK_LEVEL && !word_is(w, i, LOOK_WAYS[way])) {
                way++;
            }
            // A look way and a look by a number are kept apart, so one frame may hold one of each,
            // as in "look up look 12".
            if (way <= LOOK_LEVEL) {
                if (looked) {
                    return refuse(p, "two looks up, down or level in one frame");
                }
                cmd->look = way;
                looked = true;
            } else if (read_number(w, i, 0, DEMO_MAX_LOOK_BY, &n)) {
                if (looked_by) {
                    return refuse(p, "two looks by a number in one frame");
                }
                cmd->look_by = static_cast<int>(n);
                looked_by = true;
            } else {
                return refuse(p, "a look of \"%s\": look up, down or level, or a number -%d to %d",
                              shown(w, i, word, sizeof word), DEMO_MAX_LOOK_BY, DEMO_MAX_LOOK_BY);
            }
        } else {
            // A step is WAY/SHIFT. Without a slash, way_length is 0, which matches no way, so the
            // word is refused as unknown.
            const char *slash = static_cast<const char *>(std::memchr(w.at[i], '/', static_cast<size_t>(w.length[i])));
            const int way_length = slash != nullptr ? static_cast<int>(slash - w.at[i]) : 0;
            int way = STEP_FORWARD;
            while (way <= STEP_RIGHT && (way_length != static_cast<int>(std::strlen(STEP_WAYS[way])) ||
                                         std::memcmp(w.at[i], STEP_WAYS[way], static_cast<size_t>(way_length)) != 0)) {
                way++;
            }
            if (way > STEP_RIGHT) {
                return refuse(p, "unknown word \"%s\": a frame is %s", shown(w, i, word, sizeof word), COMMAND_WORDS);
            }
            // The shift is read from just after the slash. "forward/" and "forward/x" fail, as
            // does a shift below RUN_SHIFT or above DEMO_MAX_SHIFT.
            if (!read_number(w, i, way_length + 1, DEMO_MAX_SHIFT, &n) || n < RUN_SHIFT) {
                return refuse(p, "a step \"%s\": its shift is %d to %d, so that it is shorter than the clearance",
                              shown(w, i, word, sizeof word), RUN_SHIFT, DEMO_MAX_SHIFT);
            }
            if (cmd->step_count == MAX_COMMAND_STEPS) {
                return refuse(p, "more than %d steps in one frame", MAX_COMMAND_STEPS);
            }
            cmd->steps[cmd->step_count].way = way;
            cmd->steps[cmd->step_count].shift = static_cast<int>(n);
            cmd->step_count++;
        }
    }
    return true;
}

// Walks before version 4 were kept while looking up moved the horizon up
// the screen, which shows more of the floor: what they call up is seen as
// down now, and they are played as they were seen.
void turn_look_over(Command *cmd)
{
    // Swaps up and down and negates the number, leaving keep and level as they are. read_run
    // applies it to walks of versions 1 to 3.
    if (cmd->look == LOOK_UP) {
        cmd->look = LOOK_DOWN;
    } else if (cmd->look == LOOK_DOWN) {
        cmd->look = LOOK_UP;
    }
    cmd->look_by = -cmd->look_by;
}

bool read_run(const Parse *p, const Words &w, int version, DemoRun *run)
{
    char word[48];
    uint64_t count = 0;
    // The count is the first word, digits only with no sign. Once it passes DEMO_MAX_COUNT it
    // stops growing, so a very long number is refused below rather than overflowing; leading zeros
    // are accepted.
    for (int i = 0; i < w.length[0]; i++) {
        const char c = w.at[0][i];
        if (c < '0' || c > '9') {
            return refuse(p, "\"%s\" is not a count of frames: a line is a count, then %s",
                          shown(w, 0, word, sizeof word), version >= 3 ? "the command" : "the keys held");
        }
        count = count > DEMO_MAX_COUNT ? count : count * 10 + static_cast<uint64_t>(c - '0');
    }
    if (count == 0 || count > DEMO_MAX_COUNT) {
        return refuse(p, "a count of %s frames: each line is 1 to %" PRIu32 " frames", shown(w, 0, word, sizeof word),
                      DEMO_MAX_COUNT);
    }
    if (w.count == 1) {
        return refuse(p, version >= 3 ? "no command after the count: write it, or \"none\""
                                      : "no keys after the count: name them, or write \"none\"");
    }
    Command cmd;
    if (version >= 3) {
        if (!read_command(p, w, &cmd)) {
            return false;
        }
        // Version 3 uses the command words of version 4 but the old sense of up and down.
        if (version == 3) {
            turn_look_over(&cmd);
        }
        *run = run_of_command(&cmd, static_cast<uint32_t>(count));
        return true;
    }
    unsigned keys = 0;
    for (int i = 1; i < w.count; i++) {
        if (word_is(w, i, "none")) {
            if (w.count != 2) {
                return refuse(p, "\"none\" stands alone: no keys are held");
            }
            continue;
        }
        // Names after the first DEMO_KEY_COUNT_V1 are unknown to a version 1 walk.
        const int known = version == 1 ? DEMO_KEY_COUNT_V1 : DEMO_KEY_COUNT;
        int k = 0;
        while (k < known && !word_is(w, i, DEMO_KEY_NAMES[k])) {
            k++;
        }
        if (k == known) {
            return refuse(p, "unknown key \"%s\": the keys are %s, or none", shown(w, i, word, sizeof word),
                          version == 1 ? KEYS_V1 : KEYS_V2);
        }
        if ((keys & (1u << k)) != 0) {
            return refuse(p, "%s named twice", DEMO_KEY_NAMES[k]);
        }
        keys |= 1u << k;
    }
    // With "none", keys stays 0 and the command is empty. The keys become a command as a version 4
    // walk would write it, then the look is turned over as for version 3.
    demo_command_of_keys(keys, &cmd);
    turn_look_over(&cmd);
    *run = run_of_command(&cmd, static_cast<uint32_t>(count));
    return true;
}

// Grows the array to 256 runs, then doubles it. If realloc fails, the runs read so far stay in
// place for demo_parse to free. frames sums the counts of all runs.
bool add_run(Demo *demo, long *capacity, const DemoRun &run)
{
    if (demo->run_count == *capacity) {
        const long grown = *capacity < 256 ? 256 : *capacity * 2;
        void *more = std::realloc(demo->runs, static_cast<size_t>(grown) * sizeof(DemoRun));
        if (more == nullptr) {
            return false;
        }
        demo->runs = static_cast<DemoRun *>(more);
        *capacity = grown;
    }
    demo->runs[demo->run_count++] = run;
    demo->frames += run.count;
    return true;
}

// A byte that has no place in a text file: a control character other than
// a tab, or a carriage return anywhere but before a line's end.
bool binary_byte(unsigned char c)
{
    // A carriage return is 0x0D, so it counts here. parse_lines strips one before a line's newline
    // before asking.
    return (c < 0x20 && c != '\t') || c == 0x7F;
}

bool parse_lines(Parse *p, const char *text, size_t size, Demo *demo)
{
    // One Words serves every call. It holds only the current line's words, which point into text.
    static Words words;
    long capacity = 0;
    size_t at = 0;
    for (p->line = 1; at < size || p->line <= 2; p->line++) {
        if (at >= size) {
            p->line = 0;
            return refuse(p, size == 0 ? "an empty file, not a walk" : "it ends before the line naming the level");
        }
        const char *line = text + at;
        const void *newline = std::memchr(line, '\n', size - at);
        const bool whole = newline != nullptr;
        const size_t raw = whole ? static_cast<size_t>(static_cast<const char *>(newline) - line) : size - at;
        // One byte more for a carriage return before the line's end.
        if (raw > DEMO_MAX_LINE + 1) {
            return refuse(p, "a line longer than %d bytes; a walk file is lines of text", DEMO_MAX_LINE);
        }
        int length = static_cast<int>(raw);
        if (whole && length > 0 && line[length - 1] == '\r') {
            length--;
        }
        if (length > DEMO_MAX_LINE) {
            return refuse(p, "a line longer than %d bytes; a walk file is lines of text", DEMO_MAX_LINE);
        }
        for (int i = 0; i < length; i++) {
            if (binary_byte(static_cast<unsigned char>(line[i]))) {
                return refuse(p, "a control byte (0x%02x) in column %d; a walk file is plain text",
                              static_cast<unsigned char>(line[i]), i + 1);
            }
        }
        at = whole ? static_cast<size_t>(static_cast<const char *>(newline) - text) + 1 : size;
        split(line, length, &words);
        const bool empty = words.count == 0 || words.at[0][0] == '#';
        // A first line without its newline is read, and the file is then refused for ending before
        // the level line. A second line without one is read as usual.
        if (!whole && p->line > 2) {
            // A last line without its end: taken when it is a whole line
            // but for that, as a person may write it; otherwise cut off,
            // as by a walk killed while it was written, and left out.
            DemoRun run;
            if (!empty && read_run(p, words, demo->version, &run)) {
                if (!add_run(demo, &capacity, run)) {
                    return refuse(p, "out of memory");
                }
            } else if (!empty) {
                // The refusal written by read_run is wiped. The walk is taken up to the line
                // before, and cut_line records which line was left out.
                if (p->error_size > 0) {
                    p->error[0] = '\0';
                }
                demo->cut_line = p->line;
            }
            break;
        }
        if (p->line == 1) {
            if (!read_first_line(p, words, &demo->version)) {
                return false;
            }
        } else if (p->line == 2) {
            if (!read_level_line(p, words, &demo->level)) {
                return false;
            }
        } else if (!empty) {
            DemoRun run;
            if (!read_run(p, words, demo->version, &run)) {
                return false;
            }
            if (!add_run(demo, &capacity, run)) {
                return refuse(p, "out of memory");
            }
        }
    }
    return true;
}

}  // namespace

// On any refusal the runs read so far are freed, so *demo holds memory only when this returns
// true, and demo_free then releases it.
bool demo_parse(const char *name, const char *text, size_t size, Demo *demo, char *error, size_t error_size)
{
    *demo = Demo{};
    Parse p = {name, error, error_size, 0};
    if (!parse_lines(&p, text, size, demo)) {
        demo_free(demo);
        return false;
    }
    return true;
}

bool demo_read(const char *path, Demo *demo, char *error, size_t error_size)
{
    *demo = Demo{};
    WholeFile file;
    FileRefusal refusal;
    // The file is read whole, at most DEMO_MAX_FILE bytes. A folder and a file too large get their
    // own wording.
    if (!read_regular_file(path, DEMO_MAX_FILE, &file, &refusal)) {
        char words[128];
        refusal_words(&refusal, words, sizeof words);
        if (refusal.kind == FILE_NOT_REGULAR && S_ISDIR(refusal.mode)) {
            std::snprintf(error, error_size, "%s: a folder, not a walk file", path);
        } else if (refusal.kind == FILE_TOO_LARGE) {
            std::snprintf(error, error_size, "%s: %s; a walk file is plain text", path, words);
        } else {
            std::snprintf(error, error_size, "%s: %s", path, words);
        }
        return false;
    }
    const bool ok = demo_parse(path, file.bytes, file.size, demo, error, error_size);
    // Runs and the level name are copied into *demo, so the file's bytes can be freed at once.
    free_whole_file(&file);
    return ok;
}

// Leaves *demo with no runs, so calling it again does nothing more. The level and version stay as
// they were.
void demo_free(Demo *demo)
{
    std::free(demo->runs);
    demo->runs = nullptr;
    demo->run_count = 0;
    demo->frames = 0;
}

void demo_start(DemoPlayer *player, const Demo *demo)
{
    // The player keeps only a pointer, so the Demo must stay unfreed while it plays.
    player->demo = demo;
    player->run = 0;
    player->done = 0;
}

// done counts the frames already given from the current run, and the move to the next run happens
// on the call after a run is used up. With runs of 3 and 2 frames, calls 1 to 3 give the first
// command and calls 4 and 5 the second. The sixth call, and any call after it, returns false.
bool demo_next(DemoPlayer *player, Command *cmd)
{
    const Demo *d = player->demo;
    if (player->run < d->run_count && player->done == d->runs[player->run].count) {
        player->run++;
        player->done = 0;
    }
    if (player->run >= d->run_count) {
        return false;
    }
    player->done++;
    demo_run_command(&d->runs[player->run], cmd);
    return true;
}

void demo_cut_words(const char *file, const Demo *demo, char *out, size_t size)
{
    // Uses cut_line, which parse_lines sets to the number of a cut-off last line it left out.
    std::snprintf(out, size, "%s:%ld: the last line is cut off; the walk is played to the line before", file,
                  demo->cut_line);
}
