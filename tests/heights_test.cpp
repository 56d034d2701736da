// heights_test.cpp: frames of a world of heights and light.  Where the
// rows of wall edges, ceilings and floors fall against the projection,
// windows with wall above and below, dark rooms drawn through the light
// table, light that fades with distance, no column left stale, the
// horizon moved up and down, and lines along walls that hold still.

#include <gtest/gtest.h>

#include <allegro.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "app.h"
#include "level.h"
#include "picture.h"
#include "render.h"
#include "scene.h"
#include "soak.h"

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
    // 2400 rows is more than the planes take: its ceilings and floors are
    // drawn down the columns.
    for (const Size size : {Size{800, 600}, Size{1280, 720}, Size{321, 200}, Size{960, 2400}}) {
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

// Rows of every grey from white down, 4 entries a grey: texels that tell
// their place in the texture apart.
int graded_texel(int slot, int x, int y)
{
    return 64 + (x * 7 + y * 3 + slot * 40) % 180;
}

// A dark room is its texels, and its ceiling and floor, dimmed through the
// light table: the frame of rooms at light 60 is, pixel for pixel, the
// light table's entry 60 of the frame of the same rooms at full light.
TEST_F(HeightsFrame, ADarkRoomIsItsTexelsDimmed)
{
    const fixed high = fx::ftofix(1.5);
    std::vector<std::vector<unsigned char>> frames;
    for (int light : {FULL_LIGHT, 60}) {
        close_scene(this);
        open_level(ROW_LEVEL, 800, 600,
                   {{0, high, light, 100, 180}, {0, high, light, 120, 160}, {0, high, light, 140, 150}}, 0,
                   graded_texel);
        draw();
        std::vector<unsigned char> pixels;
        for (int y = 0; y < 600; y++) {
            pixels.insert(pixels.end(), target->line[y], target->line[y] + 800);
        }
        frames.push_back(pixels);
    }
    int differ = 0;
    for (size_t i = 0; i < frames[0].size(); i++) {
        ASSERT_EQ(frames[1][i], frame_shading->light[60][frames[0][i]]) << "pixel " << i;
        differ += frames[1][i] != frames[0][i];
    }
    EXPECT_GT(differ, 400000);
    // Each dimmed entry is the grey nearest 60 / 255 of the entry's own.
    for (int c = 0; c < 256; c++) {
        const double want = (c / 4) * 60.0 / 255;
        EXPECT_LE(std::fabs(frame_shading->light[60][c] / 4 - want), 0.5 + 1e-9) << "entry " << c;
    }
}

// Light that fades: at a fade of 2 units, a surface d away is lit
// 2 / (2 + d) of its light.  Down the middle column, the floor darkens row
// by row toward the horizon, and the far wall, 15 away, is lit 2 / 17.
TEST_F(HeightsFrame, LightFadesWithDistance)
{
    open_level(ROW_LEVEL, 800, 600,
               {{0, DEFAULT_CEILING, FULL_LIGHT, 252, 248},
                {0, DEFAULT_CEILING, FULL_LIGHT, 252, 248},
                {0, DEFAULT_CEILING, FULL_LIGHT, 252, 248}},
               fx::itofix(2));
    draw();
    const int x = 400;
    int previous = 64;
    for (int y = 599; y > 300 + 600 / 15 / 2 + 2; y--) {
        const int grey = at(x, y) / 4;
        ASSERT_LE(grey, previous) << "row " << y;
        previous = grey;
    }
    // The nearest floor row is at depth 0.5 * 600 / 299.5, lit 2 / 3.
    EXPECT_NEAR(at(x, 599) / 4, 63 * 2.0 / (2 + 0.5 * 600 / 299.5), 1.0);
    EXPECT_LT(previous, 63 / 4);
    // The far wall, texture slot 2, at depth 15.
    const int wall = at(x, 300);
    const double lit = FULL_LIGHT * 2.0 / 17;
    EXPECT_NEAR(wall / 4, (TEXTURE_COLOR + 2) / 4 * lit / FULL_LIGHT, 1.0);
}

// Looking up and down moves the horizon and every row with it: the frame
// seen with a look is the level frame moved down or up by as many rows as
// the horizon moved, in the plain world and in a world of heights alike;
// the horizon moves half the view's height at most.  (The plain world's
// walls are in one colour here: there a strip cut at the view's edge
// starts its texture by the rows cut, as it always has.)
TEST_F(HeightsFrame, TheHorizonMovesTheWholePicture)
{
    for (const char *file : {"", "heights.toml"}) {
        SCOPED_TRACE(*file != 0 ? file : "the built-in level");
        close_scene(this);
        SceneSetup setup;
        setup.generated_textures = *file != 0;
        setup.level = file;
        ASSERT_TRUE(open_scene(this, setup));
        BITMAP *level_frame = create_bitmap_ex(8, 800, 600);
        ASSERT_NE(level_frame, nullptr);
        viewer.look = 0;
        render_view(level_frame, &viewer);
        for (int look : {LOOK_LIMIT, -LOOK_LIMIT, 40, -8, 3 * LOOK_LIMIT}) {
            draw(look);
            // Looking up lowers the horizon: more of what is above is seen.
            const int lower = view_horizon(&main_view, look) - view_horizon(&main_view, 0);
            EXPECT_LE(std::abs(lower), 300);
            EXPECT_EQ(lower, std::min(look, LOOK_LIMIT) * 300 / LOOK_LIMIT);
            for (int y = 0; y < 600; y++) {
                if (y - lower >= 0 && y - lower < 600) {
                    ASSERT_EQ(std::memcmp(target->line[y], level_frame->line[y - lower], 800), 0)
                        << "look " << look << " row " << y;
                }
            }
        }
        destroy_bitmap(level_frame);
    }
}

// Ceilings and floors gathered into planes and drawn row by row are the
// pixels they are drawn down the columns: on the level of heights from
// every sector, and on the grid with a floor and ceiling colour for each
// sector, where a view sees more surfaces than there are planes.
TEST_F(HeightsFrame, PlanesDrawWhatColumnsDraw)
{
    for (const char *file : {"heights.toml", "grid.toml"}) {
        SCOPED_TRACE(file);
        close_scene(this);
        SceneSetup setup;
        setup.generated_textures = true;
        setup.level = file;
        ASSERT_TRUE(open_scene(this, setup));
        if (frame_shading == nullptr) {
            for (int s = 0; s < level.sector_count; s++) {
                level.sectors[s].floor_color = 16 + s % 200;
                level.sectors[s].ceiling_color = 40 + s % 150;
                level.sectors[s].light = 255 - s % 7;
            }
            level.plain = 0;
            level.fade = fx::itofix(9);
            shade_level(&level, scene_palette);
        }
        ASSERT_NE(frame_shading, nullptr);
        BITMAP *by_columns = create_bitmap_ex(8, main_view.width, main_view.height);
        ASSERT_NE(by_columns, nullptr);
        ColumnBuffer no_planes = main_columns;
        no_planes.plane_top = nullptr;
        no_planes.plane_bottom = nullptr;
        int most_planes = 0;
        std::vector<Viewer> views;
        const int step = std::max(1, level.sector_count / 40);
        for (int s = 0; s < level.sector_count; s += step) {
            const soak::Point m = soak::middle_of(level.sectors[s]);
            for (int h = 0; h < 8; h++) {
                views.push_back({&level.sectors[s], fx::ftofix(m.x), fx::ftofix(m.y), h * 1024 + 37 * s,
                                 level.sectors[s].floor + EYE_HEIGHT, (h % 3 - 1) * 100});
            }
        }
        // From the start, and on the grid from the middle of its middle
        // room down its row, through 31 rooms and corridors.
        views.push_back({level.start_sector, level.start_x, level.start_y, level.start_angle,
                         level.start_sector->floor + EYE_HEIGHT, 0});
        if (level.sector_count > 16 * 32 + 16) {
            for (int look : {0, LOOK_LIMIT, -LOOK_LIMIT}) {
                views.push_back({&level.sectors[16 * 32 + 16], 0, 0, 2048, EYE_HEIGHT, look});
                views.push_back({&level.sectors[16 * 32 + 16], 0, 0, 2048 + 300, EYE_HEIGHT, look});
            }
        }
        for (const Viewer &v : views) {
            {
                render_view(target, &v);
                most_planes = std::max(most_planes, main_frame.plane_count);
                draw_view(&main_frame, &main_view, &no_planes, by_columns, &v, frame_shading);
                for (int row = 0; row < main_view.height; row++) {
                    ASSERT_EQ(std::memcmp(target->line[row], by_columns->line[row],
                                          static_cast<size_t>(main_view.width)),
                              0)
                        << "sector " << (v.sector - level.sectors) + 1 << " heading " << v.angle << " row " << row;
                }
            }
        }
        destroy_bitmap(by_columns);
        if (std::strcmp(file, "grid.toml") == 0) {
            EXPECT_EQ(most_planes, FLAT_PLANES);
        }
    }
}

// Every pixel of every frame is drawn: from the middle of each sector of
// the shipped level of heights, at eight headings, looking level, up and
// down, a frame drawn over two different colours comes out the same.
TEST_F(HeightsFrame, NoPixelIsLeftAsItWas)
{
    SceneSetup setup;
    setup.generated_textures = true;
    setup.level = "heights.toml";
    ASSERT_TRUE(open_scene(this, setup));
    ASSERT_NE(frame_shading, nullptr);
    BITMAP *other = create_bitmap_ex(8, main_view.width, main_view.height);
    ASSERT_NE(other, nullptr);
    int frames = 0;
    for (int s = 0; s < level.sector_count; s++) {
        Sector *sector = &level.sectors[s];
        const soak::Point m = soak::middle_of(*sector);
        for (int h = 0; h < 8; h++) {
            for (int look : {0, LOOK_LIMIT, -LOOK_LIMIT, LOOK_LIMIT / 3}) {
                viewer = {sector, fx::ftofix(m.x), fx::ftofix(m.y), h * ANGLE_STEPS / 8 + 100,
                          sector->floor + EYE_HEIGHT, look};
                clear_to_color(target, 0x55);
                render_view(target, &viewer);
                clear_to_color(other, 0xAA);
                render_view(other, &viewer);
                for (int row = 0; row < main_view.height; row++) {
                    ASSERT_EQ(std::memcmp(target->line[row], other->line[row], static_cast<size_t>(main_view.width)),
                              0)
                        << "sector " << s + 1 << " heading " << h << " look " << look << " row " << row;
                }
                frames++;
                if (look == 0 && h % 2 == 0) {
                    save_picture();
                }
            }
        }
    }
    destroy_bitmap(other);
    EXPECT_EQ(frames, level.sector_count * 32);
}

// Room A, 8 by 8, and beyond the middle of its east wall, through a portal
// 4 wide at x = 8, room B, whose floor is higher and ceiling lower than
// A's: the portal is drawn above and below its opening.  The walls of A
// along each line (south, east, north, west) have a texture of their own,
// the portal (p) another.
const char LINED_LEVEL[] = R"(
textures = { s = "brick.pcx", e = "brick.pcx", n = "brick.pcx", w = "brick.pcx", p = "brick.pcx", b = "brick.pcx" }
palette = "s"
vertices = [[0, 0], [8, 0], [8, 2], [8, 6], [8, 8], [0, 8], [12, 2], [12, 6]]
start = { sector = 1, x = 2, y = 4, heading = 90 }

[[sector]]
walls = [[1, 2, "s"], [2, 3, "e"], [3, 4, "p", 2], [4, 5, "e"], [5, 6, "n"], [6, 1, "w"]]

[[sector]]
walls = [[3, 7, "b"], [7, 8, "b"], [8, 4, "b"], [4, 3, "p", 1]]
)";

