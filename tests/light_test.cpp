// The light table: CIELAB against published values, the generated
// palette's grey, brown and blue dimmed in their own hues and darker at
// each lower light, no colour lighter at a lower light in any palette,
// hue kept over lightness, and which palettes can show light; and frames
// of a room in one colour, its floor, walls and ceiling dimmed alike.

#include <gtest/gtest.h>

#include <allegro.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "app.h"
#include "level.h"
#include "render.h"
#include "scene.h"

namespace {

// The tables are too large for the stack.
Shading shading;

// Hue angle in degrees, and the angle between two hues.
double hue_of(const LabColour &c)
{
    return std::atan2(c.b, c.a) * 180 / M_PI;
}

double hue_apart(const LabColour &x, const LabColour &y)
{
    const double d = std::fabs(hue_of(x) - hue_of(y));
    return d > 180 ? 360 - d : d;
}

LabColour lab_of_entry(const PALETTE pal, int c)
{
    return lab_of(pal[c].r, pal[c].g, pal[c].b);
}

void make_table(const PALETTE pal)
{
    make_light_table(&shading, &pal[0].r, static_cast<int>(sizeof pal[0]));
}

// The palette of the generated textures, the one in force for them.
bool read_generated_palette(PALETTE pal)
{
    install_allegro(SYSTEM_NONE, &errno, atexit);
    BITMAP *b = load_pcx((std::string(TEXTURE_DIR) + "/brickd.pcx").c_str(), pal);
    if (b == nullptr) {
        return false;
    }
    destroy_bitmap(b);
    return true;
}

// 6-bit colours of 8-bit sRGB primaries, secondaries and greys, against
// the CIELAB values published for them (D65): 255 is 63 widened.
TEST(LightTable, LabIsCielabOfSrgb)
{
    const struct {
        int r, g, b;
        double l, a, bb;
    } cases[] = {
        {0, 0, 0, 0, 0, 0},
        {63, 63, 63, 100, 0, 0},
        {63, 0, 0, 53.2408, 80.0925, 67.2032},
        {0, 63, 0, 87.7347, -86.1827, 83.1793},
        {0, 0, 63, 32.2970, 79.1875, -107.8602},
        {63, 63, 0, 97.1393, -21.5537, 94.4780},
        {0, 63, 63, 91.1132, -48.0875, -14.1312},
        {63, 0, 63, 60.3242, 98.2343, -60.8249},
    };
    for (const auto &c : cases) {
        const LabColour lab = lab_of(c.r, c.g, c.b);
        EXPECT_NEAR(lab.l, c.l, 0.01) << c.r << ", " << c.g << ", " << c.b;
        EXPECT_NEAR(lab.a, c.a, 0.01) << c.r << ", " << c.g << ", " << c.b;
        EXPECT_NEAR(lab.b, c.bb, 0.01) << c.r << ", " << c.g << ", " << c.b;
        EXPECT_NEAR(lab.chroma, std::hypot(c.a, c.bb), 0.02) << c.r << ", " << c.g << ", " << c.b;
    }
    // sRGB 119 of 255 is CIELAB lightness 50; 6-bit 29.4 is 119 widened.
    EXPECT_NEAR(lab_of(119 * 63 / 255.0, 119 * 63 / 255.0, 119 * 63 / 255.0).l, 50.0, 0.1);
}

// The built-in level's floor (2, brown), its ceiling (36, blue) and the
// grey the shipped levels name (250), at the lights a level is likely to
// give, and at every light: each lower light shows darker, none above 16
// shows black, and the brown and the blue keep their hue within 15
// degrees wherever a hue is seen (chroma 4 or more; below that, near
// black, a colour shows no hue).
TEST(LightTable, TheGeneratedPaletteDimsGreyBrownAndBlueInTheirOwnHues)
{
    PALETTE pal;
    ASSERT_TRUE(read_generated_palette(pal));
    make_table(pal);
    const struct {
        const char *name;
        int entry;
        bool grey;
    } colours[] = {{"brown", 2, false}, {"blue", 36, false}, {"grey", 250, true}};
    for (const auto &colour : colours) {
        SCOPED_TRACE(colour.name);
        const int c = colour.entry;
        const LabColour full = lab_of_entry(pal, c);
        EXPECT_EQ(colour.grey, full.chroma < 4) << full.chroma;
        double previous = 101;
        for (int light : {255, 200, 128, 64, 16}) {
            const int e = shading.light[light][c];
            const LabColour shown = lab_of_entry(pal, e);
            EXPECT_LT(shown.l, previous) << "light " << light << ": entry " << e;
            previous = shown.l;
        }
        for (int light = FULL_LIGHT; light > 0; light--) {
            const int e = shading.light[light][c];
            const LabColour shown = lab_of_entry(pal, e);
            if (light > 16) {
                EXPECT_GT(pal[e].r + pal[e].g + pal[e].b, 0) << "light " << light << ": black";
            }
            if (!colour.grey && shown.chroma >= 4) {
                EXPECT_LE(hue_apart(shown, full), 15.0) << "light " << light << ": entry " << e;
            }
            if (colour.grey) {
                EXPECT_LT(shown.chroma, 4.0) << "light " << light << ": entry " << e;
            }
        }
    }
}

// The palettes the tests use: the generated one, a ramp of greys, one of
// random colours, and a wheel of bright hues with no darker shades.
std::vector<std::vector<RGB>> test_palettes()
{
    std::vector<std::vector<RGB>> palettes;
    PALETTE generated;
    if (read_generated_palette(generated)) {
        palettes.emplace_back(generated, generated + 256);
    }
    std::vector<RGB> greys(256);
    std::vector<RGB> random(256);
    std::vector<RGB> wheel(256);
    unsigned seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<unsigned char>((seed >> 16) % 64);
    };
    for (int c = 0; c < 256; c++) {
        const unsigned char v = static_cast<unsigned char>(c / 4);
        greys[static_cast<size_t>(c)] = RGB{v, v, v, 0};
        random[static_cast<size_t>(c)] = RGB{next(), next(), next(), 0};
        // Red to yellow to green to cyan to blue to magenta, 42 steps each.
        const int sector = c / 43;
        const unsigned char up = static_cast<unsigned char>(c % 43 * 63 / 42);
        const unsigned char down = static_cast<unsigned char>(63 - up);
        const RGB hues[6] = {{63, up, 0, 0},   {down, 63, 0, 0}, {0, 63, up, 0},
                             {0, down, 63, 0}, {up, 0, 63, 0},   {63, 0, down, 0}};
        wheel[static_cast<size_t>(c)] = hues[sector];
    }
    palettes.push_back(greys);
    palettes.push_back(random);
    palettes.push_back(wheel);
    return palettes;
}

