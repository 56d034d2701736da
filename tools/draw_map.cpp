// draw_map: draws a top-down map of a level from its own records, written
// as a PNG: walls in their texture's colour, portals dashed, each sector's
// number, the start point with its heading, the axis arrows (+x to the
// left, +y up, as the level is walked: src/map/map.h), a scale bar in map
// units and a legend.  The larger side of the level is at most 900 pixels,
// whatever its extent.
//
// Usage: draw_map [level.toml] <output.png>
//        draw_map --palette <texture.pcx> <output.png>
//
// Without a level file it draws the built-in level, read as a file is.
// With --palette it draws a chart of the texture's palette instead: its
// 256 entries in 16 rows of 16, each numbered, for choosing a level's
// floor, ceiling and colours.

#include <allegro.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <strings.h>

#include "level.h"
#include "map.h"
#include "pcx.h"
#include "picture.h"
#include "world.h"

namespace {

const int MARGIN = 40;
const int MAP_LARGEST = 900;   // pixels across the larger side of the level, at most
const int MIN_WIDTH = 400;     // room for the legend
const int LEGEND_LINES = 4;    // of texture names, at most
const int LINE = 12;           // pixels from one line of writing to the next

// What is drawn: the sectors, the texture files in slot order, the start.
struct Map {
    Sector *sectors;
    int sector_count;
    const char *texture_files[LEVEL_MAX_TEXTURES];
    int texture_count;
    fixed start_x;
    fixed start_y;
    int start_angle;
};

BITMAP *slots[LEVEL_MAX_TEXTURES];

// The picture's palette, in 8-bit values: paper, grid, portal, ink,
// start, then the colours of the texture slots, six repeated.
enum { PAPER, GRID, PORTAL, INK, START, TEXTURE_COLOURS };
const int TEXTURE_COLOUR_COUNT = 6;
const unsigned char COLOURS[][3] = {{250, 248, 240}, {225, 222, 212}, {40, 120, 200}, {30, 30, 30},  {20, 150, 60},
                                    {150, 60, 40},   {95, 70, 45},    {120, 40, 160}, {40, 140, 90}, {200, 120, 20},
                                    {70, 70, 70}};

int slot_colours[LEVEL_MAX_TEXTURES];

// Writes the 8-bit bitmap as a PNG with the palette above.
// Writes the picture; false, said on stderr, when it cannot.
bool write_png(const char *path, BITMAP *b, const unsigned char *palette)
{
    FILE *f = std::fopen(path, "wb");
    bool written = f != nullptr;
    if (written) {
        char error[200];
        // A memory bitmap's rows lie one after another.
        written = write_palette_png(f, b->line[0], b->w, b->h, b->w, palette, error, sizeof error);
        written = std::fclose(f) == 0 && written;
    }
    if (!written) {
        std::fprintf(stderr, "draw_map: cannot write \"%s\"\n", path);
    }
    return written;
}

// The legend's entries: each texture file in its walls' colour, then
// "portal".  They run in lines across `width` pixels; a name too long for
// a line is shortened to end in "...", and past LEGEND_LINES lines the
// last says how many more there are.
struct Legend {
    char text[LEVEL_MAX_TEXTURES + 1][LEVEL_MAX_NAME + 16];
    int colour[LEVEL_MAX_TEXTURES + 1];
    int x[LEVEL_MAX_TEXTURES + 1];
    int line[LEVEL_MAX_TEXTURES + 1];
    int count;
    int lines;
};

// Cuts `text` to at most `width` pixels, ending it in "..." when cut.
void shorten(char *text, int width)
{
    if (text_length(font, text) <= width) {
        return;
    }
    size_t n = std::strlen(text);
    while (n > 0) {
        n--;
        std::strcpy(text + n, "...");
        if (text_length(font, text) <= width) {
            return;
        }
    }
}

void lay_out_legend(Legend *g, const Map &m, int width)
{
    const int gap = 24;
    const int entries = m.texture_count + 1;
    g->count = 0;
    g->lines = 1;
    int x = 0;
    for (int i = 0; i < entries; i++) {
        char *text = g->text[i];
        std::snprintf(text, sizeof g->text[0], "%s", i < m.texture_count ? m.texture_files[i] : "portal");
        shorten(text, width);
        const int w = text_length(font, text);
        if (x > 0 && x + w > width) {
            g->lines++;
            x = 0;
        }
        g->colour[i] = i < m.texture_count ? slot_colours[i] : PORTAL;
        g->x[i] = x;
        g->line[i] = g->lines - 1;
        x += w + gap;
    }
    g->count = entries;
    if (g->lines <= LEGEND_LINES) {
        return;
    }
    // Too many lines: the entries of the first LEGEND_LINES lines that
    // leave room on the last for a note of how many more there are.
    g->lines = LEGEND_LINES;
    int kept = 0;
    while (kept < entries && g->line[kept] < LEGEND_LINES) {
        kept++;
    }
    char more[32];
    for (;;) {
        std::snprintf(more, sizeof more, "and %d more", entries - kept);
        const int after = kept > 0 && g->line[kept - 1] == LEGEND_LINES - 1
                              ? g->x[kept - 1] + text_length(font, g->text[kept - 1]) + gap
                              : 0;
        if (after + text_length(font, more) <= width || after == 0) {
            std::snprintf(g->text[kept], sizeof g->text[0], "%s", more);
            g->colour[kept] = INK;
            g->x[kept] = after;
            g->line[kept] = LEGEND_LINES - 1;
            g->count = kept + 1;
            return;
        }
        kept--;
    }
}

// The smallest of 1, 10, 100 and 1000 units whose squares are at least six
// pixels across; 0 when none is.
int grid_step_for(double scale)
{
    for (int step = 1; step <= 1000; step *= 10) {
        if (step * scale >= 6) {
            return step;
        }
    }
    return 0;
}

void draw(BITMAP *map, const Map &m, const MapBounds &bounds, double scale, const Legend &legend, int legend_top)
{
    const MapTransform t = {bounds.max_x, bounds.max_y, MARGIN, MARGIN, scale};
    clear_to_color(map, PAPER);
    const int grid_step = grid_step_for(scale);
    if (grid_step > 0) {
        const int right = static_cast<int>(std::lround(map_screen_x(&t, bounds.min_x)));
        const int bottom = static_cast<int>(std::lround(map_screen_y(&t, bounds.min_y)));
        for (double x = std::ceil(bounds.min_x / grid_step) * grid_step; x <= bounds.max_x; x += grid_step) {
            vline(map, static_cast<int>(std::lround(map_screen_x(&t, x))), MARGIN, bottom, GRID);
        }
        for (double y = std::ceil(bounds.min_y / grid_step) * grid_step; y <= bounds.max_y; y += grid_step) {
            hline(map, MARGIN, static_cast<int>(std::lround(map_screen_y(&t, y))), right, GRID);
        }
    }

    std::vector<MapBounds> boxes(static_cast<size_t>(m.sector_count));
    map_sector_boxes(m.sectors, m.sector_count, boxes.data());
    MapStyle style = {};
    style.portal = PORTAL;
    style.width = scale >= 6 ? 3 : 1;
    style.dashed_portals = true;
    style.slots = slots;
    style.slot_colours = slot_colours;
    draw_map_sectors(map, &t, &style, m.sectors, boxes.data(), m.sector_count, nullptr, nullptr, 0);

    // The start point and its heading, and the sector numbers clear of it.
    const int sx = static_cast<int>(std::lround(map_screen_x(&t, m.start_x / 65536.0)));
    const int sy = static_cast<int>(std::lround(map_screen_y(&t, m.start_y / 65536.0)));
    draw_map_numbers(map, &t, INK, m.sectors, m.sector_count, sx, sy);
    draw_map_heading(map, &t, START, m.start_x, m.start_y, m.start_angle, 24);
    textout_centre_ex(map, font, "start", sx, sy + 8, START, -1);

    // The legend, the scale bar and the grid's squares; the axis arrows in
    // the corner.
    for (int i = 0; i < legend.count; i++) {
        textout_ex(map, font, legend.text[i], MARGIN + legend.x[i], legend_top + LINE * legend.line[i],
                   legend.colour[i], -1);
    }
    const int bar_y = legend_top + LINE * legend.lines + 18;
    const int bar = draw_map_scale_bar(map, MARGIN, bar_y, scale, 150, INK);
    if (grid_step > 0) {
        textprintf_ex(map, font, MARGIN + bar + 16, bar_y - 3, INK, -1, "grid: %d unit%s", grid_step,
                      grid_step == 1 ? "" : "s");
    }
    draw_map_axes(map, map->w - 16, map->h - 14, 28, INK);
}

const char USAGE[] = "usage: draw_map [level.toml] <output.png>\n"
                     "       draw_map --palette <texture.pcx> <output.png>\n";

const int SWATCH = 40;  // pixels a side of an entry in the palette's chart

// The chart of a texture's palette: entry e at row e / 16, column e % 16,
// its number written in black or white, whichever shows on it.
int draw_palette(const char *texture, const char *output)
{
    PcxImage image;
    char reason[300];
    if (!read_pcx(texture, &image, reason, sizeof reason)) {
        std::fprintf(stderr, "draw_map: %s: %s\n", texture, reason);
        return 1;
    }
    const unsigned char *rgb = image.palette;
    int black = 0;
    int white = 0;
    for (int e = 0; e < 256; e++) {
        const int sum = rgb[3 * e] + rgb[3 * e + 1] + rgb[3 * e + 2];
        black = sum < rgb[3 * black] + rgb[3 * black + 1] + rgb[3 * black + 2] ? e : black;
        white = sum > rgb[3 * white] + rgb[3 * white + 1] + rgb[3 * white + 2] ? e : white;
    }
    BITMAP *chart = create_bitmap_ex(8, 16 * SWATCH, 16 * SWATCH);
    if (chart == nullptr) {
        std::fprintf(stderr, "draw_map: out of memory\n");
        free_pcx(&image);
        return 1;
    }
    for (int e = 0; e < 256; e++) {
        const int x = e % 16 * SWATCH;
        const int y = e / 16 * SWATCH;
        rectfill(chart, x, y, x + SWATCH - 1, y + SWATCH - 1, e);
        // Rec. 601 luma, 0 to 255 * 1000.
        const int luma = 299 * rgb[3 * e] + 587 * rgb[3 * e + 1] + 114 * rgb[3 * e + 2];
        textprintf_ex(chart, font, x + 4, y + 4, luma > 128000 ? black : white, -1, "%d", e);
    }
    const bool ok = write_png(output, chart, rgb);
    destroy_bitmap(chart);
    free_pcx(&image);
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("%s"
                    "Draws a level from above as a PNG picture: the built-in level when no\n"
                    "level file is given. With --palette, a chart of a texture's palette:\n"
                    "its 256 entries, numbered, for choosing a level's floor, ceiling and\n"
                    "colours.\n",
                    USAGE);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    const bool palette = argc == 4 && std::strcmp(argv[1], "--palette") == 0;
    if (argc != 2 && argc != 3 && !palette) {
        std::fprintf(stderr, "%s", USAGE);
        return 2;
    }
    const char *output = argv[argc - 1];
    // "draw_map mine.toml", the picture's name forgotten, would draw the
    // built-in level over the level file.
    const size_t length = std::strlen(output);
    if (length < 4 || strcasecmp(output + length - 4, ".png") != 0) {
        std::fprintf(stderr, "draw_map: the picture's name must end in .png\n%s", USAGE);
        return 2;
    }
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        std::fprintf(stderr, "draw_map: cannot initialise the graphics library\n");
        return 1;
    }
    if (palette) {
        return draw_palette(argv[2], output);
    }

