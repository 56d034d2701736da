// Levels from files, drawn and walked: six-rooms.toml and the built-in
// level compiled from it, the traversal's depth bound, the walk round the ring, a level at
// the coordinate bound, and random walks on every shipped level.

#include <gtest/gtest.h>

#include <allegro.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "app.h"
#include "demo.h"
#include "level.h"
#include "move.h"
#include "render.h"
#include "scene.h"
#include "soak.h"

namespace {

using namespace soak;

// The random walks are lighter under the sanitizers, which slow every
// frame tenfold.
#ifdef PORTALWALK_SANITIZE
constexpr int LEVEL_SOAK_FRAMES = 1500;
constexpr unsigned READ_BACK_SHARE = 10;  // of the walks whose points are read back as starts
#else
constexpr int LEVEL_SOAK_FRAMES = 6000;
constexpr unsigned READ_BACK_SHARE = 1;
#endif

// A scene (scene.h) of 800 x 600 with a target of its own and a
// patterned texture in every slot; each test loads its level.
class LevelScene : public Scene {
protected:
    void SetUp() override
    {
        SceneSetup setup;
        setup.texel = patterned_texel;
        setup.extra_target = true;
        open(setup);
    }

    int number_of(const Sector *s) const { return static_cast<int>(s - level.sectors) + 1; }
};


// ---------------------------------------------------------------------------
// six-rooms.toml is the built-in level.
// ---------------------------------------------------------------------------

bool same_wall(const Wall &a, const Wall &b)
{
    return a.x == b.x && a.y == b.y && a.ux == b.ux && a.uy == b.uy && a.angle == b.angle && a.length == b.length &&
           a.is_portal == b.is_portal && a.texture == b.texture;
}

bool same_picture(BITMAP *a, BITMAP *b)
{
    for (int y = 0; y < a->h; y++) {
        if (std::memcmp(a->line[y], b->line[y], static_cast<size_t>(a->w)) != 0) {
            return false;
        }
    }
    return true;
}

// The program holds the file's bytes, and reads them into the same
// records as the file: wall for wall (textures included, the two drawing
// from the same slots), its textures in the same order, its colours, start
// and checksum; only its name and its mark as built in differ.
TEST_F(LevelScene, SixRoomsIsTheBuiltInLevelRecordForRecord)
{
    const std::string path = level_path("six-rooms.toml");
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), BUILTIN_LEVEL_SIZE);
    EXPECT_EQ(std::memcmp(bytes.data(), BUILTIN_LEVEL_TEXT, bytes.size()), 0);

    load(path);
    const Level &builtin = built_in_level();
    ASSERT_EQ(level.sector_count, builtin.sector_count);
    ASSERT_EQ(level.wall_count, builtin.wall_count);
    for (int s = 0; s < level.sector_count; s++) {
        const Sector &mine = level.sectors[s];
        const Sector &own = builtin.sectors[s];
        ASSERT_EQ(mine.count, own.count) << "S" << s + 1;
        for (int w = 0; w < mine.count; w++) {
            const Wall &a = mine.walls[w];
            const Wall &b = own.walls[w];
            EXPECT_TRUE(same_wall(a, b)) << "S" << s + 1 << " wall " << w;
            const int na = a.neighbour != nullptr ? static_cast<int>(a.neighbour - level.sectors) : -1;
            const int nb = b.neighbour != nullptr ? static_cast<int>(b.neighbour - builtin.sectors) : -1;
            EXPECT_EQ(na, nb) << "S" << s + 1 << " wall " << w;
        }
    }
    EXPECT_EQ(level.start_sector - level.sectors, builtin.start_sector - builtin.sectors);
    EXPECT_EQ(level.start_sector - level.sectors, 0);
    EXPECT_EQ(level.start_x, 0);
    EXPECT_EQ(level.start_y, 0);
    EXPECT_EQ(level.start_angle, 0);
    EXPECT_EQ(level.ceiling_color, CEILING_COLOR);
    EXPECT_EQ(level.floor_color, FLOOR_COLOR);
    EXPECT_EQ(builtin.ceiling_color, CEILING_COLOR);
    EXPECT_EQ(builtin.floor_color, FLOOR_COLOR);
    ASSERT_EQ(level.texture_count, builtin.texture_count);
    for (int t = 0; t < level.texture_count; t++) {
        EXPECT_STREQ(level.texture_files[t], builtin.texture_files[t]) << "texture " << t;
    }
    EXPECT_EQ(level.palette_texture, builtin.palette_texture);
    EXPECT_STREQ(level.texture_files[level.palette_texture], "brickd.pcx");

    EXPECT_EQ(level.checksum, builtin.checksum);
    EXPECT_EQ(level.checksum, level_checksum(bytes.data(), bytes.size()));
    EXPECT_EQ(level.built_in, 0);
    EXPECT_EQ(builtin.built_in, 1);
    EXPECT_STREQ(level.name, path.c_str());
}

