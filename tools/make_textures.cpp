// make_textures: draws the three wall textures and writes them as 8-bit
// PCX files sharing one palette: "brick.pcx", "brickd.pcx", "weirdo.pcx".
//
// Usage: make_textures <output folder>
//
// A texture lies on a wall turned on its side: row r of the image is the
// texture column r along the wall, and pixel 0 of a row is at the bottom of
// the wall.  The pictures below are drawn in wall terms (u along the wall,
// v up from the floor) and stored at image pixel (v, u).
//
// The palette is made for light: each colour the textures, the built-in
// level's ceiling and floor and the shipped levels' greys are drawn in
// has darker shades of its own hue down to near black, so that the light
// table (src/render/light.cpp) finds a colour dimmed to any light close
// by, in its own hue.  Ramps run from their brightest entry down:
//   0         black
//   1         near black, (0, 0, 1) as it always was: the map's ground
//   2..17     floor: the built-in level's floor (2, a calm dark olive), then
//             15/16 of it, 14/16 ... 1/16
//   18..35    greys, 35 down to 1 by twos
//   36..51    ceiling: the built-in level's ceiling (36, a calm slate
//             blue), then 15/16 of it ... 1/16
//   52..102   bricks: the 24 red-browns of "brick.pcx", 4 between, the 15
//             of "brickd.pcx" (half as bright) and 8 down to near black
//   103..118  mortar: the 8 of "brick.pcx", 4 between and the 4 of
//             "brickd.pcx"; darker, mortar is grey
//   119..198  "weirdo.pcx": a wheel of 40 hues, full, then at 0.55
//   199..249  darker shades of every fourth hue of the wheel, 10 hues at
//             0.78, 0.42, 0.25, 0.14 and 0.06 each, 240 left out
//   240, 250  the two greys the shipped levels name, as they always were
//   251..254  light greys, 55 down to 37 (none near enough white to be
//             taken for it: the map's walls are white)
//   255       white, for the overlay text
// The textures are drawn in the colours they always had; a colour that
// two shades of a texture share is one entry.

#include <allegro.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "render.h"

static const int SIZE = 64;

static const int BRICK_SHADES = 40;  // and 8 of mortar, shades 40..47
static const int MORTAR_SHADES = 8;
static const int WEIRDO_HUES = 40;

// The entries of the plan above: the built-in level's floor and ceiling,
// each the first of a ramp of RAMP, the first grey and the first brick,
// and the entries kept as they were.
static const int FLOOR_ENTRY = 2;
static const int CEILING_ENTRY = 36;
static const int RAMP = 16;
static const int GREYS_FIRST = 18;
static const int BRICKS_FIRST = 52;
static const int LEVEL_GREYS[2] = {240, 250};
static const int WHITE = 255;

struct Rgb {
    int r;
    int g;
    int b;
};

static bool same(Rgb x, Rgb y)
{
    return x.r == y.r && x.g == y.g && x.b == y.b;
}

// Hue 0..1 to a saturated 6-bit colour.
static Rgb hue_colour(double hue, double value)
{
    const double h = hue * 6.0;
    const int sector = static_cast<int>(h) % 6;
    const double f = h - std::floor(h);
    double rgb[3];
    switch (sector) {
    case 0: rgb[0] = 1; rgb[1] = f; rgb[2] = 0; break;
    case 1: rgb[0] = 1 - f; rgb[1] = 1; rgb[2] = 0; break;
    case 2: rgb[0] = 0; rgb[1] = 1; rgb[2] = f; break;
    case 3: rgb[0] = 0; rgb[1] = 1 - f; rgb[2] = 1; break;
    case 4: rgb[0] = f; rgb[1] = 0; rgb[2] = 1; break;
    default: rgb[0] = 1; rgb[1] = 0; rgb[2] = 1 - f; break;
    }
    return {static_cast<int>(rgb[0] * value * 63.0 + 0.5), static_cast<int>(rgb[1] * value * 63.0 + 0.5),
            static_cast<int>(rgb[2] * value * 63.0 + 0.5)};
}

// The colour of a brick texture's shade: 0..39 red-brown from dark to
// bright, 40..47 mortar; the dark set keeps every channel below the
// bright set's range, so no colour is shared.
static Rgb brick_shade(int k, bool dark)
{
    if (k < BRICK_SHADES) {
        const double t = static_cast<double>(k) / (BRICK_SHADES - 1);
        const Rgb c = {46 + static_cast<int>(t * 17), 14 + static_cast<int>(t * 12), 8 + static_cast<int>(t * 8)};
        return dark ? Rgb{c.r / 2, c.g / 2, c.b / 2} : c;
    }
    const int v = 48 + k - BRICK_SHADES;
    return dark ? Rgb{v / 2, v / 2 - 1, v / 2 - 3} : Rgb{v, v - 2, v - 6};
}

