// The light table: CIELAB against published values, no colour lighter at
// a lower light in any palette, hue kept over lightness, and which
// palettes can show light.

#include <gtest/gtest.h>

#include <allegro.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "render.h"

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

// The palettes the tests use: a ramp of greys, one of random colours, and
// a wheel of bright hues with no darker shades.
std::vector<std::vector<RGB>> test_palettes()
{
    std::vector<std::vector<RGB>> palettes;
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

// A ramp of greys can show light; random colours and a wheel of hues with
// no darker shades cannot.
TEST(LightTable, ReachTellsPalettesWithRampsFromPalettesWithout)
{
    const std::vector<std::vector<RGB>> palettes = test_palettes();
    const bool shows[3] = {true, false, false};
    for (size_t i = 0; i < palettes.size(); i++) {
        SCOPED_TRACE("palette " + std::to_string(i));
        const RGB *pal = palettes[i].data();
        make_light_table(&shading, &pal[0].r, static_cast<int>(sizeof pal[0]));
        const LightReach reach = light_reach(&shading, &pal[0].r, static_cast<int>(sizeof pal[0]));
        EXPECT_GT(reach.colours, 30);
        EXPECT_EQ(reach.shaded * 2 > reach.colours, shows[i]) << reach.shaded << " of " << reach.colours;
    }
}

}  // namespace
