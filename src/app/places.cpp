// places.cpp: where the program's own files are: the folder it was started
// from, and the folder of the files installed with it (the textures, the
// shipped levels and walks), found from the program's folder so that an
// installed tree may be moved whole; and a level named without a folder
// that is not in the working directory, looked for among the shipped ones.

#include "app.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "files.h"

// The folder of the installed files as seen from the program's, set by
// the build from the folders it installs to.
#ifndef PORTALWALK_DATA_FROM_PROGRAM
#error "the build gives PORTALWALK_DATA_FROM_PROGRAM"
#endif

void program_folder(const char *argv0, char *folder, size_t size)
{
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = '\0';
    } else if (std::strchr(argv0, '/') == nullptr || realpath(argv0, exe) == nullptr) {
        folder[0] = '\0';
        return;
    }
    folder_of(exe, folder, size);
}

bool data_folder(const char *argv0, char *folder, size_t size)
{
    char own[PATH_MAX];
    program_folder(argv0, own, sizeof own);
    if (own[0] == '\0') {
        return false;
    }
    char joined[2 * PATH_MAX];
    std::snprintf(joined, sizeof joined, "%s/%s", own, PORTALWALK_DATA_FROM_PROGRAM);
    char real[PATH_MAX];
    struct stat st;
    if (realpath(joined, real) == nullptr || stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) {
        return false;
    }
    std::snprintf(folder, size, "%s", real);
    return true;
}

// Where a shipped level named bare is read from.
static char shipped_path[2 * PATH_MAX];

const char *level_to_read(const char *name, const char *argv0)
{
    struct stat st;
    if (name[0] == '\0' || std::strchr(name, '/') != nullptr || lstat(name, &st) == 0 || errno != ENOENT) {
        return name;
    }
    char data[PATH_MAX];
    if (!data_folder(argv0, data, sizeof data)) {
        return name;
    }
    std::snprintf(shipped_path, sizeof shipped_path, "%s/levels/%s", data, name);
    if (lstat(shipped_path, &st) == 0 || errno != ENOENT) {
        return shipped_path;
    }
    fail("%s: no such file here or in %s/levels", name, data);
    return nullptr;
}