// The colour of the weirdo's band, full or dark.
static Rgb weirdo_colour(int band, bool dark)
{
    return hue_colour(static_cast<double>(band) / WEIRDO_HUES, dark ? 0.55 : 1.0);
}

// Of the 6-bit colours next to colour c scaled by f, the one that looks
// nearest it to the light table.
static Rgb scaled(Rgb c, double f)
{
    const double want[3] = {c.r * f, c.g * f, c.b * f};
    const LabColour target = lab_of(want[0], want[1], want[2]);
    Rgb best = {0, 0, 0};
    double best_distance = HUGE_VAL;
    for (int corner = 0; corner < 8; corner++) {
        int v[3];
        for (int k = 0; k < 3; k++) {
            v[k] = static_cast<int>((corner >> k) & 1 ? std::ceil(want[k]) : std::floor(want[k]));
        }
        const double d = colour_distance(target, lab_of(v[0], v[1], v[2]));
        if (d < best_distance) {
            best_distance = d;
            best = {v[0], v[1], v[2]};
        }
    }
    return best;
}

// The palette as it is filled, and where the textures' colours went.
struct PaletteMaker {
    PALETTE pal;
    bool taken[256];
    int next;       // the next entry add() considers
    bool overflow;  // add() found no entry left
    int brick_entry[2][BRICK_SHADES + MORTAR_SHADES];
    int weirdo_entry[2][WEIRDO_HUES];
};

static void put(PaletteMaker *m, int i, Rgb c)
{
    m->pal[i].r = static_cast<unsigned char>(c.r);
    m->pal[i].g = static_cast<unsigned char>(c.g);
    m->pal[i].b = static_cast<unsigned char>(c.b);
    m->taken[i] = true;
}

static Rgb colour_at(const PaletteMaker *m, int i)
{
    return {m->pal[i].r, m->pal[i].g, m->pal[i].b};
}

// Puts the colour in the next entry not taken, and says where; past the
// last entry, notes the overflow and puts nothing.
static int add(PaletteMaker *m, Rgb c)
{
    while (m->next < 256 && m->taken[m->next]) {
        m->next++;
    }
    if (m->next == 256) {
        m->overflow = true;
        return 0;
    }
    put(m, m->next, c);
    return m->next;
}

// Colour c's darker shades at the factors given, one entry each.
static void add_shades(PaletteMaker *m, Rgb c, const double *factors, int count)
{
    for (int i = 0; i < count; i++) {
        add(m, scaled(c, factors[i]));
    }
}

// Shades first..last (of one brick texture, bright or dark), brightest
// first: each colour once, each shade noted at its colour's entry.
static void add_brick_shades(PaletteMaker *m, bool dark, int first, int last)
{
    int entry = -1;
    for (int k = last; k >= first; k--) {
        const Rgb c = brick_shade(k, dark);
        if (entry < 0 || !same(colour_at(m, entry), c)) {
            entry = add(m, c);
        }
        m->brick_entry[dark ? 1 : 0][k] = entry;
    }
}

static void make_palette(PaletteMaker *m)
{
    // Every entry black and free, then those of fixed places.
    for (int i = 0; i < 256; i++) {
        put(m, i, {0, 0, 0});
        m->taken[i] = false;
    }
    put(m, 0, {0, 0, 0});
    put(m, 1, {0, 0, 1});
    put(m, LEVEL_GREYS[0], {21, 21, 22});
    put(m, LEVEL_GREYS[1], {22, 22, 23});
    put(m, WHITE, {63, 63, 63});
    const Rgb floor = {24, 20, 12};
    const Rgb ceiling = {18, 26, 38};
    for (int s = 0; s < RAMP; s++) {
        const double f = static_cast<double>(RAMP - s) / RAMP;
        put(m, FLOOR_ENTRY + s, scaled(floor, f));
        put(m, CEILING_ENTRY + s, scaled(ceiling, f));
    }
    m->next = GREYS_FIRST;
    for (int v = 35; v >= 1; v -= 2) {
        add(m, {v, v, v});
    }

    // Bricks and mortar, each in its two textures' colours and the shades
    // between and below them, dimmed from a brick and a mortar of middling
    // tone.
    m->next = BRICKS_FIRST;
    const Rgb brick = {54, 20, 12};
    const Rgb mortar = {52, 50, 46};
    add_brick_shades(m, false, 0, BRICK_SHADES - 1);
    const double brick_between[] = {43.0 / 54, 40.0 / 54, 37.0 / 54, 34.0 / 54};
    add_shades(m, brick, brick_between, 4);
    add_brick_shades(m, true, 0, BRICK_SHADES - 1);
    const double brick_below[] = {20.0 / 54, 17.0 / 54, 14.0 / 54, 11.0 / 54, 8.0 / 54, 6.0 / 54, 4.0 / 54, 2.0 / 54};
    add_shades(m, brick, brick_below, 8);
    add_brick_shades(m, false, BRICK_SHADES, BRICK_SHADES + MORTAR_SHADES - 1);
    const double mortar_between[] = {44.0 / 52, 40.0 / 52, 35.0 / 52, 30.0 / 52};
    add_shades(m, mortar, mortar_between, 4);
    add_brick_shades(m, true, BRICK_SHADES, BRICK_SHADES + MORTAR_SHADES - 1);

    // The weirdo's wheel, and the darker shades of every fourth hue.
    for (int dark = 0; dark < 2; dark++) {
        for (int band = 0; band < WEIRDO_HUES; band++) {
            m->weirdo_entry[dark][band] = add(m, weirdo_colour(band, dark != 0));
        }
    }
    const double weirdo_below[] = {0.78, 0.42, 0.25, 0.14, 0.06};
    for (int band = 0; band < WEIRDO_HUES; band += 4) {
        add_shades(m, weirdo_colour(band, false), weirdo_below, 5);
    }
    for (int v = 55; v >= 37; v -= 6) {
        add(m, {v, v, v});
    }
}

