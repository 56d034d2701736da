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

// The program's folder and that of its installed files, noted once.
static char program_dir[PATH_MAX];
static char data_dir[PATH_MAX];

static void find_program_folder(const char *argv0)
{
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = '\0';
    } else if (std::strchr(argv0, '/') == nullptr || realpath(argv0, exe) == nullptr) {
        program_dir[0] = '\0';
        return;
    }
    folder_of(exe, program_dir, sizeof program_dir);
}

static void find_data_folder()
{
    data_dir[0] = '\0';
    if (program_dir[0] == '\0') {
        return;
    }
    char joined[2 * PATH_MAX];
    std::snprintf(joined, sizeof joined, "%s/%s", program_dir, PORTALWALK_DATA_FROM_PROGRAM);
    char real[PATH_MAX];
    struct stat st;
    if (realpath(joined, real) != nullptr && stat(real, &st) == 0 && S_ISDIR(st.st_mode)) {
        std::snprintf(data_dir, sizeof data_dir, "%s", real);
    }
}

void note_program_folder(const char *argv0)
{
    find_program_folder(argv0);
    find_data_folder();
}

const char *program_folder()
{
    return program_dir;
}

const char *data_folder()
{
    return data_dir;
}

// Where a shipped level named bare is read from.
static char shipped_path[2 * PATH_MAX];

const char *level_to_read(const char *name)
{
    struct stat st;
    if (name[0] == '\0' || std::strchr(name, '/') != nullptr || lstat(name, &st) == 0 || errno != ENOENT ||
        data_dir[0] == '\0') {
        return name;
    }
    std::snprintf(shipped_path, sizeof shipped_path, "%s/levels/%s", data_dir, name);
    if (lstat(shipped_path, &st) == 0 || errno != ENOENT) {
        return shipped_path;
    }
    fail("%s: no such file here or in %s/levels", name, data_dir);
    return nullptr;
}
