// files.cpp: opening and reading the user's files safely, and showing
// their names.

#include "files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

// Judges the file's type twice: with stat on the name before opening, so that no device is opened,
// and with fstat on the descriptor after opening. *refusal is zeroed first, so only the field of
// the kind that is set carries meaning.
int open_regular_file(const char *path, struct stat *st, FileRefusal *refusal)
{
    *refusal = FileRefusal{};
    // Look before opening: opening a device may already do something.
    if (stat(path, st) != 0) {
        refusal->kind = FILE_NOT_OPENED;
        refusal->error = errno;
        return -1;
    }
    if (!S_ISREG(st->st_mode)) {
        refusal->kind = FILE_NOT_REGULAR;
        refusal->mode = st->st_mode;
        return -1;
    }
    // Without blocking all the same, should the name have been swapped for
    // a FIFO in between; what was opened is looked at again.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        refusal->kind = FILE_NOT_OPENED;
        refusal->error = errno;
        return -1;
    }
    if (fstat(fd, st) != 0) {
        refusal->kind = FILE_NOT_OPENED;
        refusal->error = errno;
        close(fd);
        return -1;
    }
    // A FIFO or device put in place of the name between the stat and the open is caught here, and
    // its descriptor is closed before returning.
    if (!S_ISREG(st->st_mode)) {
        refusal->kind = FILE_NOT_REGULAR;
        refusal->mode = st->st_mode;
        close(fd);
        return -1;
    }
    return fd;
}

const char *open_failure(int error)
{
    // ENOENT and EACCES get shorter words than strerror's; every other errno falls through to
    // strerror.
    switch (error) {
    case ENOENT:
        return "no such file";
    case EACCES:
        return "permission denied";
    default:
        return std::strerror(error);
    }
}

// What a file that is not a regular one is.
static const char *file_kind(mode_t mode)
{
    // Any mode that none of these tests match is "something else".
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "something else";
}