// The first frame is the same pixel for pixel, and so is every frame of a
// random walk driven by the same keys through both.
TEST_F(LevelScene, SixRoomsIsTheBuiltInLevelFrameForFrame)
{
    load(level_path("six-rooms.toml"));
    const Level &builtin_level = built_in_level();
    BITMAP *builtin = create_bitmap_ex(8, 800, 600);

    struct Walker {
        Sector *sector;
        fixed x, y;
        int angle;
    };
    // One frame's key handling for one of the two viewers.
    const auto step = [](Walker *w, const char *held) {
        viewer.sector = w->sector;
        viewer.x = w->x;
        viewer.y = w->y;
        viewer.angle = w->angle;
        apply_keys(held);
        *w = {viewer.sector, viewer.x, viewer.y, viewer.angle};
    };
    start_level(&level, 1000);
    Walker file = {viewer.sector, viewer.x, viewer.y, viewer.angle};
    start_level(&builtin_level, 1000);
    Walker own = {viewer.sector, viewer.x, viewer.y, viewer.angle};

    KeyStream keys(7);
    for (int f = 0; f < 1500; f++) {
        if (f % 25 == 0) {
            render_view(target, file.sector, file.angle, file.x, file.y);
            render_view(builtin, own.sector, own.angle, own.x, own.y);
            ASSERT_TRUE(same_picture(target, builtin)) << "frame " << f;
        }
        const char *held = keys.next();
        step(&file, held);
        step(&own, held);
        ASSERT_EQ(file.x, own.x) << "frame " << f;
        ASSERT_EQ(file.y, own.y) << "frame " << f;
        ASSERT_EQ(file.sector - level.sectors, own.sector - builtin_level.sectors) << "frame " << f;
    }
    destroy_bitmap(builtin);
}

// ---------------------------------------------------------------------------
// The traversal's depth.
// ---------------------------------------------------------------------------

// Two rooms on the same square, each one's east wall a portal to the
// other: no level may be made so, but the traversal must end all the same.
// Every path of sectors seen through the portals is cut at MAX_SECTORS.
TEST_F(LevelScene, TraversalEndsWhenPortalsLeadOnForever)
{
    const Vertex corners[4] = {{0, 0}, {fx::itofix(4), 0}, {fx::itofix(4), fx::itofix(4)}, {0, fx::itofix(4)}};
    Wall walls[2][4];
    Sector rooms[2] = {{walls[0], 4}, {walls[1], 4}};
    for (int r = 0; r < 2; r++) {
        for (int w = 0; w < 4; w++) {
            make_wall(&walls[r][w], &texture_slots[0], &corners[w], &corners[(w + 1) % 4],
                      w == 1 ? &rooms[1 - r] : nullptr);
        }
        sort_walls(&rooms[r]);
    }
    // Looking east from the middle: the east wall is a portal every time.
    draw_walls(target, &rooms[0], 2048, fx::itofix(2), fx::itofix(2));
    EXPECT_EQ(main_frame.sectors_drawn, MAX_SECTORS);
}

// On a level whose portals form a cycle, views all round the ring enter
// no sector more than twice (once by each way round the pillar).
TEST_F(LevelScene, TraversalOfTheRingEndsEveryWhere)
{
    load(level_path("ring.toml"));
    int most = 0;
    for (int s = 0; s < level.sector_count; s++) {
        const Sector &sector = level.sectors[s];
        const Point middle = middle_of(sector);
        for (int angle = 0; angle < ANGLE_STEPS; angle += 64) {
            draw_walls(target, &sector, angle, fx::ftofix(middle.x), fx::ftofix(middle.y));
            most = std::max(most, main_frame.sectors_drawn);
            ASSERT_LE(gaps_now().widest, 2) << "sector " << s + 1 << " heading " << angle;
        }
    }
    EXPECT_LE(most, 2 * level.sector_count);
    EXPECT_GE(most, 6);  // round the pillar both ways
}

// ---------------------------------------------------------------------------
// The walk round the ring.
// ---------------------------------------------------------------------------