// Every texture one colour but for a line a texel high: row MORTAR_ROW up
// each of A's walls, 1/4 to 17/64 above the floor; and on the portal, row
// LOW_ROW below the opening and HIGH_ROW above it.  Each line has a colour
// of its own.
constexpr int PORTAL_SLOT = 4;
constexpr int MORTAR_ROW = 16;
constexpr int LOW_ROW = 4;
constexpr int HIGH_ROW = 60;
constexpr int WALL_COLOR = 20;     // + the slot
constexpr int MORTAR_COLOR = 100;  // + the slot
constexpr int LOW_COLOR = 110;
constexpr int HIGH_COLOR = 111;
int lined_texel(int slot, int x, int)
{
    // x is the texel's row up the wall.
    if (slot == PORTAL_SLOT && (x == LOW_ROW || x == HIGH_ROW)) {
        return x == LOW_ROW ? LOW_COLOR : HIGH_COLOR;
    }
    if (slot < PORTAL_SLOT && x == MORTAR_ROW) {
        return MORTAR_COLOR + slot;
    }
    return WALL_COLOR + slot;
}

// Along a run of neighbouring columns, a row of each that should follow a
// straight line in the world.
struct RowTrack {
    std::string what;
    int last = -1;   // the row in the column before, -1 for none
    int sense = 0;   // the way it last moved, -1 or 1; 0 not yet
    int seen = 0;    // neighbouring columns compared
};

