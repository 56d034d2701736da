// textures.cpp: the level's textures: where their files are, found
// before the display opens; loading them into their slots once it is open;
// and the palette they are drawn in.

#include "app.h"

#include <allegro.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "files.h"
#include "level.h"
#include "pcx.h"

static const int TEXTURE_SIZE = 64;

static PALETTE texture_palette;

static void free_texture(BITMAP **slot)
{
    destroy_and_clear(slot);
}

bool read_texture(const char *path, PcxImage *image, char *error, size_t size)
{
    char reason[PATH_MAX + 100];
    if (!read_pcx(path, image, reason, sizeof reason)) {
        std::snprintf(error, size, "cannot load texture \"%s\": %s", path, reason);
        return false;
    }
    return true;
}

BITMAP *texture_bitmap(const PcxImage *image)
{
    BITMAP *bitmap = create_bitmap_ex(8, TEXTURE_SIZE, TEXTURE_SIZE);
    if (bitmap != nullptr) {
        for (int y = 0; y < TEXTURE_SIZE; y++) {
            std::memcpy(bitmap->line[y], image->pixels + y * image->width, TEXTURE_SIZE);
        }
    }
    return bitmap;
}

// Reads one texture file and makes the bitmap of its top-left 64 x 64,
// the part that is drawn; the file's palette goes to `palette`.
static bool load_texture(const char *name, BITMAP **slot, unsigned char *palette)
{
    PcxImage image;
    char error[2 * PATH_MAX + 200];
    if (!read_texture(name, &image, error, sizeof error)) {
        fail("%s", error);
        return false;
    }
    if (image.width > TEXTURE_SIZE || image.height > TEXTURE_SIZE) {
        warn("texture \"%s\" is %d x %d pixels, only its top-left %d x %d are drawn", name,
             image.width, image.height, TEXTURE_SIZE, TEXTURE_SIZE);
    }
    *slot = texture_bitmap(&image);
    std::memcpy(palette, image.palette, PCX_PALETTE_BYTES);
    free_pcx(&image);
    if (*slot == nullptr) {
        fail("cannot create the texture bitmaps: out of memory");
        return false;
    }
    return true;
}

// The library's palette holds 6-bit entries; a file's, 8-bit ones.
void set_texture_palette(const unsigned char *file_palette)
{
    for (int i = 0; i < 256; i++) {
        texture_palette[i].r = static_cast<unsigned char>(file_palette[3 * i] / 4);
        texture_palette[i].g = static_cast<unsigned char>(file_palette[3 * i + 1] / 4);
        texture_palette[i].b = static_cast<unsigned char>(file_palette[3 * i + 2] / 4);
    }
}

// Only one palette is in force, that of "brickd.pcx" for the built-in
// level: say so when another file would show in other colours.
static void warn_other_palette(const char *name, const unsigned char *file_palette, const char *in_force)
{
    for (int i = 0; i < 256; i++) {
        if (file_palette[3 * i] / 4 != texture_palette[i].r ||
            file_palette[3 * i + 1] / 4 != texture_palette[i].g ||
            file_palette[3 * i + 2] / 4 != texture_palette[i].b) {
            warn("texture \"%s\" has a palette of its own, that of \"%s\" is used", name, in_force);
            return;
        }
    }
}

// Where texture files are looked for, in order: beside the level file when
// there is one, the working directory, the folder of the program, the
// folder installed with it; each is looked in once.  A file is read by a
// path made from the folder as given (a bare name in the working
// directory); messages name the folders made absolute.
struct TextureFolders {
    char folder[TEXTURE_FOLDERS][PATH_MAX];  // absolute where it can be made so
    char given[TEXTURE_FOLDERS][PATH_MAX];
    int count;
};

static void add_folder(TextureFolders *where, const char *folder)
{
    if (folder[0] == '\0') {
        return;
    }
    char real[PATH_MAX];
    if (realpath(folder, real) == nullptr) {
        std::snprintf(real, sizeof real, "%s", folder);
    }
    for (int i = 0; i < where->count; i++) {
        if (std::strcmp(where->folder[i], real) == 0) {
            return;
        }
    }
    std::snprintf(where->folder[where->count], PATH_MAX, "%s", real);
    std::snprintf(where->given[where->count], PATH_MAX, "%s", folder);
    where->count++;
}