// From the middle of S facing +x: six units on into SE, turn to +y, twelve
// up through E into NE, turn to -x, twelve along through N into NW, turn
// to -y, twelve down through W into SW, turn to +x and six on into S again.
// Each turn is 64 frames of RIGHT, a quarter turn; each unit 8 frames.
TEST_F(LevelScene, WalkAllTheWayRoundTheRing)
{
    load(level_path("ring.toml"));
    ASSERT_EQ(viewer.angle, 2048);
    const std::vector<Hold> script = {
        {48, {KEY_UP}}, {64, {KEY_RIGHT}}, {96, {KEY_UP}}, {64, {KEY_RIGHT}}, {96, {KEY_UP}},
        {64, {KEY_RIGHT}}, {96, {KEY_UP}}, {64, {KEY_RIGHT}}, {48, {KEY_UP}},
    };
    std::vector<int> visited;
    for (const Sector *s : walk(script)) {
        visited.push_back(number_of(s));
    }
    // S, SE, E, NE, N, NW, W, SW and S again.
    EXPECT_EQ(visited, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 1}));
    EXPECT_EQ(viewer.angle, 2048);
    EXPECT_NEAR(viewer.x / 65536.0, 0.0, 0.05);
    EXPECT_NEAR(viewer.y / 65536.0, -6.0, 0.05);
}

// ---------------------------------------------------------------------------
// Where the viewer stands, as a level's start.
// ---------------------------------------------------------------------------