// The track's row in column x, or none (-1), which ends the run: it moves
// by a pixel at most from the column before, and never back the way it
// came.
::testing::AssertionResult follow(RowTrack *track, int x, int row)
{
    if (row < 0 || track->last < 0) {
        track->last = row;
        track->sense = 0;
        return ::testing::AssertionSuccess();
    }
    track->seen++;
    const int moved = row - track->last;
    track->last = row;
    if (std::abs(moved) > 1) {
        return ::testing::AssertionFailure() << track->what << " moves by " << moved << " rows at column " << x
                                             << ", to row " << row;
    }
    if (moved != 0 && moved == -track->sense) {
        return ::testing::AssertionFailure() << track->what << " turns back at column " << x << ", to row " << row;
    }
    if (moved != 0) {
        track->sense = moved;
    }
    return ::testing::AssertionSuccess();
}

// A horizontal line on a wall is drawn where the projection puts it:
// seen from points near and far across room A, at headings that see its
// walls and the portal at a slant, every mortar line, the lines on the
// portal above and below its opening, and the opening's top and bottom
// edges, column by column, move by a pixel at most and never turn back,
// at 800 x 600 and at 1920 x 1080.  (The views keep every wall far enough
// that the lines slope by less than a pixel a column.)
TEST_F(HeightsFrame, LinesAlongAWallHoldStill)
{
    struct Pose {
        double x;
        double y;
        int angle;
    };
    const Pose poses[] = {
        {2, 4, 2048 + 600},     {2, 4, 2048 - 700},  {4, 7.4, 2048 - 300}, {7.2, 4, 2048 + 1000},
        {6.5, 3, 1024},         {1, 1, 1024},        {3, 7.6, 2048 - 900}, {1.5, 2.5, 2048 + 150},
        {5.5, 5.5, 2048 - 130}, {6.8, 1.2, 1500},    {5, 3, 6144 + 400},   {6, 6.5, 6144 - 600},
        {0.7, 4, 6144 + 1100},
    };
    struct Size {
        int width;
        int height;
    };
    // What is followed: the top and bottom row of the line on each of A's
    // walls, then of the portal's line above its opening, its top and
    // bottom edges, and its line below.
    const int mortar_colors[] = {MORTAR_COLOR, MORTAR_COLOR + 1, MORTAR_COLOR + 2, MORTAR_COLOR + 3};
    std::vector<std::string> followed;
    for (int color : mortar_colors) {
        followed.push_back("the top of the line in colour " + std::to_string(color));
        followed.push_back("the bottom of the line in colour " + std::to_string(color));
    }
    for (const char *what : {"the top of the portal's line above the opening",
                             "the bottom of the portal's line above the opening", "the opening's top edge",
                             "the opening's bottom edge", "the top of the portal's line below the opening",
                             "the bottom of the portal's line below the opening"}) {
        followed.push_back(what);
    }
    for (const Size size : {Size{800, 600}, Size{1920, 1080}}) {
        close_scene(this);
        open_level(LINED_LEVEL, size.width, size.height,
                   {{0, DEFAULT_CEILING, FULL_LIGHT, 10, 11},
                    {fx::ftofix(0.125), fx::ftofix(0.875), FULL_LIGHT, 12, 13}},
                   0, lined_texel);
        std::vector<int> seen(followed.size());
        for (const Pose &pose : poses) {
            SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height) + " from (" +
                         std::to_string(pose.x) + ", " + std::to_string(pose.y) + ") heading " +
                         std::to_string(pose.angle));
            viewer.sector = start;
            viewer.x = fx::ftofix(pose.x);
            viewer.y = fx::ftofix(pose.y);
            viewer.angle = pose.angle;
            draw();
            std::vector<RowTrack> tracks;
            for (const std::string &what : followed) {
                tracks.push_back({what});
            }
            for (int x = 0; x < size.width; x++) {
                // Each line's rows in the column, first and last, and the
                // column's runs of the portal's colours.
                std::vector<int> first(256, -1);
                std::vector<int> last(256, -1);
                std::vector<std::pair<int, int>> portal_runs;
                for (int y = 0; y < size.height; y++) {
                    const int color = at(x, y);
                    if (first[color] < 0) {
                        first[color] = y;
                    } else if (color >= MORTAR_COLOR) {
                        ASSERT_EQ(last[color], y - 1) << "the rows of colour " << color << " in column " << x
                                                      << " are not one run";
                    }
                    last[color] = y;
                    const bool portal = color == WALL_COLOR + PORTAL_SLOT || color == LOW_COLOR || color == HIGH_COLOR;
                    if (portal && !portal_runs.empty() && portal_runs.back().second == y - 1) {
                        portal_runs.back().second = y;
                    } else if (portal) {
                        portal_runs.push_back({y, y});
                    }
                }
                for (size_t i = 0; i < std::size(mortar_colors); i++) {
                    ASSERT_TRUE(follow(&tracks[2 * i], x, first[mortar_colors[i]]));
                    ASSERT_TRUE(follow(&tracks[2 * i + 1], x, last[mortar_colors[i]]));
                }
                ASSERT_LE(portal_runs.size(), 2u) << "column " << x;
                const bool opening = portal_runs.size() == 2;
                const int lines[] = {first[HIGH_COLOR], last[HIGH_COLOR], opening ? portal_runs[0].second + 1 : -1,
                                     opening ? portal_runs[1].first : -1, first[LOW_COLOR], last[LOW_COLOR]};
                for (size_t i = 0; i < std::size(lines); i++) {
                    ASSERT_TRUE(follow(&tracks[2 * std::size(mortar_colors) + i], x, lines[i]));
                }
            }
            for (size_t i = 0; i < tracks.size(); i++) {
                seen[i] += tracks[i].seen;
            }
        }
        // Every line and edge was followed over many columns.
        for (size_t i = 0; i < seen.size(); i++) {
            EXPECT_GT(seen[i], size.width) << followed[i];
        }
    }
}

}  // namespace
