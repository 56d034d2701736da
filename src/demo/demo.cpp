// demo.cpp: writing and reading walk files (demo.h has the format).

#include "demo.h"

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files.h"

const char *const DEMO_KEY_NAMES[DEMO_KEY_COUNT] = {"LEFT", "RIGHT", "UP", "DOWN", "SHIFT",
                                                    "ALT", "PGUP", "PGDN", "END"};

static const char FIRST_LINE[] = "portalwalk walk 2";
static_assert(DEMO_VERSION == 2, "the first line the writer writes names its version");

// The keys each version may name, as the reader's refusal lists them.
static const char KEYS_V1[] = "LEFT, RIGHT, UP, DOWN, SHIFT and ALT";
static const char KEYS_V2[] = "LEFT, RIGHT, UP, DOWN, SHIFT, ALT, PGUP, PGDN and END";
static const int64_t SECOND = 1000000000;

// The walk file's name for the built-in level, and its checksum: that of
// the text compiled in.
static void builtin_level(DemoLevel *level)
{
    level->builtin = true;
    std::snprintf(level->name, sizeof level->name, "built-in");
    level->checksum = level_checksum(BUILTIN_LEVEL_TEXT, BUILTIN_LEVEL_SIZE);
}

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

bool same_level(const DemoLevel *a, const DemoLevel *b)
{
    return a->checksum == b->checksum;
}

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
static size_t pending_size;
static long long pending_frames;

// Room for a run's line: the longest count and every key named.
static const size_t RUN_LINE = 96;
static_assert(sizeof "1000000000 LEFT RIGHT UP DOWN SHIFT ALT PGUP PGDN END\n" <= RUN_LINE,
              "a run's line holds every key");

static int format_run(char *line, size_t size, unsigned keys, uint32_t count)
{
    int n = std::snprintf(line, size, "%" PRIu32, count);
    if (keys == 0) {
        n += std::snprintf(line + n, size - static_cast<size_t>(n), " none");
    }
    for (int k = 0; k < DEMO_KEY_COUNT; k++) {
        if ((keys & (1u << k)) != 0) {
            n += std::snprintf(line + n, size - static_cast<size_t>(n), " %s", DEMO_KEY_NAMES[k]);
        }
    }
    n += std::snprintf(line + n, size - static_cast<size_t>(n), "\n");
    return n;
}

// Writes `size` bytes at `offset` of a file, or next on anything else.
static bool write_out(DemoWriter *w, const char *bytes, size_t size, long long offset)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = w->seekable ? pwrite(w->fd, bytes + done, size - done, offset + static_cast<long long>(done))
                                      : write(w->fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            w->error = n < 0 ? errno : EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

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
    const size_t n = static_cast<size_t>(format_run(line, sizeof line, w->run_keys, w->run_count));
    if (pending_size + n > sizeof pending) {
        write_pending(w);
    }
    std::memcpy(pending + pending_size, line, n);
    pending_size += n;
    pending_frames += w->run_count;
    w->run_count = 0;
}

// Writes what is waiting and the run still going: into a file as a line
// written over by its longer self later; into anything else, where
// nothing can be written over, as a run of its own.
static void flush(DemoWriter *w)
{
    if (!w->seekable && w->run_count > 0) {
        end_run(w);
    }
    write_pending(w);
    if (w->seekable && w->run_count > 0 && w->error == 0) {
        char line[RUN_LINE];
        const size_t n = static_cast<size_t>(format_run(line, sizeof line, w->run_keys, w->run_count));
        if (write_out(w, line, n, w->line_start)) {
            w->run_on_disk = w->run_count;
        }
    }
}

bool demo_create(DemoWriter *w, const char *path, bool force, const DemoLevel *level, int64_t now, char *error,
                 size_t error_size)
{
    *w = DemoWriter{};
    w->fd = -1;
    pending_size = 0;
    pending_frames = 0;
    // Without blocking, so that a FIFO nobody reads is refused at once.
    const int flags = O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC | O_NONBLOCK | (force ? O_TRUNC : O_EXCL);
    const int fd = open(path, flags, 0644);
    if (fd < 0) {
        std::snprintf(error, error_size, "%s", errno == EEXIST ? "the file exists" : open_failure(errno));
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        std::snprintf(error, error_size, "%s", std::strerror(errno));
        close(fd);
        return false;
    }
    w->fd = fd;
    w->seekable = S_ISREG(st.st_mode);
    w->last_flush = now;
    char head[sizeof FIRST_LINE + DEMO_MAX_NAME + 64];
    const int n = level->builtin
                      ? std::snprintf(head, sizeof head, "%s\nlevel built-in\n", FIRST_LINE)
                      : std::snprintf(head, sizeof head, "%s\nlevel %s %016" PRIx64 "\n", FIRST_LINE, level->name,
                                      level->checksum);
    if (!write_out(w, head, static_cast<size_t>(n), 0)) {
        std::snprintf(error, error_size, "%s", std::strerror(w->error));
        close(fd);
        w->fd = -1;
        if (!force) {
            unlink(path);
        }
        return false;
    }
    w->line_start = n;
    return true;
}