// Whatever the palette, full light is each entry as it is, and no entry
// shows lighter at a light than at any higher one.
TEST(LightTable, NoColourIsLighterAtALowerLight)
{
    const std::vector<std::vector<RGB>> palettes = test_palettes();
    ASSERT_EQ(palettes.size(), 4u) << "no generated palette";
    for (size_t i = 0; i < palettes.size(); i++) {
        SCOPED_TRACE("palette " + std::to_string(i));
        const RGB *pal = palettes[i].data();
        make_light_table(&shading, &pal[0].r, static_cast<int>(sizeof pal[0]));
        for (int c = 0; c < 256; c++) {
            ASSERT_EQ(shading.light[FULL_LIGHT][c], c);
            for (int light = 0; light < FULL_LIGHT; light++) {
                const int lower = shading.light[light][c];
                const int higher = shading.light[light + 1][c];
                ASSERT_LE(lab_of(pal[lower].r, pal[lower].g, pal[lower].b).l,
                          lab_of(pal[higher].r, pal[higher].g, pal[higher].b).l + 1e-9)
                    << "entry " << c << ", light " << light;
            }
        }
    }
}

// A palette with a blue and no darker blue, but reds and greys of every
// lightness: the blue dims into greys (at half light and below, where
// staying blue would be farther), never into red, though a red lies as
// near in lightness; where a blue ramp is added it dims in blue.
TEST(LightTable, HueIsKeptOverLightnessAndGreyOverAnotherHue)
{
    PALETTE pal;
    pal[0] = RGB{0, 0, 0, 0};
    pal[1] = RGB{18, 26, 38, 0};
    for (int v = 1; v < 64; v++) {
        pal[1 + v] = RGB{static_cast<unsigned char>(v), 0, 0, 0};
        pal[64 + v] = RGB{static_cast<unsigned char>(v), static_cast<unsigned char>(v), static_cast<unsigned char>(v), 0};
        pal[127 + v] = RGB{0, 0, 0, 0};
    }
    for (int c = 191; c < 256; c++) {
        pal[c] = RGB{0, 0, 0, 0};
    }
    make_table(pal);
    const LabColour blue = lab_of_entry(pal, 1);
    for (int light = 1; light < FULL_LIGHT; light++) {
        const int e = shading.light[light][1];
        const bool grey = e >= 65 && e < 128;
        EXPECT_TRUE(e == 1 || grey || (e == 0 && light < 8)) << "light " << light << ": entry " << e;
        if (light <= FULL_LIGHT / 2) {
            EXPECT_TRUE(grey || e == 0) << "light " << light << ": entry " << e;
        }
    }

    // Blues of every sixteenth of the blue.
    for (int k = 1; k < 16; k++) {
        pal[127 + k] = RGB{static_cast<unsigned char>(18 * k / 16), static_cast<unsigned char>(26 * k / 16),
                           static_cast<unsigned char>(38 * k / 16), 0};
    }
    make_table(pal);
    for (int light = 32; light < FULL_LIGHT; light++) {
        const int e = shading.light[light][1];
        EXPECT_TRUE(e == 1 || (e >= 128 && e < 143)) << "light " << light << ": entry " << e;
        EXPECT_LE(hue_apart(lab_of_entry(pal, e), blue), 15.0) << "light " << light;
    }
}

