// The user's files read whole: what is read, what is refused and the words
// for each refusal.  The readers' own tests pin the messages they make of
// these words.

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "files.h"
#include "pcx_files.h"

namespace {

std::string fresh_folder()
{
    char folder[] = "/tmp/pw_files_XXXXXX";
    return mkdtemp(folder) != nullptr ? folder : "";
}

// A file of `size` bytes that takes no room on the disk: all zeros.
void write_sparse(const std::string &path, long size)
{
    std::FILE *f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(ftruncate(fileno(f), size), 0);
    std::fclose(f);
}

std::string words_of(const FileRefusal &refusal)
{
    char words[128];
    return refusal_words(&refusal, words, sizeof words);
}

// What the file holds when read to its end, whatever its size says.
std::string contents(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// Every kind of file, each read with the limit given.  A file is read
// whole, as many bytes as it had when opened, up to the limit itself;
// everything else is refused in words, with nothing allocated, and
// without blocking: an alarm ends the test should a read block after all.
TEST(WholeFile, ReadsRegularFilesUpToTheLimitAndRefusesTheRest)
{
    const std::string dir = fresh_folder();
    ASSERT_NE(dir, "");
    const std::string text = std::string("three\nlines\0with a NUL\n", 23);
    write_whole_file(dir + "/regular", text);
    write_whole_file(dir + "/empty", "");
    write_whole_file(dir + "/limit", std::string(100, 'x'));
    write_whole_file(dir + "/over", std::string(101, 'x'));
    write_sparse(dir + "/sixteen", 16L << 20);
    write_sparse(dir + "/over-sixteen", (16L << 20) + 1);
    ASSERT_EQ(mkdir((dir + "/folder").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0);
    ASSERT_EQ(symlink("/dev/zero", (dir + "/zero").c_str()), 0);
    ASSERT_EQ(symlink(dir.c_str(), (dir + "/link-to-folder").c_str()), 0);
    ASSERT_EQ(symlink((dir + "/regular").c_str(), (dir + "/link").c_str()), 0);
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s/socket", dir.c_str());
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);

    const struct {
        const char *what;
        std::string path;
        long limit;
        std::string bytes;
    } read[] = {
        {"regular", dir + "/regular", 100, text},
        {"through a link", dir + "/link", 100, text},
        {"empty", dir + "/empty", 100, ""},
        {"empty, limit 0", dir + "/empty", 0, ""},
        {"exactly the limit", dir + "/limit", 100, std::string(100, 'x')},
        {"exactly 16 MiB", dir + "/sixteen", 16L << 20, std::string(16L << 20, '\0')},
    };
    const struct {
        const char *what;
        std::string path;
        long limit;
        FileRefusalKind kind;
        int error;
        const char *words;
    } refused[] = {
        {"a byte over the limit", dir + "/over", 100, FILE_TOO_LARGE, 0, "larger than 100 bytes"},
        {"a byte over 16 MiB", dir + "/over-sixteen", 16L << 20, FILE_TOO_LARGE, 0, "larger than 16 MiB"},
        {"not empty, limit 0", dir + "/regular", 0, FILE_TOO_LARGE, 0, "larger than 0 bytes"},
        {"missing", dir + "/missing", 100, FILE_NOT_OPENED, ENOENT, "no such file"},
        {"in a missing folder", dir + "/nowhere/file", 100, FILE_NOT_OPENED, ENOENT, "no such file"},
        {"under a file", dir + "/regular/file", 100, FILE_NOT_OPENED, ENOTDIR, "Not a directory"},
        {"a folder", dir + "/folder", 100, FILE_NOT_REGULAR, 0, "a folder, not a regular file"},
        {"a link to a folder", dir + "/link-to-folder", 100, FILE_NOT_REGULAR, 0, "a folder, not a regular file"},
        {"a FIFO", dir + "/fifo", 100, FILE_NOT_REGULAR, 0, "a FIFO, not a regular file"},
        {"/dev/zero, linked", dir + "/zero", LONG_MAX, FILE_NOT_REGULAR, 0, "a device, not a regular file"},
        {"a socket", dir + "/socket", 100, FILE_NOT_REGULAR, 0, "a socket, not a regular file"},
    };
    alarm(10);
    for (const auto &c : read) {
        SCOPED_TRACE(c.what);
        WholeFile file;
        FileRefusal refusal;
        ASSERT_TRUE(read_regular_file(c.path.c_str(), c.limit, &file, &refusal)) << words_of(refusal);
        ASSERT_NE(file.bytes, nullptr);
        EXPECT_EQ(std::string(file.bytes, file.size), c.bytes);
        free_whole_file(&file);
        EXPECT_EQ(file.bytes, nullptr);
        EXPECT_EQ(file.size, 0u);
    }
    for (const auto &c : refused) {
        SCOPED_TRACE(c.what);
        char junk = 0;
        WholeFile file = {&junk, 12345};
        FileRefusal refusal;
        EXPECT_FALSE(read_regular_file(c.path.c_str(), c.limit, &file, &refusal));
        EXPECT_EQ(file.bytes, nullptr);
        EXPECT_EQ(file.size, 0u);
        EXPECT_EQ(refusal.kind, c.kind);
        EXPECT_EQ(refusal.error, c.error);
        EXPECT_EQ(words_of(refusal), c.words);
        if (c.kind == FILE_TOO_LARGE) {
            EXPECT_EQ(refusal.limit, c.limit);
        }
    }
    alarm(0);
    close(s);
    for (const char *name : {"regular", "empty", "limit", "over", "sixteen", "over-sixteen", "fifo", "zero",
                             "link-to-folder", "link", "socket"}) {
        std::remove((dir + "/" + name).c_str());
    }
    rmdir((dir + "/folder").c_str());
    rmdir(dir.c_str());
}

// Bytes that come after the size the file had when it was opened are not
// read, so that a file that grows as fast as it is read still ends: a
// file of the system that says it is empty reads as empty.  One that ends
// before its size reads as far as it goes, as does a file that shrinks
// while it is read.
TEST(WholeFile, ReadsAsManyBytesAsTheFileHadWhenOpened)
{
    struct stat st;
    ASSERT_EQ(stat("/proc/self/status", &st), 0);
    ASSERT_EQ(st.st_size, 0);
    ASSERT_NE(contents("/proc/self/status"), "");
    WholeFile file;
    FileRefusal refusal;
    ASSERT_TRUE(read_regular_file("/proc/self/status", 100, &file, &refusal)) << words_of(refusal);
    EXPECT_EQ(file.size, 0u);
    EXPECT_NE(file.bytes, nullptr);
    free_whole_file(&file);

    const char *shorter = "/sys/devices/system/cpu/online";
    if (stat(shorter, &st) != 0) {
        GTEST_SKIP() << shorter << " is not there to end before its size";
    }
    const std::string held = contents(shorter);
    ASSERT_LT(static_cast<long>(held.size()), static_cast<long>(st.st_size));
    ASSERT_TRUE(read_regular_file(shorter, st.st_size, &file, &refusal)) << words_of(refusal);
    EXPECT_EQ(std::string(file.bytes, file.size), held);
    free_whole_file(&file);
}

// A file within the limit that there is no memory for: in a child whose
// address space is held to a little more than it has, a file of 1 GiB.
TEST(WholeFile, NoRoomForTheBytesIsRefused)
{
#ifdef PORTALWALK_SANITIZE
    GTEST_SKIP() << "the sanitizers' heap does not give back a failed allocation";
#else
    const std::string dir = fresh_folder();
    ASSERT_NE(dir, "");
    const std::string path = dir + "/large";
    write_sparse(path, 1L << 30);
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        long pages = 0;
        std::FILE *statm = std::fopen("/proc/self/statm", "r");
        if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) {
            _exit(2);
        }
        std::fclose(statm);
        const rlim_t room = static_cast<rlim_t>(pages * sysconf(_SC_PAGESIZE)) + (256u << 20);
        const struct rlimit limit = {room, room};
        if (setrlimit(RLIMIT_AS, &limit) != 0) {
            _exit(3);
        }
        WholeFile file;
        FileRefusal refusal;
        const bool read = read_regular_file(path.c_str(), 2L << 30, &file, &refusal);
        _exit(!read && file.bytes == nullptr && refusal.kind == FILE_NO_MEMORY &&
                      words_of(refusal) == "out of memory"
                  ? 0
                  : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::remove(path.c_str());
    rmdir(dir.c_str());
#endif
}

// The words of every refusal, those that no file here can bring about (a
// failed read, a file not permitted to one who may read everything) among
// them; a refusal too long for its room is cut, still ended.
TEST(WholeFile, EveryRefusalInWords)
{
    const struct {
        FileRefusal refusal;
        const char *words;
    } cases[] = {
        {{FILE_NOT_OPENED, ENOENT, 0, 0}, "no such file"},
        {{FILE_NOT_OPENED, EACCES, 0, 0}, "permission denied"},
        {{FILE_NOT_OPENED, ELOOP, 0, 0}, "Too many levels of symbolic links"},
        {{FILE_NOT_REGULAR, 0, S_IFDIR | 0755, 0}, "a folder, not a regular file"},
        {{FILE_NOT_REGULAR, 0, S_IFIFO | 0644, 0}, "a FIFO, not a regular file"},
        {{FILE_NOT_REGULAR, 0, S_IFCHR | 0666, 0}, "a device, not a regular file"},
        {{FILE_NOT_REGULAR, 0, S_IFBLK | 0660, 0}, "a device, not a regular file"},
        {{FILE_NOT_REGULAR, 0, S_IFSOCK | 0755, 0}, "a socket, not a regular file"},
        {{FILE_NOT_REGULAR, 0, S_IFLNK | 0777, 0}, "something else, not a regular file"},
        {{FILE_TOO_LARGE, 0, 0, 16L << 20}, "larger than 16 MiB"},
        {{FILE_TOO_LARGE, 0, 0, 64L << 20}, "larger than 64 MiB"},
        {{FILE_TOO_LARGE, 0, 0, (1L << 20) + 1}, "larger than 1048577 bytes"},
        {{FILE_TOO_LARGE, 0, 0, (1L << 20) - 1}, "larger than 1048575 bytes"},
        {{FILE_NOT_READ, EIO, 0, 0}, "Input/output error"},
        {{FILE_NOT_READ, EISDIR, 0, 0}, "Is a directory"},
        {{FILE_NO_MEMORY, 0, 0, 0}, "out of memory"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(words_of(c.refusal), c.words);
        char small[8] = "xxxxxxx";
        EXPECT_EQ(std::string(refusal_words(&c.refusal, small, sizeof small)), std::string(c.words).substr(0, 7));
    }
}

}  // namespace