static void texture_folders(const char *level_file, TextureFolders *where)
{
    where->count = 0;
    char folder[PATH_MAX];
    if (level_file != nullptr) {
        folder_of(level_file, folder, sizeof folder);
        add_folder(where, folder);
    }
    add_folder(where, ".");
    add_folder(where, program_folder());
    add_folder(where, data_folder());
}

// The path of a texture of the given name in folder f.
static void place_in(const TextureFolders *where, int f, const char *name, char *path)
{
    const char *given = where->given[f];
    if (std::strcmp(given, ".") == 0) {
        std::snprintf(path, TEXTURE_PATH_MAX, "%s", name);
    } else {
        std::snprintf(path, TEXTURE_PATH_MAX, "%s/%s", given, name);
    }
}

int texture_places(const char *level_file, const char *name, char (*paths)[TEXTURE_PATH_MAX])
{
    TextureFolders where;
    texture_folders(level_file, &where);
    for (int f = 0; f < where.count; f++) {
        place_in(&where, f, name, paths[f]);
    }
    return where.count;
}

// Sets paths[i] to where names[i] is read from: the first folder that has
// anything of that name.  What is found there is read all the same, so
// that the reader says what is wrong with a file that is no texture.  When
// some are in no folder, the error names every one of them and every
// folder looked in.
static bool find_textures(const char *level_file, const char *const *names, int count,
                          char (*paths)[TEXTURE_PATH_MAX], char *error, size_t size)
{
    TextureFolders where;
    texture_folders(level_file, &where);

    char missing[LEVEL_MAX_TEXTURES * (LEVEL_MAX_NAME + 4) + 1] = "";
    int missing_count = 0;
    for (int i = 0; i < count; i++) {
        int f = 0;
        for (; f < where.count; f++) {
            place_in(&where, f, names[i], paths[i]);
            struct stat st;
            if (lstat(paths[i], &st) == 0 || errno != ENOENT) {
                break;
            }
        }
        if (f < where.count) {
            continue;
        }
        const size_t used = std::strlen(missing);
        std::snprintf(missing + used, sizeof missing - used, "%s\"%s\"", missing_count > 0 ? ", " : "",
                      names[i]);
        missing_count++;
    }
    if (missing_count == 0) {
        return true;
    }
    char folders[TEXTURE_FOLDERS * (PATH_MAX + 8)] = "";
    for (int f = 0; f < where.count; f++) {
        const size_t used = std::strlen(folders);
        const char *joint = f == 0 ? "" : f == where.count - 1 ? " or in " : ", in ";
        std::snprintf(folders + used, sizeof folders - used, "%s%s", joint, where.folder[f]);
    }
    const char *plural = missing_count > 1 ? "s" : "";
    std::snprintf(error, size, "cannot load texture%s %s: no such file%s in %s", plural, missing, plural, folders);
    return false;
}

// Where the textures of the level are read from, found before the display
// is opened.
static TexturePaths texture_paths;

bool load_level_textures(const Level *level)
{
    char(*paths)[TEXTURE_PATH_MAX] = texture_paths.path;
    static unsigned char palettes[LEVEL_MAX_TEXTURES][PCX_PALETTE_BYTES];
    for (int i = 0; i < level->texture_count; i++) {
        if (!load_texture(paths[i], &texture_slots[i], palettes[i])) {
            return false;
        }
    }
    set_texture_palette(palettes[level->palette_texture]);
    for (int i = 0; i < level->texture_count; i++) {
        if (i != level->palette_texture) {
            warn_other_palette(paths[i], palettes[i], paths[level->palette_texture]);
        }
    }
    return true;
}

bool find_texture_files(const Level *level, const char *level_file, TexturePaths *paths, char *error, size_t size)
{
    const char *names[LEVEL_MAX_TEXTURES];
    for (int i = 0; i < level->texture_count; i++) {
        names[i] = level->texture_files[i];
    }
    return find_textures(level_file, names, level->texture_count, paths->path, error, size);
}

const TexturePaths *level_texture_paths()
{
    return &texture_paths;
}

bool find_level_textures(const Level *level, const char *level_file)
{
    char error[LEVEL_MAX_TEXTURES * (LEVEL_MAX_NAME + 4) + 4 * (PATH_MAX + 8) + 100];
    if (!find_texture_files(level, level_file, &texture_paths, error, sizeof error)) {
        fail("%s", error);
        return false;
    }
    return true;
}

const RGB *palette_in_force()
{
    return texture_palette;
}

void free_textures()
{
    for (BITMAP *&slot : texture_slots) {
        free_texture(&slot);
    }
}
