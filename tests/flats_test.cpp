// flats_test.cpp: textured floors and ceilings.  Each floor and ceiling
// pixel, worked out here from the projection in floating point, shows the
// texel its world point names (column floor(64 x), row floor(64 y) of the
// image), lit and faded as a wall at its depth; and a level that names a
// flat texture says which one in the level file.

#include <gtest/gtest.h>

#include <allegro.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app.h"
#include "level.h"
#include "render.h"
#include "scene.h"

namespace {

// One wide room, 32 x 32 units, its floor textured with "across", whose
// texels tell their image column, and its ceiling with "along", whose
// texels tell their row; or the other way round in the second level.
const char *const ROOM = R"(
textures = { across = "a.pcx", along = "b.pcx", wall = "c.pcx" }
palette = "wall"
vertices = [[0, 0], [32, 0], [32, 32], [0, 32]]
start = { sector = 1, x = 16, y = 16, heading = 0 }

[[sector]]
walls = [[1, 2, "wall"], [2, 3, "wall"], [3, 4, "wall"], [4, 1, "wall"]]
floor_texture = "%s"
ceiling_texture = "%s"
)";

constexpr int TEXEL_BASE = 64;
constexpr int WALL_COLOR = 7;

// The slots in the order the level names the textures: across, along,
// wall.
int coded_texel(int slot, int x, int y)
{
    return slot == 0 ? TEXEL_BASE + x : slot == 1 ? TEXEL_BASE + y : WALL_COLOR;
}

struct Place {
    double x;
    double y;
    int angle;
    double floor;
    double ceiling;
    int light;
    double fade;  // 0: none
    int look;
};

const Place PLACES[] = {
    {16, 16, 0, 0, 1, FULL_LIGHT, 0, 0},
    {5.3, 7.9, 1000, 0, 1, FULL_LIGHT, 0, 0},
    {27.1, 3.4, 2900, -0.75, 2.5, FULL_LIGHT, 0, 0},
    {12.6, 25.2, 4500, 0.5, 1.25, FULL_LIGHT, 0, 120},
    {20.2, 18.7, 6123, 0, 3, FULL_LIGHT, 0, -90},
    {9.9, 14.1, 7777, 0, 1, 160, 0, 0},
    {22.4, 9.6, 3333, 0.25, 1.5, 200, 6, 0},
};

struct Size {
    int w;
    int h;
};

const Size SIZES[] = {{800, 600}, {1920, 1080}};

// Distance of a from b round the 64 texels.
int texel_distance(int a, int b)
{
    const int d = ((a - b) % 64 + 64) % 64;
    return std::min(d, 64 - d);
}

class Flats : public ::testing::Test, protected SceneParts {
protected:
    void TearDown() override { close_scene(this); }

    // The room at the size, its floor in texture `floor` and its ceiling
    // in `ceiling`, and the place's heights, light and fade.
    void open_room(const Size &s, const char *floor, const char *ceiling, const Place &p)
    {
        close_scene(this);
        SceneSetup setup;
        setup.width = s.w;
        setup.height = s.h;
        setup.texel = coded_texel;
        ASSERT_TRUE(open_scene(this, setup));
        char text[1024];
        std::snprintf(text, sizeof text, ROOM, floor, ceiling);
        char error[512] = "";
        ASSERT_TRUE(load_level_text("room.toml", text, std::strlen(text), texture_slots, &level, error, sizeof error))
            << error;
        Sector *room = &level.sectors[0];
        room->floor = fx::ftofix(p.floor);
        room->ceiling = fx::ftofix(p.ceiling);
        room->light = p.light;
        level.fade = fx::ftofix(p.fade);
        start_level(&level, start_second);
        shade_level(&level, scene_palette);
        ASSERT_NE(frame_shading, nullptr);
        viewer = Viewer{room, fx::ftofix(p.x), fx::ftofix(p.y), p.angle, room->floor + EYE_HEIGHT, p.look};
    }