// Half the blue, of CIELAB lightness 21.8, has a darker blue of its own
// hue 7.9 away, and a teal 5.8 away whose hue is 20 degrees off: the
// table takes the blue, where the plain CIELAB distance would take the
// teal.
TEST(LightTable, AnEntryOfTheSameHueWinsOverANearerOneOfAnother)
{
    PALETTE pal;
    for (int c = 0; c < 256; c++) {
        pal[c] = RGB{0, 0, 0, 0};
    }
    pal[1] = RGB{18, 26, 38, 0};
    pal[2] = RGB{6, 9, 14, 0};
    pal[3] = RGB{5, 13, 18, 0};
    const LabColour half = lab_of(18 * 128 / 255.0, 26 * 128 / 255.0, 38 * 128 / 255.0);
    auto apart = [&half](const LabColour &c) {
        return std::sqrt((c.l - half.l) * (c.l - half.l) + (c.a - half.a) * (c.a - half.a) +
                         (c.b - half.b) * (c.b - half.b));
    };
    const LabColour blue = lab_of_entry(pal, 2);
    const LabColour teal = lab_of_entry(pal, 3);
    ASSERT_LT(apart(teal), apart(blue));
    ASSERT_LT(hue_apart(blue, half), 5.0);
    ASSERT_GT(hue_apart(teal, half), 15.0);
    make_table(pal);
    EXPECT_EQ(shading.light[128][1], 2);
}

// The generated palette and a ramp of greys can show light; random colours
// and a wheel of hues with no darker shades cannot.
TEST(LightTable, ReachTellsPalettesWithRampsFromPalettesWithout)
{
    const std::vector<std::vector<RGB>> palettes = test_palettes();
    ASSERT_EQ(palettes.size(), 4u) << "no generated palette";
    const bool shows[4] = {true, true, false, false};
    for (size_t i = 0; i < palettes.size(); i++) {
        SCOPED_TRACE("palette " + std::to_string(i));
        const RGB *pal = palettes[i].data();
        make_light_table(&shading, &pal[0].r, static_cast<int>(sizeof pal[0]));
        const LightReach reach = light_reach(&shading, &pal[0].r, static_cast<int>(sizeof pal[0]));
        EXPECT_GT(reach.colours, 30);
        EXPECT_EQ(reach.shaded * 2 > reach.colours, shows[i]) << reach.shaded << " of " << reach.colours;
    }
}

// ---------------------------------------------------------------------------
// Frames.
// ---------------------------------------------------------------------------

// A room 8 units square, its ceiling 2 up; the viewer stands at (1, 4)
// looking along +x at the far wall, face on, 7 away: columns 250 to 550
// of 800 see it.
const char ROOM[] = R"(
textures = { a = "brick.pcx" }
palette = "a"
vertices = [[0, 0], [8, 0], [8, 8], [0, 8]]
start = { sector = 1, x = 1, y = 4, heading = 90 }

[[sector]]
ceiling_height = 2
walls = [[1, 2, "a"], [2, 3, "a"], [3, 4, "a"], [4, 1, "a"]]
)";
constexpr double WALL_DEPTH = 7;
constexpr double FLOOR_RISE = 0.5;    // below the eye
constexpr double CEILING_RISE = 1.5;  // above it

// The room in the generated palette, floor, walls and ceiling all in one
// entry of it, at a light, with fading or without.
class LitRoom : public ::testing::Test, protected SceneParts {
protected:
    void TearDown() override { close_scene(this); }

    void open(int colour, int light, int fade)
    {
        close_scene(this);
        SceneSetup setup;
        setup.generated_textures = true;
        ASSERT_TRUE(open_scene(this, setup));
        for (BITMAP *t : made_textures) {
            if (t != nullptr) {
                clear_to_color(t, colour);
            }
        }
        char error[512] = "";
        ASSERT_TRUE(load_level_text("room.toml", ROOM, std::strlen(ROOM), texture_slots, &level, error, sizeof error))
            << error;
        Sector *room = &level.sectors[0];
        room->light = light;
        room->floor_color = colour;
        room->ceiling_color = colour;
        level.plain = 0;
        level.fade = fx::itofix(fade);
        start_level(&level, start_second);
        shade_level(&level, scene_palette);
        ASSERT_NE(frame_shading, nullptr);
        viewer.eye = room->floor + EYE_HEIGHT;
        for (int c = 0; c < 256; c++) {
            lab[c] = lab_of_entry(scene_palette, c);
        }
    }