long read_at(int fd, long offset, void *buffer, size_t count)
{
    unsigned char *bytes = static_cast<unsigned char *>(buffer);
    size_t done = 0;
    // Loops because pread may return fewer bytes than asked. The offset advances with `done`, so
    // fd's own file position is neither used nor moved. EINTR is retried; a return of 0 is end of
    // file, so the result can be short.
    while (done < count) {
        const ssize_t got = pread(fd, bytes + done, count - done, offset + static_cast<long>(done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<size_t>(got);
    }
    return static_cast<long>(done);
}

bool read_regular_file(const char *path, long limit, WholeFile *file, FileRefusal *refusal)
{
    *file = WholeFile{};
    struct stat st;
    const int fd = open_regular_file(path, &st, refusal);
    if (fd < 0) {
        return false;
    }
    // The size checked is the one fstat gave, and only that many bytes are read, so bytes appended
    // later are never read. A 65 MiB file with a limit of 64 MiB is refused before anything is
    // allocated.
    if (st.st_size > limit) {
        close(fd);
        refusal->kind = FILE_TOO_LARGE;
        refusal->limit = limit;
        return false;
    }
    const size_t size = static_cast<size_t>(st.st_size);
    // malloc(0) may return null, so an empty file gets one byte, which keeps `bytes` non-null as
    // WholeFile requires.
    char *bytes = static_cast<char *>(std::malloc(size > 0 ? size : 1));
    if (bytes == nullptr) {
        close(fd);
        refusal->kind = FILE_NO_MEMORY;
        return false;
    }
    const long got = read_at(fd, 0, bytes, size);
    // errno is saved before close, which could overwrite it.
    const int error = errno;
    close(fd);
    if (got < 0) {
        std::free(bytes);
        refusal->kind = FILE_NOT_READ;
        refusal->error = error;
        return false;
    }
    file->bytes = bytes;
    // `got` is less than `size` when the file shrank during the read.
    file->size = static_cast<size_t>(got);
    return true;
}

void free_whole_file(WholeFile *file)
{
    // free of null does nothing, so a zeroed WholeFile can be freed; the reset makes a second call
    // do nothing too.
    std::free(file->bytes);
    *file = WholeFile{};
}

const char *refusal_words(const FileRefusal *refusal, char *out, size_t size)
{
    const long mib = 1L << 20;
    switch (refusal->kind) {
    case FILE_NOT_OPENED:
        std::snprintf(out, size, "%s", open_failure(refusal->error));
        break;
    case FILE_NOT_REGULAR:
        std::snprintf(out, size, "%s, not a regular file", file_kind(refusal->mode));
        break;
    case FILE_TOO_LARGE:
        // A limit of 67108864 gives "larger than 64 MiB" and a limit of 100 gives "larger than 100
        // bytes". A limit of 0 takes the bytes branch even though 0 % mib is 0.
        if (refusal->limit > 0 && refusal->limit % mib == 0) {
            std::snprintf(out, size, "larger than %ld MiB", refusal->limit / mib);
        } else {
            std::snprintf(out, size, "larger than %ld bytes", refusal->limit);
        }
        break;
    case FILE_NOT_READ:
        std::snprintf(out, size, "%s", std::strerror(refusal->error));
        break;
    case FILE_NO_MEMORY:
        std::snprintf(out, size, "out of memory");
        break;
    }
    return out;
}

const char *escape_controls(const char *text, char *out, size_t size)
{
    // With size 0 there is no room even for the terminator, so `out` is not touched.
    if (size == 0) {
        return out;
    }
    size_t n = 0;
    for (const unsigned char *c = reinterpret_cast<const unsigned char *>(text); *c != '\0'; c++) {
        // Room for the longest piece: two \xHH escapes, 8 characters, plus the terminator.
        char piece[9];
        if (*c == '\n' || *c == '\r' || *c == '\t') {
            std::snprintf(piece, sizeof piece, "\\%c", *c == '\n' ? 'n' : *c == '\r' ? 'r' : 't');
        } else if (*c < 0x20 || *c == 0x7F) {
            std::snprintf(piece, sizeof piece, "\\x%02x", *c);
        } else if (*c == 0xC2 && c[1] >= 0x80 && c[1] <= 0x9F) {
            std::snprintf(piece, sizeof piece, "\\x%02x\\x%02x", c[0], c[1]);
            c++;
        } else {
            piece[0] = static_cast<char>(*c);
            piece[1] = '\0';
        }
        const size_t length = std::strlen(piece);
        // Using >= keeps a byte for the terminator, and a piece that does not fit is dropped
        // whole. For example, "ab\n" with size 4 gives "ab", because 2 + 2 >= 4.
        if (n + length >= size) {
            break;
        }
        std::memcpy(out + n, piece, length);
        n += length;
    }
    out[n] = '\0';
    return out;
}

void folder_of(const char *path, char *folder, size_t size)
{
    // Only the last slash counts: "dir/sub/a.toml" gives "dir/sub" and "dir/" gives "dir".
    const char *slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        std::snprintf(folder, size, ".");
    } else if (slash == path) {
        std::snprintf(folder, size, "/");
    } else {
        std::snprintf(folder, size, "%.*s", static_cast<int>(slash - path), path);
    }
}

FileSignature file_signature(const char *path)
{
    FileSignature sig = {};
    struct stat st;
    if (stat(path, &st) != 0) {
        return sig;
    }
    sig.present = true;
    sig.device = st.st_dev;
    sig.inode = st.st_ino;
    sig.size = st.st_size;
    // The cast to int64_t comes before the multiply so that a 32-bit time_t cannot overflow. For
    // example, 2 s and 5 ns give 2000000005.
    sig.modified_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    sig.changed_ns = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return sig;
}

bool same_signature(const FileSignature *a, const FileSignature *b)
{
    // Two absent signatures compare equal, so a file that is still missing is not seen as changed.
    if (!a->present || !b->present) {
        return a->present == b->present;
    }
    return a->device == b->device && a->inode == b->inode && a->size == b->size &&
           a->modified_ns == b->modified_ns && a->changed_ns == b->changed_ns;
}

int create_beside(const char *path, char *temp, size_t size)
{
    const char *slash = std::strrchr(path, '/');
    // folder_length includes the slash: "walks/a.walk" gives 6 and the template
    // "walks/.a.walk.XXXXXX", while a bare name gives ".a.walk.XXXXXX".
    const int folder_length = slash != nullptr ? static_cast<int>(slash - path + 1) : 0;
    const char *name = path + folder_length;
    const int n = std::snprintf(temp, size, "%.*s.%s.XXXXXX", folder_length, path, name);
    // snprintf returns the length it would have written, so n >= size means the template was cut.
    if (n < 0 || static_cast<size_t>(n) >= size) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const int fd = mkostemp(temp, O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    // umask cannot be read without being set, so it is set to 0 and put back at once. mkostemp
    // makes the file for its owner only, and fchmod widens that to 0644 less the umask.
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd, 0644 & ~mask) != 0) {
        // errno is saved before close and unlink, which can change it. The temp file is removed so
        // that no empty file is left beside `path`.
        const int failure = errno;
        close(fd);
        unlink(temp);
        errno = failure;
        return -1;
    }
    return fd;
}