// A small repeatable hash for the grain of the bricks.
static unsigned grain(unsigned u, unsigned v, unsigned seed)
{
    unsigned h = u * 374761393u + v * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

// Bricks 32 long and 16 high, every other course shifted by half a brick,
// with two-pixel mortar joints: the shade of a texel.
static int brick_pixel(int u, int v)
{
    const int course = v / 16;
    const int shifted = (u + (course % 2) * 16) % SIZE;
    const bool mortar = (v % 16) < 2 || (shifted % 32) < 2;
    if (mortar) {
        return BRICK_SHADES + static_cast<int>(grain(u, v, 7) % MORTAR_SHADES);
    }
    // Each brick has its own tone, with some grain on top.
    const int brick_id = course * 2 + shifted / 32;
    const int tone = static_cast<int>(grain(brick_id, 0, 3) % 24);
    const int noise = static_cast<int>(grain(u, v, 11) % 16);
    return tone + noise;
}

// Colour bands across the wall, rings around the middle, and a checker
// that swaps the two brightnesses: the entry of a texel.
static int weirdo_pixel(const PaletteMaker *m, int u, int v)
{
    const double du = u - 31.5;
    const double dv = v - 31.5;
    const double ring = std::sqrt(du * du + dv * dv);
    const int band = (static_cast<int>(ring / 4.0) * 7 + v / 8 * 3) % WEIRDO_HUES;
    const bool dark = ((u / 8) + (v / 8)) % 2 == 1;
    return m->weirdo_entry[dark ? 1 : 0][band];
}

// kind 0: "brick.pcx", 1: "brickd.pcx", 2: "weirdo.pcx".
static bool write_texture(const std::string &path, int kind, PaletteMaker *m)
{
    BITMAP *bmp = create_bitmap_ex(8, SIZE, SIZE);
    if (bmp == nullptr) {
        std::fprintf(stderr, "make_textures: cannot create a %d x %d bitmap\n", SIZE, SIZE);
        return false;
    }
    for (int u = 0; u < SIZE; u++) {
        for (int v = 0; v < SIZE; v++) {
            const int colour = kind < 2 ? m->brick_entry[kind][brick_pixel(u, v)] : weirdo_pixel(m, u, v);
            bmp->line[u][v] = static_cast<unsigned char>(colour);
        }
    }
    const bool ok = save_pcx(path.c_str(), bmp, m->pal) == 0;
    destroy_bitmap(bmp);
    if (!ok) {
        std::fprintf(stderr, "make_textures: cannot write \"%s\"\n", path.c_str());
    }
    return ok;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_textures <output folder>\n");
        return 2;
    }
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        std::fprintf(stderr, "make_textures: cannot initialise the graphics library\n");
        return 1;
    }
    static PaletteMaker maker;
    make_palette(&maker);
    if (maker.overflow) {
        std::fprintf(stderr, "make_textures: the palette's ramps take more than 256 entries\n");
        return 1;
    }
    const std::string dir = argv[1];
    const bool ok = write_texture(dir + "/brick.pcx", 0, &maker) && write_texture(dir + "/brickd.pcx", 1, &maker) &&
                    write_texture(dir + "/weirdo.pcx", 2, &maker);
    return ok ? 0 : 1;
}
END_OF_MAIN()
