// make_icon: draws the program's icon, a square PNG: the built-in level
// seen down its long third corridor, drawn by the program's own frame
// steps with the generated textures at four times the icon's size, then
// each square of 4 x 4 pixels made one.
//
// Usage: make_icon <texture folder> <size> <icon.png>
//
// The icon is 8-bit, in the textures' palette: each of its pixels is the
// entry nearest to the mean of the 16 it stands for.

#include <allegro.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app.h"
#include "level.h"
#include "pcx.h"
#include "picture.h"

static const int TEXTURE_SIZE = 64;
static const int SAMPLES = 4;  // view pixels to an icon pixel, each way
static const int MAX_ICON = 256;

// Where the icon looks from: in the third corridor of the built-in level
// (its sector 5), near its north end, looking south down its length.
static const int EYE_SECTOR = 4;
static const fixed EYE_X = ftofix(9.5);
static const fixed EYE_Y = itofix(12);
static const int EYE_ANGLE = ANGLE_STEPS / 2;

// The level's texture files, read from `folder` into their slots; the
// palette of the one the level names for it goes to `palette`.
static bool load_textures(const Level *level, const char *folder, unsigned char *palette)
{
    for (int i = 0; i < level->texture_count; i++) {
        char path[PATH_MAX + LEVEL_MAX_NAME + 2];
        std::snprintf(path, sizeof path, "%s/%s", folder, level->texture_files[i]);
        PcxImage image;
        char reason[PATH_MAX + 100];
        if (!read_pcx(path, &image, reason, sizeof reason)) {
            std::fprintf(stderr, "make_icon: %s: %s\n", path, reason);
            return false;
        }
        if (image.width < TEXTURE_SIZE || image.height < TEXTURE_SIZE) {
            std::fprintf(stderr, "make_icon: %s: smaller than %d x %d\n", path, TEXTURE_SIZE, TEXTURE_SIZE);
            free_pcx(&image);
            return false;
        }
        texture_slots[i] = create_bitmap_ex(8, TEXTURE_SIZE, TEXTURE_SIZE);
        if (texture_slots[i] != nullptr) {
            for (int y = 0; y < TEXTURE_SIZE; y++) {
                std::memcpy(texture_slots[i]->line[y], image.pixels + y * image.width, TEXTURE_SIZE);
            }
        }
        if (i == level->palette_texture) {
            std::memcpy(palette, image.palette, PCX_PALETTE_BYTES);
        }
        free_pcx(&image);
        if (texture_slots[i] == nullptr) {
            std::fprintf(stderr, "make_icon: out of memory\n");
            return false;
        }
    }
    return true;
}

// The palette entry nearest to (r, g, b).
static int nearest_entry(const unsigned char *palette, int r, int g, int b)
{
    int best = 0;
    long best_distance = LONG_MAX;
    for (int i = 0; i < 256; i++) {
        const long dr = palette[3 * i] - r;
        const long dg = palette[3 * i + 1] - g;
        const long db = palette[3 * i + 2] - b;
        const long distance = dr * dr + dg * dg + db * db;
        if (distance < best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    return best;
}

// The view, `size` * SAMPLES square, made `size` square into `icon`.
static void shrink_view(const BITMAP *view, const unsigned char *palette, int size, unsigned char *icon)
{
    for (int y = 0; y < size; y++) {
        for (int x = 0; x < size; x++) {
            int sum[3] = {0, 0, 0};
            for (int sy = 0; sy < SAMPLES; sy++) {
                const unsigned char *row = view->line[y * SAMPLES + sy] + x * SAMPLES;
                for (int sx = 0; sx < SAMPLES; sx++) {
                    for (int k = 0; k < 3; k++) {
                        sum[k] += palette[3 * row[sx] + k];
                    }
                }
            }
            const int n = SAMPLES * SAMPLES;
            icon[y * size + x] = static_cast<unsigned char>(
                nearest_entry(palette, (sum[0] + n / 2) / n, (sum[1] + n / 2) / n, (sum[2] + n / 2) / n));
        }
    }
}

static bool write_icon(const char *path, const unsigned char *icon, int size, const unsigned char *palette)
{
    FILE *file = std::fopen(path, "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "make_icon: cannot write %s: %s\n", path, std::strerror(errno));
        return false;
    }
    char error[200] = "";
    const bool written = write_palette_png(file, icon, size, size, size, palette, error, sizeof error);
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        std::fprintf(stderr, "make_icon: cannot write %s: %s\n", path, written ? std::strerror(errno) : error);
        std::remove(path);
        return false;
    }
    return true;
}

int main(int argc, char **argv)
{
    const int size = argc == 4 ? std::atoi(argv[2]) : 0;
    if (argc != 4 || size < 16 || size > MAX_ICON) {
        std::fprintf(stderr, "usage: make_icon <texture folder> <size, 16 to %d> <icon.png>\n", MAX_ICON);
        return 2;
    }
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0 || !set_view_size(size * SAMPLES, size * SAMPLES)) {
        std::fprintf(stderr, "make_icon: cannot initialise the graphics library\n");
        return 1;
    }
    static Level level;
    static unsigned char palette[PCX_PALETTE_BYTES];
    static unsigned char icon[MAX_ICON * MAX_ICON];
    char error[PATH_MAX + 300];
    if (!load_builtin_level(texture_slots, &level, error, sizeof error)) {
        std::fprintf(stderr, "make_icon: %s\n", error);
        return 1;
    }
    bool made = load_textures(&level, argv[1], palette);
    if (made) {
        start_level(&level, 0);
        viewer.sector = &level.sectors[EYE_SECTOR];
        viewer.x = EYE_X;
        viewer.y = EYE_Y;
        viewer.angle = EYE_ANGLE;
        render_view(view_buffer.view, &viewer);
        shrink_view(view_buffer.view, palette, size, icon);
        made = write_icon(argv[3], icon, size, palette);
    }
    for (BITMAP *&slot : texture_slots) {
        if (slot != nullptr) {
            destroy_bitmap(slot);
            slot = nullptr;
        }
    }
    free_level(&level);
    free_view();
    return made ? 0 : 1;
}
END_OF_MAIN()