    Level level = {};
    char error[512];
    const bool loaded = argc == 3 ? load_level(argv[1], slots, &level, error, sizeof error)
                                  : load_builtin_level(slots, &level, error, sizeof error);
    if (!loaded) {
        std::fprintf(stderr, "draw_map: %s\n", error);
        return 1;
    }
    Map m = {};
    m.sectors = level.sectors;
    m.sector_count = level.sector_count;
    m.texture_count = level.texture_count;
    for (int i = 0; i < level.texture_count; i++) {
        m.texture_files[i] = level.texture_files[i];
    }
    m.start_x = level.start_x;
    m.start_y = level.start_y;
    m.start_angle = level.start_angle;

    // The larger side of the level is MAP_LARGEST pixels at most: whole
    // pixels to a unit, up to 20, where that fits, else less than one.
    const MapBounds bounds = map_bounds(m.sectors, m.sector_count);
    const double extent = std::max(std::max(bounds.max_x - bounds.min_x, bounds.max_y - bounds.min_y), 1.0);
    const double scale = extent <= MAP_LARGEST ? std::min(20.0, std::floor(MAP_LARGEST / extent)) : MAP_LARGEST / extent;
    for (int i = 0; i < LEVEL_MAX_TEXTURES; i++) {
        slot_colours[i] = TEXTURE_COLOURS + i % TEXTURE_COLOUR_COUNT;
    }

    const int w = std::max(static_cast<int>(std::ceil((bounds.max_x - bounds.min_x) * scale)) + 2 * MARGIN, MIN_WIDTH);
    static Legend legend;
    lay_out_legend(&legend, m, w - 2 * MARGIN - 60);
    const int legend_top = static_cast<int>(std::ceil((bounds.max_y - bounds.min_y) * scale)) + 2 * MARGIN;
    const int h = legend_top + LINE * legend.lines + 30;
    BITMAP *map = create_bitmap_ex(8, w, h);
    if (map == nullptr) {
        std::fprintf(stderr, "draw_map: cannot create a %d x %d bitmap\n", w, h);
        free_level(&level);
        return 1;
    }
    draw(map, m, bounds, scale, legend, legend_top);
    unsigned char colours[256 * 3] = {};
    std::memcpy(colours, COLOURS, sizeof COLOURS);
    const bool ok = write_png(output, map, colours);
    destroy_bitmap(map);
    free_level(&level);
    return ok ? 0 : 1;
}
END_OF_MAIN()
