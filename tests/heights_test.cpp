// heights_test.cpp: frames of a world of heights and light.  Where the
// rows of wall edges, ceilings and floors fall against the projection,
// windows with wall above and below, dark rooms drawn through the light
// table, light that fades with distance, no column left stale, and the
// horizon moved up and down.

#include <gtest/gtest.h>

#include <allegro.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app.h"
#include "level.h"
#include "picture.h"
#include "render.h"
#include "scene.h"

namespace {

// Three rooms in a row along +x, 4 units wide: A (x 0..4), B (4..8) and a
// long hall C (8..16).  The viewer stands in A at (1, 2) looking along +x,
// so the middle column's ray meets the portal AB at depth 3, BC at 7 and
// the far wall at 15.
const char ROW_LEVEL[] = R"(
textures = { a = "brick.pcx", b = "brickd.pcx", c = "weirdo.pcx" }
palette = "a"
vertices = [[0, 0], [4, 0], [4, 4], [0, 4], [8, 0], [8, 4], [16, 0], [16, 4]]
start = { sector = 1, x = 1, y = 2, heading = 90 }

[[sector]]
walls = [[1, 2, "a"], [2, 3, "a", 2], [3, 4, "a"], [4, 1, "a"]]

[[sector]]
walls = [[2, 5, "b"], [5, 6, "b", 3], [6, 3, "b"], [3, 2, "b", 1]]

[[sector]]
walls = [[5, 7, "c"], [7, 8, "c"], [8, 6, "c"], [6, 5, "c", 2]]
)";

// Each texture one colour of its own; sectors' ceilings and floors others.
constexpr int TEXTURE_COLOR = 200;  // + the slot
int slot_texel(int slot, int, int)
{
    return TEXTURE_COLOR + slot;
}

struct Heights {
    fixed floor;
    fixed ceiling;
    int light;
    int floor_color;
    int ceiling_color;
};

class HeightsFrame : public ::testing::Test, protected SceneParts {
protected:
    void TearDown() override { close_scene(this); }

    // Opens a scene of `width` x `height` on the level text, with the
    // sectors given their heights, light and colours, and `fade`.
    void open_level(const char *text, int width, int height, const std::vector<Heights> &sectors, fixed fade,
                    Texel texel = slot_texel)
    {
        SceneSetup setup;
        setup.width = width;
        setup.height = height;
        setup.texel = texel;
        ASSERT_TRUE(open_scene(this, setup));
        char error[512] = "";
        ASSERT_TRUE(load_level_text("rows.toml", text, std::strlen(text), texture_slots, &level, error, sizeof error))
            << error;
        ASSERT_EQ(static_cast<size_t>(level.sector_count), sectors.size());
        for (int s = 0; s < level.sector_count; s++) {
            Sector *sector = &level.sectors[s];
            sector->floor = sectors[s].floor;
            sector->ceiling = sectors[s].ceiling;
            sector->light = sectors[s].light;
            sector->floor_color = sectors[s].floor_color;
            sector->ceiling_color = sectors[s].ceiling_color;
        }
        level.plain = 0;
        level.fade = fade;
        start_level(&level, start_second);
        shade_level(&level, scene_palette);
        ASSERT_NE(frame_shading, nullptr);
        viewer.eye = viewer.sector->floor + EYE_HEIGHT;
        start = level.start_sector;
    }

    // The frame of the viewer as it stands, into a target first painted
    // with a colour nothing draws.
    void draw(int look = 0)
    {
        clear_to_color(target, STALE);
        viewer.look = look;
        render_view(target, &viewer);
        save_picture();
    }