    // Every floor and ceiling pixel well inside the room where a pixel
    // covers less than a texel against what the projection names: the
    // texel within one of the one the point lies in, its axis the image's
    // column for the "across" texture and its row for "along", lit at the
    // light of its depth within two steps.  The pixels checked are
    // counted, and those that show the very texel.
    void check(const Size &s, const Place &p, bool floor_across, long *checked, long *exact)
    {
        const double eye = fixtof(viewer.eye);
        const double pi = std::acos(-1.0);
        const double a = p.angle * 2 * pi / ANGLE_STEPS;
        const double ahead_x = std::sin(a);
        const double ahead_y = std::cos(a);
        const int horizon = view_horizon(&main_view, p.look);
        const double span = 1.125 * s.w / s.h;
        for (int y = 0; y < s.h; y++) {
            const bool below = y >= horizon;
            const int k = below ? y - horizon : horizon - 1 - y;
            const double rise = below ? eye - p.floor : p.ceiling - eye;
            const double d = rise * s.h / (k + 0.5);
            // The step in depth to the next row away from the horizon.
            const double deeper = rise * s.h / (k - 0.5 > 0 ? k - 0.5 : 0.01) - d;
            if (deeper >= 1.0 / 64 || d * span / s.w >= 1.0 / 64) {
                continue;
            }
            const bool across = below == floor_across;
            for (int c = 0; c < s.w; c++) {
                const double t = (static_cast<double>(c) / s.w - 0.5) * span;
                const double wx = p.x + d * (ahead_x - t * ahead_y);
                const double wy = p.y + d * (ahead_y + t * ahead_x);
                if (wx < 0.1 || wx > 31.9 || wy < 0.1 || wy > 31.9) {
                    continue;
                }
                const double coordinate = across ? wx : wy;
                const int want = static_cast<int>(std::floor(64 * coordinate)) & 63;
                const double share = p.fade > 0 ? p.fade / (p.fade + d) : 1.0;
                const int light = static_cast<int>(p.light * share);
                const int pixel = target->line[y][c];
                bool found = false;
                for (int e : {0, -1, 1}) {
                    for (int l = std::max(0, light - 2); l <= std::min(FULL_LIGHT, light + 2) && !found; l++) {
                        found = frame_shading->light[l][TEXEL_BASE + ((want + e) & 63)] == pixel;
                    }
                    if (found) {
                        *exact += e == 0 ? 1 : 0;
                        break;
                    }
                }
                (*checked)++;
                ASSERT_TRUE(found) << s.w << " x " << s.h << " at (" << p.x << ", " << p.y << ") heading "
                                   << p.angle << ", " << (below ? "floor" : "ceiling") << " pixel (" << c << ", "
                                   << y << "): entry " << pixel << ", the texel " << want << " of "
                                   << (across ? "x" : "y") << " wanted at light " << light << ", "
                                   << "texel " << texel_distance(pixel - TEXEL_BASE, want) << " away";
            }
        }
    }
};

TEST_F(Flats, EveryPixelShowsTheTexelOfItsWorldPoint)
{
    long checked = 0;
    long exact = 0;
    for (const Size &s : SIZES) {
        for (const Place &p : PLACES) {
            for (bool floor_across : {true, false}) {
                open_room(s, floor_across ? "across" : "along", floor_across ? "along" : "across", p);
                ASSERT_FALSE(HasFatalFailure());
                clear_to_color(target, 0);
                render_view(target, &viewer);
                check(s, p, floor_across, &checked, &exact);
                ASSERT_FALSE(HasFatalFailure());
            }
        }
    }
    // Every place shows tens of thousands of such pixels at each size.
    EXPECT_GT(checked, 2L * 7 * 2 * 10000);
    // A texel off by one is a pixel on the edge between two, where the
    // rounding of the depth and the tangent may fall either way: a few.
    EXPECT_GT(exact, checked - checked / 100) << exact << " of " << checked << " show the very texel";
}

// A level whose flats name textures is read with them, its sectors'
// floors and ceilings pointing at those textures' slots; one that names
// a texture it does not have, or not by name, is refused, saying so.
TEST(FlatTextures, LevelNamesThemByTexture)
{
    BITMAP *slots[LEVEL_MAX_TEXTURES] = {};
    struct Case {
        const char *floor;
        const char *ceiling;
        const char *refusal;  // null: read
    };
    const Case cases[] = {
        {"\"across\"", "\"along\"", nullptr},
        {"\"wall\"", "\"wall\"", nullptr},
        {"\"stone\"", "\"along\"", "sector 1: \"floor_texture\": texture \"stone\" is not in \"textures\""},
        {"\"across\"", "3", "sector 1: \"ceiling_texture\" must be a name from \"textures\" (a string)"},
    };
    for (const Case &c : cases) {
        std::string text = ROOM;
        text.replace(text.find("\"%s\""), 4, c.floor);
        text.replace(text.find("\"%s\""), 4, c.ceiling);
        Level level = {};
        char error[512] = "";
        const bool read = load_level_text("room.toml", text.c_str(), text.size(), slots, &level, error, sizeof error);
        if (c.refusal == nullptr) {
            ASSERT_TRUE(read) << error;
            const auto slot_of = [](const char *name) { return name[1] == 'a' ? (name[2] == 'c' ? 0 : 1) : 2; };
            EXPECT_EQ(level.sectors[0].floor_texture, &slots[slot_of(c.floor)]) << c.floor;
            EXPECT_EQ(level.sectors[0].ceiling_texture, &slots[slot_of(c.ceiling)]) << c.ceiling;
            EXPECT_EQ(level.plain, 0) << "a textured flat is drawn only in a world of heights";
            free_level(&level);
        } else {
            EXPECT_FALSE(read);
            EXPECT_NE(std::strstr(error, c.refusal), nullptr) << error;
        }
    }
}

}  // namespace