// A shipped level's text.
std::string text_of(const char *file)
{
    std::ifstream in(level_path(file));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The position line (key I) pasted over the start line of a level's
// text, read back: the level in play, the viewer's sector, point and
// heading, or the refusal.
::testing::AssertionResult reads_back_as_start(const std::string &text)
{
    char position[160];
    format_position(position, sizeof position);
    const size_t at = text.find("\nstart =") + 1;
    if (at == 0) {
        return ::testing::AssertionFailure() << "the level has no start line";
    }
    const std::string pasted = text.substr(0, at) + position + text.substr(text.find('\n', at));
    Level read = {};
    char error[512] = "";
    if (!load_level_text("pasted", pasted.data(), pasted.size(), texture_slots, &read, error, sizeof error)) {
        return ::testing::AssertionFailure() << position << " is refused: " << error;
    }
    const long sector = read.start_sector - read.sectors;
    const bool same = sector == viewer.sector - walked_sectors && read.start_x == viewer.x &&
                      read.start_y == viewer.y && read.start_angle == viewer.angle;
    const fixed x = read.start_x;
    const fixed y = read.start_y;
    const int angle = read.start_angle;
    free_level(&read);
    if (!same) {
        return ::testing::AssertionFailure() << position << " reads back as sector " << sector + 1 << " (" << x
                                             << ", " << y << ") heading " << angle << ", the viewer stands in sector "
                                             << viewer.sector - walked_sectors + 1 << " (" << viewer.x << ", "
                                             << viewer.y << ") heading " << viewer.angle;
    }
    return ::testing::AssertionSuccess();
}

// Where the viewer stands, written as a level's start and read back, is
// the same point, heading and sector: a spot found walking can be copied
// into a level file.  Out of the ring's start room; and on the built-in
// level 13 frames turning right and 100 on, into the start room's corner
// at (-4, 4), to a point 0.300001 from the slanted wall from there to
// (-5, 2): the start check measured it 0.29999 off, along the wall's
// direction cut to 16.16, and refused it.
TEST_F(LevelScene, PositionReadsBackAsTheSameStart)
{
    const struct {
        const char *file;  // whose text the line is pasted into; "" walks the built-in level, six-rooms.toml
        std::vector<Hold> script;
    } cases[] = {
        {"ring.toml",
         {{48, {KEY_UP}}, {37, {KEY_RIGHT}}, {61, {KEY_UP}}, {5, {KEY_ALT, KEY_LEFT}}, {11, {KEY_LSHIFT, KEY_LEFT}}}},
        {"", {{13, {KEY_RIGHT}}, {100, {KEY_UP}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        load(c.file);
        walk(c.script);
        ASSERT_TRUE(reads_back_as_start(text_of(*c.file != '\0' ? c.file : "six-rooms.toml")));
    }
}

// far-room.walk stands on the line of the portal x = -5 from the
// built-in level's start room into the hall at its 72nd frame: the point
// lies on the line of its sector, not past it, and is a start.
TEST_F(LevelScene, APointOnAPortalLineIsAStart)
{
    load("");
    Demo demo;
    char error[512] = "";
    ASSERT_TRUE(demo_read((std::string(WALK_DIR) + "/far-room.walk").c_str(), &demo, error, sizeof error)) << error;
    DemoPlayer player;
    demo_start(&player, &demo);
    Command cmd;
    for (int f = 0; f < 72 && demo_next(&player, &cmd); f++) {
        apply_command(&viewer, &cmd);
    }
    demo_free(&demo);
    EXPECT_EQ(viewer.x, fx::itofix(-5));
    EXPECT_TRUE(reads_back_as_start(text_of("six-rooms.toml")));
}

// Random walks on every shipped level, from its start: where each stands
// every WALK_SAMPLE frames, written as the start and read back, is taken
// as the same point.  Of the 5,640 points here the start check once
// refused 58: 0.29999 or 0.2999 from a wall they slid along, or
// "outside" on a portal's line.
TEST_F(LevelScene, WhereRandomWalksStandAreStarts)
{
    constexpr int WALK_FRAMES = 600;
    constexpr int WALK_SAMPLE = 30;
    const struct {
        const char *file;
        unsigned walks;
    } levels[] = {{"six-rooms.toml", 60}, {"two-rooms.toml", 40}, {"ring.toml", 60},
                  {"doorways.toml", 60},  {"heights.toml", 60},   {"grid.toml", 2}};
    for (const auto &l : levels) {
        ASSERT_TRUE(load(l.file));
        const std::string text = text_of(l.file);
        int away = 0;  // points out of the start's sector
        for (unsigned seed = 1; seed <= std::max(l.walks / READ_BACK_SHARE, 1u); seed++) {
            start_level(&level, 0);
            KeyStream keys(seed);
            for (int f = 1; f <= WALK_FRAMES; f++) {
                apply_keys(keys.next());
                if (f % WALK_SAMPLE == 0) {
                    ASSERT_TRUE(reads_back_as_start(text)) << l.file << ", walk " << seed << ", frame " << f;
                    away += viewer.sector != level.start_sector ? 1 : 0;
                }
            }
        }
        EXPECT_GT(away, 0) << l.file << ": the walks go places";
    }
}

// ---------------------------------------------------------------------------
// A level at the coordinate bound (soak.h).
// ---------------------------------------------------------------------------

// Heights as the renderer projects them, against the geometry: a wall at
// depth z stands main_view.height / z pixels high.
TEST_F(LevelScene, LevelAtTheBoundDrawsTrueHeights)
{
    load(write_level("bound.toml", AT_THE_BOUND));
    struct View {
        fixed x, y;
        int angle;
        double depth;  // of the wall straight ahead
    } views[] = {
        {fx::itofix(-8191), 0, 2048, 16383.0},  // across both halves to the far wall
        {fx::itofix(-8191), 0, 6144, 1.0},      // the near wall
        {fx::itofix(8191), fx::itofix(-8191), 0, 16383.0},
        {fx::itofix(-8191), fx::itofix(8191), 4096, 16383.0},
    };
    for (const View &v : views) {
        SCOPED_TRACE(v.depth);
        Sector *sector = v.x < 0 ? &level.sectors[0] : &level.sectors[1];
        render_view(target, sector, v.angle, v.x, v.y);
        ASSERT_LE(gaps_now().widest, 2);  // corner seams
        const double height = piece_at(400).height / 65536.0;
        EXPECT_NEAR(height, 600.0 / v.depth, 600.0 / v.depth * 0.01);
        // Heights fall off smoothly across the view: no column saturated.
        for (int c = 0; c < 800; c++) {
            if (!closed_at(c)) {
                continue;  // a seam
            }
            ASSERT_GT(piece_at(c).height, 0) << "column " << c;
            ASSERT_LT(piece_at(c).height, fx::itofix(1000)) << "column " << c;
        }
    }
    // Into the corner at (-8192, 8192): held off both walls, never past them.
    viewer.sector = &level.sectors[0];
    viewer.x = fx::itofix(-8185);
    viewer.y = fx::itofix(8185);
    viewer.angle = ANGLE_STEPS - 1024;  // toward (-1, 1)
    for (int f = 0; f < 200; f++) {
        press({KEY_LSHIFT, KEY_UP});
    }
    ASSERT_EQ(number_of(viewer.sector), 1);
    for (int w = 0; w < viewer.sector->count; w++) {
        const Wall &wall = viewer.sector->walls[w];
        if (wall.is_portal == 0) {
            EXPECT_LE(side_of(wall, viewer.x, viewer.y), -0.29);
        }
    }
    EXPECT_NEAR(viewer.x / 65536.0, -8191.7, 0.01);
    EXPECT_NEAR(viewer.y / 65536.0, 8191.7, 0.01);
}

// ---------------------------------------------------------------------------
// Random walks on every shipped level.
// ---------------------------------------------------------------------------

struct SoakCase {
    const char *file;
    unsigned seed;
};

void PrintTo(const SoakCase &c, std::ostream *os)
{
    *os << c.file << " seed " << c.seed;
}

class LevelSoak : public LevelScene, public ::testing::WithParamInterface<SoakCase> {};

// Every frame: the point is never beyond a solid wall line of its sector
// (but before a doorway in its line) and at most a little past one of its
// portal lines; the frame is filled but for seams of one or two columns
// where walls join.
TEST_P(LevelSoak, RandomKeysKeepTheViewerInsideAndTheFrameFilled)
{
    load(level_path(GetParam().file));
    KeyStream keys(GetParam().seed);
    std::vector<int> frames_in(static_cast<size_t>(level.sector_count));
    int widest_seam = 0;
    int most_sectors = 0;
    // Columns that show a slot of an earlier frame.
    const int stale_color = 5;  // in no patterned texture, nor the fills
    BITMAP *stale_image = create_bitmap_ex(8, 64, 64);
    ASSERT_NE(stale_image, nullptr);
    clear_to_color(stale_image, stale_color);
    int stale_columns = 0;
    for (int f = 0; f < LEVEL_SOAK_FRAMES; f++) {
        apply_keys(keys.next());
        frames_in[static_cast<size_t>(number_of(viewer.sector) - 1)]++;
        for (int i = 0; i < viewer.sector->count; i++) {
            const Wall &w = viewer.sector->walls[i];
            const double side = side_of(w, viewer.x, viewer.y);
            if (w.is_portal != 0) {
                ASSERT_LE(side, PORTAL_OVERSHOOT) << "frame " << f << ": past a portal of sector "
                                                  << number_of(viewer.sector);
            } else {
                ASSERT_LE(side, allowed_past(*viewer.sector, w, viewer.x, viewer.y))
                    << "frame " << f << ": (" << viewer.x << ", " << viewer.y << ") beyond a solid wall of sector "
                    << number_of(viewer.sector);
            }
        }
        stale_pieces(&stale_image);
        render_view(target, viewer.sector, viewer.angle, viewer.x, viewer.y);
        const Gaps g = gaps_now();
        for (int c = 0; c < main_view.width; c++) {
            stale_columns += target->line[main_view.height / 2][c] == stale_color ? 1 : 0;
        }
        widest_seam = std::max(widest_seam, g.widest);
        most_sectors = std::max(most_sectors, static_cast<int>(main_frame.sectors_drawn));
        ASSERT_LE(g.widest, 2) << "frame " << f << ": (" << viewer.x << ", " << viewer.y << ") heading "
                               << viewer.angle << " in sector " << number_of(viewer.sector) << ", " << g.columns
                               << " columns unfilled";
    }
    destroy_bitmap(stale_image);
    EXPECT_EQ(stale_columns, 0) << "columns drawn from a slot of an earlier frame";
    const int visited = static_cast<int>(std::count_if(frames_in.begin(), frames_in.end(), [](int n) { return n > 0; }));
    std::printf("%s seed %u: %d frames in %d sectors, widest seam %d, most sectors entered %d\n", GetParam().file,
                GetParam().seed, LEVEL_SOAK_FRAMES, visited, widest_seam, most_sectors);
    EXPECT_GE(visited, std::min(3, static_cast<int>(level.sector_count)));  // the walk goes places
}

INSTANTIATE_TEST_SUITE_P(Shipped, LevelSoak,
                         ::testing::Values(SoakCase{"six-rooms.toml", 4}, SoakCase{"two-rooms.toml", 15},
                                           SoakCase{"ring.toml", 12},
                                           SoakCase{"ring.toml", 13}, SoakCase{"grid.toml", 14},
                                           SoakCase{"doorways.toml", 16}, SoakCase{"heights.toml", 17}),
                         [](const ::testing::TestParamInfo<SoakCase> &p) {
                             std::string name = p.param.file;
                             name = name.substr(0, name.find('.'));
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name + "_" + std::to_string(p.param.seed);
                         });

}  // namespace