    void draw()
    {
        clear_to_color(target, 0);
        render_view(target, &viewer);
    }

    int at(int x, int y) const { return target->line[y][x]; }

    // Whether `entry` is the table's for the colour at the light a surface
    // `depth` away is given: light * fade / (fade + depth), the depth taken
    // to the 1/16 unit below as the renderer takes it near the eye, give
    // or take the rounding of a light step.
    bool lit_as_at(int entry, int colour, int light, int fade, double depth) const
    {
        auto lit = [&](double d) {
            return fade == 0 ? light : static_cast<int>(light * fade / (fade + std::max(0.0, d)));
        };
        for (int l = std::max(0, lit(depth) - 1); l <= std::min(FULL_LIGHT, lit(depth - 1.0 / 16) + 1); l++) {
            if (frame_shading->light[l][colour] == entry) {
                return true;
            }
        }
        return false;
    }

    LabColour lab[256];
};

// In a room of one colour, a grey (250), a brown (2) and a blue (36), at
// lights 255, 200, 128, 64 and 16: without fading every pixel, floor, wall
// and ceiling, is the light table's entry for the room's light, each lower
// light darker; with light falling to half 4 units away, each pixel down
// three columns that see the far wall is the table's entry for the light at
// its own distance (so that a floor or a ceiling as far as the wall shows
// as the wall does), and every shade the table has between the lights of
// the wall and of the nearest floor row shows: fading goes in the table's
// steps, not in bands.  Every entry shown keeps the colour's hue within
// 15 degrees where a hue is seen, a grey stays grey, and none above light
// 16 is black.
TEST_F(LitRoom, GreyBrownAndBlueDimAlikeOnFloorWallsAndCeiling)
{
    const int lights[] = {255, 200, 128, 64, 16};
    for (int colour : {250, 2, 36}) {
        for (int fade : {0, 4}) {
            double previous = 101;
            for (int light : lights) {
                SCOPED_TRACE("colour " + std::to_string(colour) + ", fade " + std::to_string(fade) + ", light " +
                             std::to_string(light));
                open(colour, light, fade);
                draw();
                const int horizon = main_view.horizon;
                const int height = main_view.height;
                const double focal = height;
                const int wall_top = static_cast<int>(std::ceil(horizon - CEILING_RISE * focal / WALL_DEPTH));
                const int wall_foot = static_cast<int>(std::ceil(horizon + FLOOR_RISE * focal / WALL_DEPTH));
                std::set<int> shown;
                for (int x : {250, 400, 550}) {
                    for (int y = 0; y < height; y++) {
                        // The rows either side of an edge may be either.
                        if (std::abs(y - wall_top) <= 1 || std::abs(y - wall_foot) <= 1) {
                            continue;
                        }
                        double depth = WALL_DEPTH;
                        if (y < wall_top) {
                            depth = CEILING_RISE * focal / (horizon - y - 0.5);
                        } else if (y > wall_foot) {
                            depth = FLOOR_RISE * focal / (y - horizon + 0.5);
                        }
                        ASSERT_TRUE(lit_as_at(at(x, y), colour, light, fade, depth))
                            << "column " << x << ", row " << y << ": entry " << at(x, y);
                    }
                }
                for (int y = 0; y < height; y++) {
                    for (int x = 0; x < main_view.width; x++) {
                        shown.insert(at(x, y));
                    }
                }
                if (fade == 0) {
                    ASSERT_EQ(shown.size(), 1u);
                    const int e = *shown.begin();
                    EXPECT_LT(lab[e].l, previous) << "entry " << e;
                    previous = lab[e].l;
                } else {
                    // Every shade the table has between the wall's light
                    // and the nearest floor row's shows: no step is skipped.
                    const double nearest = FLOOR_RISE * focal / (height - 1 - horizon + 0.5);
                    const int far_light = static_cast<int>(light * fade / (fade + WALL_DEPTH));
                    const int near_light = static_cast<int>(light * fade / (fade + nearest));
                    for (int l = far_light + 1; l < near_light - 1; l++) {
                        EXPECT_EQ(shown.count(frame_shading->light[l][colour]), 1u) << "light " << l;
                    }
                }
                const LabColour full = lab[colour];
                for (int e : shown) {
                    if (light > 16) {
                        EXPECT_GT(scene_palette[e].r + scene_palette[e].g + scene_palette[e].b, 0)
                            << "entry " << e << " is black";
                    }
                    if (full.chroma < 4) {
                        EXPECT_LT(lab[e].chroma, 4.0) << "entry " << e;
                    } else if (lab[e].chroma >= 4) {
                        EXPECT_LE(hue_apart(lab[e], full), 15.0) << "entry " << e;
                    }
                }
            }
        }
    }
}

}  // namespace