void demo_write_frame(DemoWriter *w, unsigned keys, int64_t now)
{
    if (w->run_count > 0 && (keys != w->run_keys || w->run_count == DEMO_MAX_COUNT)) {
        end_run(w);
    }
    if (w->run_count == 0) {
        w->run_keys = keys;
    }
    w->run_count++;
    w->frames++;
    if (now - w->last_flush >= SECOND) {
        flush(w);
        w->last_flush = now;
    }
}

bool demo_close(DemoWriter *w, char *error, size_t error_size)
{
    if (w->fd < 0) {
        return true;
    }
    if (w->run_count > 0) {
        end_run(w);
    }
    write_pending(w);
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
    const char *at[DEMO_MAX_LINE / 2 + 1];
    int length[DEMO_MAX_LINE / 2 + 1];
    int count;
};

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
    return w.length[i] == static_cast<int>(std::strlen(text)) && std::memcmp(w.at[i], text, std::strlen(text)) == 0;
}

// A word as it is shown in a message: cut after 40 bytes.
const char *shown(const Words &w, int i, char *out, size_t size)
{
    const int n = w.length[i] > 40 ? 40 : w.length[i];
    std::snprintf(out, size, "%.*s%s", n, w.at[i], w.length[i] > 40 ? "..." : "");
    return out;
}

struct Parse {
    const char *name;
    char *error;
    size_t error_size;
    long line;
};

bool refuse(const Parse *p, const char *format, ...) __attribute__((format(printf, 2, 3)));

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
    if (w.count != 3 || !word_is(w, 0, "portalwalk") || !word_is(w, 1, "walk")) {
        return refuse(p, "not a walk file: the first line must be \"%s\"", FIRST_LINE);
    }
    if (word_is(w, 2, "1")) {
        *version = 1;
    } else if (word_is(w, 2, "2")) {
        *version = 2;
    } else {
        char shown_version[48];
        return refuse(p, "a walk of format version %s; this program reads versions 1 and 2",
                      shown(w, 2, shown_version, sizeof shown_version));
    }
    return true;
}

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
    if (w.count == 2 && word_is(w, 0, "level") && word_is(w, 1, "built-in")) {
        builtin_level(level);
        return true;
    }
    const int last = w.count - 1;
    if (w.count < 3 || !word_is(w, 0, "level") || w.length[last] != 16) {
        return refuse(p, "the second line must name the level: \"level built-in\" or \"level FILE CHECKSUM\"");
    }
    uint64_t sum = 0;
    for (int i = 0; i < 16; i++) {
        const int d = hex_digit(w.at[last][i]);
        if (d < 0) {
            return refuse(p, "the level's checksum must be 16 hexadecimal digits");
        }
        sum = sum << 4 | static_cast<uint64_t>(d);
    }
    const char *begin = w.at[1];
    const char *end = w.at[last - 1] + w.length[last - 1];
    if (end - begin > DEMO_MAX_NAME) {
        return refuse(p, "the level's name is longer than %d bytes", DEMO_MAX_NAME);
    }
    level->builtin = false;
    std::snprintf(level->name, sizeof level->name, "%.*s", static_cast<int>(end - begin), begin);
    level->checksum = sum;
    return true;
}

bool read_run(const Parse *p, const Words &w, int version, DemoRun *run)
{
    char word[48];
    uint64_t count = 0;
    for (int i = 0; i < w.length[0]; i++) {
        const char c = w.at[0][i];
        if (c < '0' || c > '9') {
            return refuse(p, "\"%s\" is not a count of frames: a line is a count, then the keys held",
                          shown(w, 0, word, sizeof word));
        }
        count = count > DEMO_MAX_COUNT ? count : count * 10 + static_cast<uint64_t>(c - '0');
    }
    if (count == 0 || count > DEMO_MAX_COUNT) {
        return refuse(p, "a count of %s frames: each line is 1 to %" PRIu32 " frames", shown(w, 0, word, sizeof word),
                      DEMO_MAX_COUNT);
    }
    if (w.count == 1) {
        return refuse(p, "no keys after the count: name them, or write \"none\"");
    }
    unsigned keys = 0;
    for (int i = 1; i < w.count; i++) {
        if (word_is(w, i, "none")) {
            if (w.count != 2) {
                return refuse(p, "\"none\" stands alone: no keys are held");
            }
            continue;
        }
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
    run->count = static_cast<uint32_t>(count);
    run->keys = static_cast<uint16_t>(keys);
    return true;
}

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
    return (c < 0x20 && c != '\t') || c == 0x7F;
}

bool parse_lines(Parse *p, const char *text, size_t size, Demo *demo)
{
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
        if (!whole && p->line > 2) {
            // Cut off before its end, as by a walk killed while written.
            demo->cut_line = empty ? 0 : p->line;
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
    free_whole_file(&file);
    return ok;
}

void demo_free(Demo *demo)
{
    std::free(demo->runs);
    demo->runs = nullptr;
    demo->run_count = 0;
    demo->frames = 0;
}

void demo_start(DemoPlayer *player, const Demo *demo)
{
    player->demo = demo;
    player->run = 0;
    player->done = 0;
}

bool demo_next(DemoPlayer *player, unsigned *keys)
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
    *keys = d->runs[player->run].keys;
    return true;
}