    // With PORTALWALK_PICTURES set to a folder, each frame drawn is kept
    // there as a PNG to look at.
    void save_picture()
    {
        const char *folder = std::getenv("PORTALWALK_PICTURES");
        if (folder == nullptr) {
            return;
        }
        static int number = 0;
        unsigned char shown[3 * 256];
        for (int c = 0; c < 256; c++) {
            shown[3 * c] = static_cast<unsigned char>(scene_palette[c].r * 4);
            shown[3 * c + 1] = static_cast<unsigned char>(scene_palette[c].g * 4);
            shown[3 * c + 2] = static_cast<unsigned char>(scene_palette[c].b * 4);
        }
        const std::string path = std::string(folder) + "/heights-" + std::to_string(++number) + ".png";
        FILE *file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr) << path;
        char error[256];
        EXPECT_TRUE(write_palette_png(file, target->line[0], main_view.width, main_view.height,
                                      target->line[1] - target->line[0], shown, error, sizeof error))
            << error;
        std::fclose(file);
    }

    int at(int x, int y) const { return target->line[y][x]; }

    // The rows of column x where the colour changes, with the colour below.
    std::vector<std::pair<int, int>> edges(int x) const
    {
        std::vector<std::pair<int, int>> found;
        for (int y = 0; y < main_view.height; y++) {
            if (y == 0 || at(x, y) != at(x, y - 1)) {
                found.push_back({y, at(x, y)});
            }
        }
        return found;
    }

    static constexpr int STALE = 255;
};

// The row at which height z is seen at depth d from an eye at `eye`, by
// the projection: horizon - (z - eye) * view height / d.
double projected_row(int horizon, int height, double z, double eye, double d)
{
    return horizon - (z - eye) * height / d;
}

// A column's runs of colour, each from the row the colour begins.
::testing::AssertionResult runs_are(const std::vector<std::pair<int, int>> &got,
                                    const std::vector<std::pair<double, int>> &want, double slack)
{
    if (got.size() != want.size()) {
        std::string text;
        for (const auto &g : got) {
            text += " " + std::to_string(g.first) + ":" + std::to_string(g.second);
        }
        return ::testing::AssertionFailure() << got.size() << " runs, not " << want.size() << ":" << text;
    }
    for (size_t i = 0; i < got.size(); i++) {
        if (got[i].second != want[i].second || std::fabs(got[i].first - want[i].first) > slack) {
            return ::testing::AssertionFailure() << "run " << i << " begins at row " << got[i].first << " in colour "
                                                 << got[i].second << ", not at " << want[i].first << " in "
                                                 << want[i].second;
        }
    }
    return ::testing::AssertionSuccess();
}

// A window: A's ceiling 1.5 over B's 1.25, B's floor 0.25 over A's 0: the
// portal AB is drawn above and below the opening in its texture.  C is a
// hall 3 high, seen through it and through BC: its wall is cut at B's
// ceiling, and its floor, lower than B's, shows under its wall.  The rows
// of the middle column are where the projection puts them, at two sizes.
TEST_F(HeightsFrame, RowsOfEdgesFollowTheProjection)
{
    struct Size {
        int width;
        int height;
    };
    for (const Size size : {Size{800, 600}, Size{1280, 720}, Size{321, 200}}) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        close_scene(this);
        open_level(ROW_LEVEL, size.width, size.height,
                   {{0, fx::ftofix(1.5), FULL_LIGHT, 10, 11},
                    {fx::ftofix(0.25), fx::ftofix(1.25), FULL_LIGHT, 20, 21},
                    {0, fx::itofix(3), FULL_LIGHT, 30, 31}},
                   0);
        draw();
        const int h = size.height;
        const int horizon = h / 2;
        const double eye = 0.5;
        const auto row = [&](double z, double d) { return projected_row(horizon, h, z, eye, d); };
        // The middle column looks straight down the rooms; the portal AB is
        // in slot 0's texture (A's walls), BC in slot 1's.
        const int x = size.width / 2;
        const std::vector<std::pair<double, int>> want = {
            {0, 11},                                  // A's ceiling
            {row(1.5, 3), TEXTURE_COLOR + 0},         // above the window
            {row(1.25, 3), 21},                       // B's ceiling, beyond it
            {row(1.25, 7), TEXTURE_COLOR + 2},        // C's wall, cut at B's ceiling
            {row(0, 15), 30},                         // C's floor
            {row(0.25, 7), 20},                       // B's floor
            {row(0.25, 3), TEXTURE_COLOR + 0},        // below the window
            {row(0, 3), 10},                          // A's floor
        };
        EXPECT_TRUE(runs_are(edges(x), want, 2.0));
    }
}

}  // namespace
