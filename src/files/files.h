// files.h: opening the user's files to read them, for the texture, level
// and walk readers, reading them whole, and showing their names in
// messages.  Only a regular file is opened, and without blocking, so that
// a FIFO or a device named in its place can neither hang the start nor be
// read for ever.

#ifndef PORTALWALK_FILES_H
#define PORTALWALK_FILES_H

#include <cstddef>
#include <cstdint>

#include <sys/stat.h>

// Why a file was not opened or not read whole, with what the words for it
// need.
enum FileRefusalKind {
    FILE_NOT_OPENED,   // `error` says why: no such file, permission denied
    FILE_NOT_REGULAR,  // `mode` says what it is: a folder, a FIFO, a device
    FILE_TOO_LARGE,    // larger than `limit` bytes
    FILE_NOT_READ,     // a read failed: `error`
    FILE_NO_MEMORY,    // no room for its bytes
};

struct FileRefusal {
    FileRefusalKind kind;
    int error;    // errno, of FILE_NOT_OPENED and FILE_NOT_READ
    mode_t mode;  // of FILE_NOT_REGULAR
    long limit;   // of FILE_TOO_LARGE
};

// Opens the file at `path` to read it when it is a regular file, and
// returns its descriptor with *st filled.  Otherwise returns -1 with
// *refusal saying why: FILE_NOT_OPENED or FILE_NOT_REGULAR.
int open_regular_file(const char *path, struct stat *st, FileRefusal *refusal);

// A file's bytes, read whole.
struct WholeFile {
    char *bytes;  // allocated, never null once read, even for an empty file
    size_t size;
};

// Reads the regular file at `path`, of at most `limit` bytes, into *file:
// as many bytes as it had when it was opened, or fewer when it shrinks
// meanwhile (size says how many); bytes added meanwhile are not read, so
// that a file written to as it is read still ends.  Otherwise false, with
// *refusal saying why, and nothing allocated.  Free with free_whole_file.
bool read_regular_file(const char *path, long limit, WholeFile *file, FileRefusal *refusal);
void free_whole_file(WholeFile *file);

// A refusal in plain words, written into `out` (`size` bytes, always
// ended, cut when too long) and returned:
//   FILE_NOT_OPENED   open_failure's words: "no such file"
//   FILE_NOT_REGULAR  "a folder, not a regular file", and so for "a FIFO",
//                     "a device", "a socket" and "something else"
//   FILE_TOO_LARGE    "larger than 16 MiB", or "larger than 100 bytes" for
//                     a limit that is no whole number of MiB, or 0
//   FILE_NOT_READ     the system's words for the error
//   FILE_NO_MEMORY    "out of memory"
// A reader with words of its own for a kind says them in place of these.
const char *refusal_words(const FileRefusal *refusal, char *out, size_t size);

// Why a file could not be opened, in plain words: "no such file",
// "permission denied", or the system's words for any other error.
const char *open_failure(int error);

// Reads up to `count` bytes at `offset`, going on after interruptions and
// short reads.  Returns the bytes read, fewer than `count` when the file
// ends first, or -1 with errno set.
long read_at(int fd, long offset, void *buffer, size_t count);

// Copies `text` into `out` (`size` bytes, always ended) with its control
// characters written as escapes, so that a name from a file or a path
// prints as it is on one line and can neither break the line nor drive
// the terminal: \n, \r and \t by name, the other control characters of
// ASCII, delete and the C1 controls (U+0080 to U+009F, as UTF-8) as \xHH
// for each byte.  Other bytes, UTF-8 letters among them, are copied as
// they are; a backslash too, so that escaping twice changes nothing.  A
// copy too long for `out` is cut before the escape or byte that does
// not fit.  Returns `out`.
const char *escape_controls(const char *text, char *out, size_t size);

// The folder part of a path: "." for a bare name, "/" for a name at the
// root.
void folder_of(const char *path, char *folder, size_t size);

// Creates a new, empty file beside `path`, in the same folder, named
// ".NAME.XXXXXX" after the file's own name: a whole new version of the
// file is written into it and then renamed over the file, so that the
// file is never left half written, nor emptied by a start that fails.
// Its mode is 0644 less the umask, as a file the program creates.  Returns
// its descriptor (closed on exec) with its name in `temp`, or -1 with
// errno set.
int create_beside(const char *path, char *temp, size_t size);

// What tells one save of a file from the next: which file the path names,
// its size, and when it was last written and last changed.  An editor that
// writes in place changes the times and often the size; one that writes
// a new file and renames it over the old changes the file.  A path that
// names nothing has present false.
struct FileSignature {
    bool present;
    dev_t device;
    ino_t inode;
    off_t size;
    int64_t modified_ns;
    int64_t changed_ns;
};

FileSignature file_signature(const char *path);
bool same_signature(const FileSignature *a, const FileSignature *b);

#endif
