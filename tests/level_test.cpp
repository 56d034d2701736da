// Level files: the shipped levels load; each broken rule is refused with
// its one-line message; text the TOML library cannot be trusted with is
// refused before it is parsed; names are shown escaped; six-rooms.toml is
// the built-in level record for record and pixel for pixel; a level at the
// coordinate bound still draws and walks.

#include <gtest/gtest.h>

#include <allegro.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app.h"
#include "bounds.h"
#include "files.h"
#include "level.h"
#include "move.h"
#include "render.h"
#include "soak.h"

namespace {

using soak::level_path;

std::string temp_folder()
{
    static std::string folder;
    if (folder.empty()) {
        char name[] = "/tmp/pw_level_XXXXXX";
        folder = mkdtemp(name);
    }
    return folder;
}

std::string write_temp(const std::string &name, const std::string &text)
{
    const std::string path = temp_folder() + "/" + name;
    std::ofstream(path, std::ios::trunc) << text;
    return path;
}

BITMAP *slots[LEVEL_MAX_TEXTURES];

// Reads the level at `path`: it must load when `refusal` is empty, and
// otherwise be refused with exactly that message.
void expect_read(const std::string &path, const std::string &refusal)
{
    Level level = {};
    char error[512] = "";
    const bool loaded = load_level(path.c_str(), slots, &level, error, sizeof error);
    if (refusal.empty()) {
        EXPECT_TRUE(loaded) << error;
        free_level(&level);
    } else {
        EXPECT_FALSE(loaded);
        EXPECT_EQ(std::string(error), refusal);
    }
}

// ---------------------------------------------------------------------------
// The shipped levels.
// ---------------------------------------------------------------------------

struct Shipped {
    const char *file;
    int sectors;
    int walls;
    int portals;
    int textures;
    int plain;
};

TEST(Levels, ShippedLevelsLoad)
{
    const Shipped shipped[] = {
        {"six-rooms.toml", 6, 27, 10, 3, 1},
        {"ring.toml", 8, 32, 16, 3, 1},
        {"two-rooms.toml", 2, 8, 2, 2, 1},  // the README's example
        {"doorways.toml", 5, 32, 8, 3, 1},   // rooms joined by doorways in their walls
        // 32 x 32 rooms of 8 walls; 2 x 32 x 31 corridors of 4.
        {"grid.toml", 1024 + 1984, 1024 * 8 + 1984 * 4, 1984 * 4, 3, 1},
        // Heights, light and fading; HeightsShowsEveryFeature says which.
        {"heights.toml", 13, 71, 28, 3, 0},
    };
    for (const Shipped &s : shipped) {
        SCOPED_TRACE(s.file);
        Level level;
        char error[512] = "";
        ASSERT_TRUE(load_level(level_path(s.file).c_str(), slots, &level, error, sizeof error)) << error;
        EXPECT_EQ(level.sector_count, s.sectors);
        EXPECT_EQ(level.wall_count, s.walls);
        EXPECT_EQ(level.texture_count, s.textures);
        // A plain level's sectors are all the plain world's, with the
        // level's colours, and nothing fades.
        EXPECT_EQ(level.plain, s.plain);
        int portals = 0;
        for (int i = 0; i < level.sector_count; i++) {
            const Sector &sector = level.sectors[i];
            ASSERT_GE(sector.count, 3);
            if (s.plain != 0) {
                EXPECT_EQ(sector.floor, 0);
                EXPECT_EQ(sector.ceiling, 0x10000);
                EXPECT_EQ(sector.light, FULL_LIGHT);
                EXPECT_EQ(sector.floor_color, level.floor_color);
                EXPECT_EQ(sector.ceiling_color, level.ceiling_color);
            }
            // Portals lead each sector's walls, and each leads to another.
            bool solid_seen = false;
            for (int w = 0; w < sector.count; w++) {
                const Wall &wall = sector.walls[w];
                if (wall.is_portal != 0) {
                    EXPECT_FALSE(solid_seen);
                    EXPECT_NE(wall.neighbour, &sector);
                    EXPECT_TRUE(wall.neighbour >= level.sectors && wall.neighbour < level.sectors + level.sector_count);
                    portals++;
                } else {
                    solid_seen = true;
                }
                EXPECT_TRUE(wall.texture >= slots && wall.texture < slots + level.texture_count);
            }
        }
        EXPECT_EQ(portals, s.portals);
        if (s.plain != 0) {
            EXPECT_EQ(level.fade, 0);
        }
        EXPECT_TRUE(level.start_sector >= level.sectors && level.start_sector < level.sectors + level.sector_count);
        free_level(&level);
        EXPECT_EQ(level.sectors, nullptr);
        EXPECT_EQ(level.walls, nullptr);
    }
}

// levels/heights.toml shows what heights, light and fading do, each in a
// sector of its own, found from the records as movement will judge them:
// a portal can be walked through when the floor beyond is at most a step
// up and the opening (the lower ceiling less the higher floor) lets the
// viewer through.
const Wall *portal_between(const Level &level, int from, int to)
{
    const Sector &s = level.sectors[from - 1];
    for (int w = 0; w < s.count; w++) {
        if (s.walls[w].neighbour == &level.sectors[to - 1]) {
            return &s.walls[w];
        }
    }
    return nullptr;
}

fixed opening(const Sector &a, const Sector &b)
{
    return std::min(a.ceiling, b.ceiling) - std::max(a.floor, b.floor);
}

bool walkable(const Sector &from, const Sector &to)
{
    return to.floor - from.floor <= STEP_HEIGHT && opening(from, to) >= VIEWER_HEIGHT;
}

// The sectors reached by walking from sector `from`, 1 where reached.
std::vector<int> reached_from(const Level &level, int from)
{
    std::vector<int> reached(static_cast<size_t>(level.sector_count), 0);
    std::vector<const Sector *> next{&level.sectors[from - 1]};
    reached[static_cast<size_t>(from - 1)] = 1;
    while (!next.empty()) {
        const Sector *s = next.back();
        next.pop_back();
        for (int w = 0; w < s->count; w++) {
            const Sector *n = s->walls[w].neighbour;
            if (n != nullptr && reached[static_cast<size_t>(n - level.sectors)] == 0 && walkable(*s, *n)) {
                reached[static_cast<size_t>(n - level.sectors)] = 1;
                next.push_back(n);
            }
        }
    }
    return reached;
}

TEST(Levels, HeightsShowsEveryFeature)
{
    Level level = {};
    char error[512] = "";
    ASSERT_TRUE(load_level(level_path("heights.toml").c_str(), slots, &level, error, sizeof error)) << error;
    ASSERT_EQ(level.sector_count, 13);
    const auto sector = [&](int n) -> const Sector & { return level.sectors[n - 1]; };
    enum { START = 1, STEP_1 = 2, GALLERY = 6, HALL = 7, WAY_TO_HALL = 8, WINDOW = 9, DARK = 10, DOOR = 11,
           LOW = 12, CORRIDOR = 13 };

    // The start: a plain room, facing along +y at the stair's foot.
    const Sector &start = sector(START);
    EXPECT_EQ(level.start_sector, &start);
    EXPECT_EQ(start.floor, 0);
    EXPECT_EQ(start.ceiling, 0x10000);
    EXPECT_EQ(start.light, FULL_LIGHT);
    EXPECT_EQ(start.floor_color, level.floor_color);
    EXPECT_EQ(start.ceiling_color, level.ceiling_color);
    EXPECT_EQ(level.start_angle, 0);
    const Wall *foot = portal_between(level, START, STEP_1);
    ASSERT_NE(foot, nullptr);
    EXPECT_GT(foot->y, level.start_y);
    EXPECT_LT(std::min(foot->x, foot->x + fx::fixmul(foot->ux, foot->length)), level.start_x);
    EXPECT_GT(std::max(foot->x, foot->x + fx::fixmul(foot->ux, foot->length)), level.start_x);

    // The stair: four steps of 0.25 up, each walkable, to the gallery.
    for (int step = 0; step < 4; step++) {
        SCOPED_TRACE(step);
        const Sector &below = sector(START + step);
        const Sector &above = sector(START + step + 1);
        ASSERT_NE(portal_between(level, START + step, START + step + 1), nullptr);
        EXPECT_EQ(above.floor - below.floor, STEP_HEIGHT);
        EXPECT_TRUE(walkable(below, above));
    }
    ASSERT_NE(portal_between(level, GALLERY - 1, GALLERY), nullptr);
    EXPECT_EQ(sector(GALLERY).floor, sector(GALLERY - 1).floor);

    // The ledge: the gallery drops more than a step into the hall; one
    // walks off it but not back.
    ASSERT_NE(portal_between(level, GALLERY, HALL), nullptr);
    EXPECT_GT(sector(GALLERY).floor - sector(HALL).floor, STEP_HEIGHT);
    EXPECT_TRUE(walkable(sector(GALLERY), sector(HALL)));
    EXPECT_FALSE(walkable(sector(HALL), sector(GALLERY)));

    // The high hall.
    EXPECT_GE(sector(HALL).ceiling - sector(HALL).floor, 3 * 0x10000);

    // The window: a sector between the hall and the dark room, its floor
    // higher and its ceiling lower than on either side, so that both see
    // wall below and above it; no one goes through.
    for (int side : {HALL, DARK}) {
        SCOPED_TRACE(side);
        ASSERT_NE(portal_between(level, side, WINDOW), nullptr);
        EXPECT_GT(sector(WINDOW).floor, sector(side).floor);
        EXPECT_LT(sector(WINDOW).ceiling, sector(side).ceiling);
        EXPECT_FALSE(walkable(sector(side), sector(WINDOW)));
        // The eye of one standing on that side looks through it.
        EXPECT_LT(sector(WINDOW).floor, sector(side).floor + EYE_HEIGHT);
        EXPECT_GT(sector(WINDOW).ceiling, sector(side).floor + EYE_HEIGHT);
    }

    // The low passage: an opening under the viewer's height.
    ASSERT_NE(portal_between(level, HALL, LOW), nullptr);
    EXPECT_LT(opening(sector(HALL), sector(LOW)), VIEWER_HEIGHT);
    EXPECT_LE(sector(LOW).floor, sector(HALL).floor + STEP_HEIGHT);

    // The dark room, through a door from the hall.
    EXPECT_LE(sector(DARK).light, 64);
    ASSERT_NE(portal_between(level, HALL, DOOR), nullptr);
    ASSERT_NE(portal_between(level, DOOR, DARK), nullptr);

    // The faded corridor: a fade, and a corridor many times as long.
    EXPECT_GT(level.fade, 0);
    fixed longest = 0;
    for (int w = 0; w < sector(CORRIDOR).count; w++) {
        longest = std::max(longest, sector(CORRIDOR).walls[w].length);
    }
    EXPECT_GE(longest, 4 * level.fade);

    // Walking from the start reaches every sector but the window and the
    // low passage; from the hall, the gallery only by the way round.
    const std::vector<int> reached = reached_from(level, START);
    for (int s = 1; s <= level.sector_count; s++) {
        EXPECT_EQ(reached[static_cast<size_t>(s - 1)], s == WINDOW || s == LOW ? 0 : 1) << "sector " << s;
    }
    ASSERT_NE(portal_between(level, WAY_TO_HALL, HALL), nullptr);
    EXPECT_EQ(reached_from(level, HALL)[GALLERY - 1], 1);  // through S8, S1 and the stair
    free_level(&level);
}

// The example of docs/levels.md reads, and has what it says: a step up
// from the room you start in, and a window that no one walks through, with
// wall below and above it on both sides, into a room reached the other way.
TEST(Levels, TheDocumentsStepAndWindowExample)
{
    std::ifstream in(std::string(LEVEL_DIR) + "/../docs/levels.md");
    std::stringstream docs;
    docs << in.rdbuf();
    const std::string begin = "```toml\n# A room with a step up to a platform";
    const size_t from = docs.str().find(begin);
    ASSERT_NE(from, std::string::npos) << "docs/levels.md has lost its example of a step and a window";
    const size_t text_from = from + std::strlen("```toml\n");
    const size_t to = docs.str().find("```", text_from);
    ASSERT_NE(to, std::string::npos);
    const std::string text = docs.str().substr(text_from, to - text_from);
    Level level = {};
    char error[512] = "";
    ASSERT_TRUE(load_level_text("example", text.data(), text.size(), slots, &level, error, sizeof error)) << error;
    ASSERT_EQ(level.sector_count, 4);
    EXPECT_EQ(level.plain, 0);
    const Sector *s = level.sectors;
    EXPECT_EQ(level.start_sector, &s[0]);
    ASSERT_NE(portal_between(level, 1, 2), nullptr);
    EXPECT_EQ(s[1].floor - s[0].floor, STEP_HEIGHT);
    for (int side : {1, 4}) {
        SCOPED_TRACE(side);
        ASSERT_NE(portal_between(level, side, 3), nullptr);
        EXPECT_FALSE(walkable(s[side - 1], s[2]));
        EXPECT_GT(s[2].floor, s[side - 1].floor);
        EXPECT_LT(s[2].ceiling, s[side - 1].ceiling);
    }
    const std::vector<int> reached = reached_from(level, 1);
    EXPECT_EQ(reached, (std::vector<int>{1, 1, 0, 1}));
    EXPECT_EQ(s[3].light, 160);
    EXPECT_EQ(s[3].floor_color, 250);
    free_level(&level);
}

// The large level is what tools/make_grid writes.
TEST(Levels, GridLevelIsTheToolsOutput)
{
    const std::string out = temp_folder() + "/grid.toml";
    ASSERT_EQ(std::system((std::string(MAKE_GRID_BIN) + " " + out).c_str()), 0);
    std::ifstream a(out);
    std::ifstream b(level_path("grid.toml"));
    std::stringstream made;
    std::stringstream shipped;
    made << a.rdbuf();
    shipped << b.rdbuf();
    EXPECT_EQ(made.str(), shipped.str()) << "levels/grid.toml is not make_grid's output: rewrite it";
}

// ---------------------------------------------------------------------------
// Broken levels: one fixture per rule, each changing one thing in a small
// good level of two rooms side by side.
// ---------------------------------------------------------------------------

const char *const GOOD = R"(textures = { stone = "brick.pcx" }
vertices = [[0, 0], [4, 0], [4, 4], [0, 4], [8, 0], [8, 4]]
start = { sector = 1, x = 2, y = 2 }

[[sector]]
walls = [[1, 2, "stone"], [2, 3, "stone", 2], [3, 4, "stone"], [4, 1, "stone"]]

[[sector]]
walls = [[2, 5, "stone"], [5, 6, "stone"], [6, 3, "stone"], [3, 2, "stone", 1]]
)";

struct Broken {
    const char *what;
    const char *find;     // replaced in GOOD...
    const char *replace;  // ...by this
    int line;             // 0: the message names no line
    const char *message;  // what follows "file:line: "
};

std::string with(const char *find, const char *replace)
{
    std::string text = GOOD;
    const size_t at = text.find(find);
    if (at == std::string::npos) {
        ADD_FAILURE() << "fixture text not found: " << find;
        return text;
    }
    return text.replace(at, std::strlen(find), replace);
}

void PrintTo(const Broken &b, std::ostream *os)
{
    *os << b.what;
}

class BrokenLevels : public ::testing::TestWithParam<Broken> {};

TEST_P(BrokenLevels, AreRefusedWithTheirMessage)
{
    const Broken &b = GetParam();
    const std::string path = write_temp("broken.toml", with(b.find, b.replace));
    Level level;
    std::memset(&level, 0x5A, sizeof level);
    char error[512] = "";
    ASSERT_FALSE(load_level(path.c_str(), slots, &level, error, sizeof error));
    const std::string want = b.line > 0 ? path + ":" + std::to_string(b.line) + ": " + b.message
                                        : path + ": " + b.message;
    EXPECT_EQ(std::string(error), want);
    // The record is left as it was.
    unsigned char untouched[sizeof level];
    std::memset(untouched, 0x5A, sizeof untouched);
    EXPECT_EQ(std::memcmp(&level, untouched, sizeof level), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, BrokenLevels,
    ::testing::Values(
        // The file is TOML with the keys and types of the format.
        Broken{"unknown_key", "textures", "flor = 2\ntextures", 1, "unknown key \"flor\""},
        Broken{"unknown_key_in_start", "y = 2 }", "y = 2, z = 1 }", 3, "start: unknown key \"z\""},
        Broken{"unknown_key_in_sector", "[[sector]]\nwalls = [[2", "[[sector]]\nname = \"east\"\nwalls = [[2", 9,
               "sector 2: unknown key \"name\""},
        Broken{"missing_start", "start = { sector = 1, x = 2, y = 2 }", "", 0, "missing key \"start\""},
        Broken{"missing_walls", "walls = [[2, 5, \"stone\"], [5, 6, \"stone\"], [6, 3, \"stone\"], [3, 2, \"stone\", 1]]",
               "", 8, "sector 2: missing key \"walls\""},
        Broken{"no_textures", "{ stone = \"brick.pcx\" }", "{}", 1,
               "\"textures\" names no texture; a level needs at least one"},
        Broken{"texture_not_a_string", "\"brick.pcx\"", "7", 1, "texture \"stone\": the file name must be a string"},
        Broken{"texture_absolute", "\"brick.pcx\"", "\"/tmp/brick.pcx\"", 1,
               "texture \"stone\": the file name must be relative: it is looked for beside the level, in the "
               "working directory and beside the program"},
        Broken{"palette_unknown", "textures = { stone = \"brick.pcx\" }",
               "textures = { stone = \"brick.pcx\" }\npalette = \"marble\"", 2,
               "\"palette\" names \"marble\", which is not in \"textures\""},
        Broken{"palette_needed", "{ stone = \"brick.pcx\" }", "{ stone = \"brick.pcx\", wood = \"brickd.pcx\" }", 0,
               "missing key \"palette\": with more than one texture, say whose palette is in force"},
        Broken{"ceiling_out_of_range", "textures", "ceiling = 256\ntextures", 1,
               "\"ceiling\" (a palette entry) is 256; it must be from 0 to 255"},
        Broken{"floor_not_an_integer", "textures", "floor = 2.5\ntextures", 1,
               "\"floor\" (a palette entry) must be an integer from 0 to 255"},
        Broken{"vertex_not_a_pair", "[8, 4]]", "[8, 4, 0]]", 2, "vertex 6 must be a pair of numbers [x, y]"},
        Broken{"vertex_not_a_number", "[8, 4]]", "[8, \"4\"]]", 2, "vertex 6: y must be a number"},
        Broken{"wall_form", "[4, 1, \"stone\"]", "[4, 1]", 6,
               "sector 1, wall 4: a wall is [from, to, \"texture\"], or [from, to, \"texture\", sector] for a portal"},
        Broken{"wall_vertex_unknown", "[4, 1, \"stone\"]", "[4, 7, \"stone\"]", 6,
               "sector 1, wall 4: the second vertex is 7; it must be from 1 to 6"},
        Broken{"wall_texture_unknown", "[3, 4, \"stone\"]", "[3, 4, \"ston\"]", 6,
               "sector 1, wall 3: texture \"ston\" is not in \"textures\""},
        Broken{"neighbour_unknown", "[2, 3, \"stone\", 2]", "[2, 3, \"stone\", 3]", 6,
               "sector 1, wall 2: the sector beyond is 3; it must be from 1 to 2"},

        // Every sector: at least three walls closing one loop,
        // counter-clockwise, convex, no wall of zero length.
        Broken{"two_walls", "walls = [[1, 2, \"stone\"], [2, 3, \"stone\", 2], [3, 4, \"stone\"], [4, 1, \"stone\"]]",
               "walls = [[1, 2, \"stone\"], [2, 1, \"stone\"]]", 6, "sector 1: 2 walls; a sector needs at least 3"},
        Broken{"zero_length", "[4, 1, \"stone\"]", "[4, 4, \"stone\"]", 6,
               "sector 1, wall 4: a wall of zero length (vertices 4 and 4 are the same point)"},
        Broken{"zero_length_two_vertices", "[8, 4]]", "[8, 0]]",  // vertex 6 on vertex 5
               9, "sector 2, wall 2: a wall of zero length (vertices 5 and 6 are the same point)"},
        Broken{"not_closed", "[4, 1, \"stone\"]", "[4, 5, \"stone\"]", 6,
               "sector 1, wall 4: ends at vertex 5, where no wall of the sector starts: the walls do not close a "
               "loop"},
        Broken{"two_walls_from_one_vertex", "[3, 4, \"stone\"]", "[2, 4, \"stone\"]", 6,
               "sector 1, wall 3: starts at vertex 2 as wall 2 does: the walls do not close one loop"},
        Broken{"two_loops", "walls = [[1, 2, \"stone\"], [2, 3, \"stone\", 2], [3, 4, \"stone\"], [4, 1, \"stone\"]]",
               "walls = [[1, 2, \"stone\"], [2, 4, \"stone\"], [4, 1, \"stone\"], [5, 6, \"stone\"], "
               "[6, 3, \"stone\"], [3, 5, \"stone\"]]",
               6, "sector 1: the walls form more than one loop; a sector is one loop of walls"},
        Broken{"clockwise", "walls = [[1, 2, \"stone\"], [2, 3, \"stone\", 2], [3, 4, \"stone\"], [4, 1, \"stone\"]]",
               "walls = [[1, 4, \"stone\"], [4, 3, \"stone\"], [3, 2, \"stone\", 2], [2, 1, \"stone\"]]", 6,
               "sector 1: the walls run clockwise; they must run counter-clockwise"},
        Broken{"reflex_corner", "[0, 4], [8, 0], [8, 4]]", "[3, 2], [8, 0], [8, 4]]",  // vertex 4 pushed in
               6, "sector 1, wall 3: not convex: the corner at vertex 4, with wall 4, turns right; a corner may turn "
                  "left or run straight on"},
        // Portal twins.
        Broken{"own_neighbour", "[2, 3, \"stone\", 2]", "[2, 3, \"stone\", 1]", 6,
               "sector 1, wall 2: a portal to its own sector"},
        Broken{"twin_missing", "[4, 1, \"stone\"]", "[4, 1, \"stone\", 2]", 6,
               "sector 1, wall 4: the portal to sector 2 has no twin: sector 2 has no wall from vertex 1 to "
               "vertex 4"},
        // Vertex 7 written at vertex 3's point, and sector 2 named by it.
        Broken{"vertex_written_twice",
               "[8, 4]]\nstart = { sector = 1, x = 2, y = 2 }\n\n[[sector]]\nwalls = [[1, 2, \"stone\"], "
               "[2, 3, \"stone\", 2], [3, 4, \"stone\"], [4, 1, \"stone\"]]\n\n[[sector]]\nwalls = [[2, 5, \"stone\"], "
               "[5, 6, \"stone\"], [6, 3, \"stone\"], [3, 2, \"stone\", 1]]",
               "[8, 4], [4, 4]]\nstart = { sector = 1, x = 2, y = 2 }\n\n[[sector]]\nwalls = [[1, 2, \"stone\"], "
               "[2, 3, \"stone\", 2], [3, 4, \"stone\"], [4, 1, \"stone\"]]\n\n[[sector]]\nwalls = [[2, 5, \"stone\"], "
               "[5, 6, \"stone\"], [6, 7, \"stone\"], [7, 2, \"stone\", 1]]",
               6,
               "sector 1, wall 2: vertices 3 and 7 are written twice at one point; the portal to sector 2 and its "
               "wall 4 must name the same vertices"},
        Broken{"twin_solid", "[3, 2, \"stone\", 1]", "[3, 2, \"stone\"]", 6,
               "sector 1, wall 2: the portal to sector 2 has no twin: its wall 4 from vertex 3 to vertex 2 is "
               "solid"},

        // The coordinate bound.
        Broken{"beyond_the_bound", "[8, 4]]", "[8, 8193]]", 2,
               "vertex 6: y lies beyond the bound: coordinates must be within -8192 and 8192 map units"},
        Broken{"beyond_the_bound_by_a_fraction", "[[0, 0]", "[[-8192.00001, 0]", 2,
               "vertex 1: x lies beyond the bound: coordinates must be within -8192 and 8192 map units"},
        Broken{"start_beyond_the_bound", "x = 2,", "x = 1e9,", 3,
               "start: x lies beyond the bound: coordinates must be within -8192 and 8192 map units"},

        // The start point.
        Broken{"start_outside", "x = 2,", "x = 6,", 3, "start: the point lies outside sector 1"},
        Broken{"start_near_a_wall", "y = 2 }", "y = 0.25 }", 3,
               "start: the point lies 0.250 units from a solid wall of sector 1; at least 0.3 is needed"},
        // Distances short of what is compared, the clearance less
        // movement's rounding (19,645 / 65,536 of a unit), print apart
        // from it: 19,595 and 19,644.
        Broken{"start_near_a_wall_by_a_little", "y = 2 }", "y = 0.299 }", 3,
               "start: the point lies 0.299 units from a solid wall of sector 1; at least 0.3 is needed"},
        Broken{"start_near_a_wall_by_a_hair", "y = 2 }", "y = 0.29974365234375 }", 3,
               "start: the point lies 0.2997 units from a solid wall of sector 1; at least 0.3 is needed"},
        Broken{"start_sector_unknown", "sector = 1,", "sector = 0,", 3,
               "start: sector is 0; it must be from 1 to 2"},
        Broken{"start_heading", "y = 2 }", "y = 2, heading = 360 }", 3,
               "start: heading must be at least 0 and below 360 (degrees)"},

        // A sector's heights, light and colours, and the level's fade.
        // Each key goes on line 9 (10 for a second one), before sector 2's
        // walls.
        Broken{"floor_height_a_string", "[[sector]]\nwalls = [[2", "[[sector]]\nfloor_height = \"1\"\nwalls = [[2", 9,
               "sector 2: \"floor_height\" must be a number"},
        Broken{"ceiling_height_a_boolean", "[[sector]]\nwalls = [[2",
               "[[sector]]\nceiling_height = true\nwalls = [[2", 9, "sector 2: \"ceiling_height\" must be a number"},
        Broken{"floor_height_a_list", "[[sector]]\nwalls = [[2", "[[sector]]\nfloor_height = [0]\nwalls = [[2", 9,
               "sector 2: \"floor_height\" must be a number"},
        Broken{"floor_height_beyond_the_bound", "[[sector]]\nwalls = [[2",
               "[[sector]]\nfloor_height = -1024.00001\nwalls = [[2", 9,
               "sector 2: \"floor_height\" lies beyond the bound: heights must be within -1024 and 1024 map units"},
        Broken{"ceiling_height_beyond_the_bound", "[[sector]]\nwalls = [[2",
               "[[sector]]\nceiling_height = 1025\nwalls = [[2", 9,
               "sector 2: \"ceiling_height\" lies beyond the bound: heights must be within -1024 and 1024 map units"},
        Broken{"ceiling_height_huge_integer", "[[sector]]\nwalls = [[2",
               "[[sector]]\nceiling_height = 4294967297\nwalls = [[2", 9,
               "sector 2: \"ceiling_height\" lies beyond the bound: heights must be within -1024 and 1024 map units"},
        Broken{"ceiling_height_infinite", "[[sector]]\nwalls = [[2", "[[sector]]\nceiling_height = inf\nwalls = [[2",
               9, "sector 2: \"ceiling_height\" lies beyond the bound: heights must be within -1024 and 1024 map units"},
        Broken{"floor_height_not_a_number", "[[sector]]\nwalls = [[2", "[[sector]]\nfloor_height = nan\nwalls = [[2",
               9, "sector 2: \"floor_height\" lies beyond the bound: heights must be within -1024 and 1024 map units"},
        // The ceiling by default at 1.
        Broken{"floor_under_the_default_ceiling", "[[sector]]\nwalls = [[2",
               "[[sector]]\nfloor_height = 0.5\nwalls = [[2", 9,
               "sector 2: the ceiling lies 0.500 units above the floor; at least 0.625 is needed, the viewer's height"},
        Broken{"ceiling_low", "[[sector]]\nwalls = [[2", "[[sector]]\nfloor_height = -1\nceiling_height = -0.5\nwalls = [[2",
               10, "sector 2: the ceiling lies 0.500 units above the floor; at least 0.625 is needed, the viewer's height"},
        // 0.625 less 1/65536, and less what rounds to it.
        Broken{"ceiling_low_by_a_hair", "[[sector]]\nwalls = [[2",
               "[[sector]]\nceiling_height = 0.6249847412109375\nwalls = [[2", 9,
               "sector 2: the ceiling lies 0.62498 units above the floor; at least 0.625 is needed, the viewer's height"},
        Broken{"ceiling_low_by_a_rounding", "[[sector]]\nwalls = [[2",
               "[[sector]]\nfloor_height = 0.37501\nwalls = [[2", 9,
               "sector 2: the ceiling lies 0.62498 units above the floor; at least 0.625 is needed, the viewer's height"},
        Broken{"ceiling_under_the_floor", "[[sector]]\nwalls = [[2",
               "[[sector]]\nceiling_height = 1\nfloor_height = 2\nwalls = [[2", 9,
               "sector 2: the ceiling lies 1.000 units below the floor; at least 0.625 is needed, the viewer's height"},
        Broken{"ceiling_at_the_floor", "[[sector]]\nwalls = [[2", "[[sector]]\nfloor_height = 1\nwalls = [[2", 9,
               "sector 2: the ceiling lies 0.000 units above the floor; at least 0.625 is needed, the viewer's height"},
        Broken{"light_a_decimal", "[[sector]]\nwalls = [[2", "[[sector]]\nlight = 60.0\nwalls = [[2", 9,
               "sector 2: \"light\" must be an integer from 0 to 255"},
        Broken{"light_a_string", "[[sector]]\nwalls = [[2", "[[sector]]\nlight = \"dim\"\nwalls = [[2", 9,
               "sector 2: \"light\" must be an integer from 0 to 255"},
        Broken{"light_too_bright", "[[sector]]\nwalls = [[2", "[[sector]]\nlight = 256\nwalls = [[2", 9,
               "sector 2: \"light\" is 256; it must be from 0 to 255"},
        Broken{"light_below_black", "[[sector]]\nwalls = [[2", "[[sector]]\nlight = -1\nwalls = [[2", 9,
               "sector 2: \"light\" is -1; it must be from 0 to 255"},
        Broken{"light_of_sector_1", "[[sector]]\nwalls = [[1", "[[sector]]\nlight = 300\nwalls = [[1", 6,
               "sector 1: \"light\" is 300; it must be from 0 to 255"},
        Broken{"sector_floor_out_of_range", "[[sector]]\nwalls = [[2", "[[sector]]\nfloor = 256\nwalls = [[2", 9,
               "sector 2: \"floor\" (a palette entry) is 256; it must be from 0 to 255"},
        Broken{"sector_ceiling_not_an_integer", "[[sector]]\nwalls = [[2",
               "[[sector]]\nceiling = 2.5\nwalls = [[2", 9,
               "sector 2: \"ceiling\" (a palette entry) must be an integer from 0 to 255"},
        Broken{"sector_ceiling_a_string", "[[sector]]\nwalls = [[2", "[[sector]]\nceiling = \"36\"\nwalls = [[2",
               9, "sector 2: \"ceiling\" (a palette entry) must be an integer from 0 to 255"},
        Broken{"sector_key_misspelt", "[[sector]]\nwalls = [[2", "[[sector]]\nfloor_heigth = 1\nwalls = [[2", 9,
               "sector 2: unknown key \"floor_heigth\""},
        Broken{"fade_in_a_sector", "[[sector]]\nwalls = [[2", "[[sector]]\nfade = 6\nwalls = [[2", 9,
               "sector 2: unknown key \"fade\""},
        Broken{"floor_height_at_the_top", "textures", "floor_height = 1\ntextures", 1,
               "unknown key \"floor_height\""},
        Broken{"fade_too_near", "textures", "fade = 0.4999\ntextures", 1,
               "\"fade\" lies beyond its range: it must be from 0.5 to 4096 map units"},
        Broken{"fade_zero", "textures", "fade = 0\ntextures", 1,
               "\"fade\" lies beyond its range: it must be from 0.5 to 4096 map units"},
        Broken{"fade_too_far", "textures", "fade = 4097\ntextures", 1,
               "\"fade\" lies beyond its range: it must be from 0.5 to 4096 map units"},
        Broken{"fade_not_a_number", "textures", "fade = nan\ntextures", 1,
               "\"fade\" lies beyond its range: it must be from 0.5 to 4096 map units"},
        Broken{"fade_a_string", "textures", "fade = \"6\"\ntextures", 1, "\"fade\" must be a number"},

        // Counts.
        Broken{"no_sector", "[[sector]]\nwalls = [[1, 2, \"stone\"], [2, 3, \"stone\", 2], [3, 4, \"stone\"], [4, 1, "
                            "\"stone\"]]\n\n[[sector]]\nwalls = [[2, 5, \"stone\"], [5, 6, \"stone\"], [6, 3, "
                            "\"stone\"], [3, 2, \"stone\", 1]]",
               "sector = []", 5, "no sector: a level needs at least one"}),
    [](const ::testing::TestParamInfo<Broken> &param) { return std::string(param.param.what); });

// Cases whose fixtures are longer than one replacement.
TEST(BrokenLevel, MoreCases)
{
    struct Case {
        const char *what;
        std::string text;
        std::string message;  // after "file:"
        bool whole;           // the whole message, or how it begins
    };
    const std::string good = GOOD;
    const std::string walls2 =
        "walls = [[2, 5, \"stone\"], [5, 6, \"stone\"], [6, 3, \"stone\"], [3, 2, \"stone\", 1]]";
    const std::string vertices = "[[0, 0], [4, 0], [4, 4], [0, 4], [8, 0], [8, 4]]";
    auto replaced = [](std::string text, const std::vector<std::pair<std::string, std::string>> &changes) {
        for (const auto &c : changes) {
            text.replace(text.find(c.first), c.first.size(), c.second);
        }
        return text;
    };

    std::string many_walls = "textures = { stone = \"brick.pcx\" }\nvertices = [";
    std::string walls = "walls = [";
    for (int i = 0; i < 257; i++) {
        const double a = 2 * 3.141592653589793 * i / 257;
        char v[64];
        std::snprintf(v, sizeof v, "%s[%.4f, %.4f]", i == 0 ? "" : ", ", 100 * std::cos(a), 100 * std::sin(a));
        many_walls += v;
        std::snprintf(v, sizeof v, "%s[%d, %d, \"stone\"]", i == 0 ? "" : ", ", i + 1, (i + 1) % 257 + 1);
        walls += v;
    }
    many_walls += "]\nstart = { sector = 1, x = 0, y = 0 }\n[[sector]]\n" + walls + "]\n";

    std::string many_sectors = "textures = { stone = \"brick.pcx\" }\n"
                               "vertices = [[0, 0], [1, 0], [0, 1]]\nstart = { sector = 1, x = 0.25, y = 0.25 }\n";
    for (int i = 0; i < LEVEL_MAX_SECTORS + 1; i++) {
        many_sectors += "[[sector]]\nwalls = [[1, 2, \"stone\"], [2, 3, \"stone\"], [3, 1, \"stone\"]]\n";
    }

    const Case cases[] = {
        {"not TOML", replaced(good, {{"[4, 0]", "[4, 0"}}), "3: not TOML: ", false},
        // A pentagram: five left turns, twice round.
        {"star",
         replaced(good, {{vertices, "[[0, 0], [4, 0], [4, 4], [0, 4], [8, 0], [8, 4], [0, 100], [-95, 31], "
                                    "[-59, -81], [59, -81], [95, 31]]"}}) +
             "[[sector]]\nwalls = [[7, 9, \"stone\"], [9, 11, \"stone\"], [11, 8, \"stone\"], [8, 10, \"stone\"], "
             "[10, 7, \"stone\"]]\n",
         "11: sector 3: the walls wind round more than once; a sector must be convex", true},
        // The twin of sector 1's portal leads on to a third sector.
        {"twin leads elsewhere",
         replaced(good, {{vertices, "[[0, 0], [4, 0], [4, 4], [0, 4], [8, 0], [8, 4], [12, 2]]"},
                         {walls2, "walls = [[2, 5, \"stone\"], [5, 6, \"stone\", 3], [6, 3, \"stone\"], "
                                  "[3, 2, \"stone\", 3]]\n[[sector]]\nwalls = [[5, 7, \"stone\"], "
                                  "[7, 6, \"stone\"], [6, 5, \"stone\", 2]]"}}),
         "6: sector 1, wall 2: the portal to sector 2 has no twin: its wall 4 from vertex 3 to vertex 2 leads to "
         "sector 3, not back to sector 1",
         true},
        {"257 walls", many_walls, "5: sector 1: 257 walls; a sector may have at most 256", true},
        {"4097 sectors", many_sectors, "4: 4097 sectors; at most 4096 are allowed", true},
        {"name with a newline", replaced(good, {{"{ stone = \"brick.pcx\" }", "{ \"a\\nb\" = \"brick.pcx\" }"}}),
         "6: sector 1, wall 1: texture \"stone\" is not in \"textures\"", true},
        {"key with a newline", replaced(good, {{"textures", "\"x\\ny\" = 1\ntextures"}}), "1: unknown key \"x\\ny\"",
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = write_temp("more.toml", c.text);
        Level level;
        char error[512] = "";
        ASSERT_FALSE(load_level(path.c_str(), slots, &level, error, sizeof error));
        const std::string want = path + ":" + c.message;
        if (c.whole) {
            EXPECT_EQ(std::string(error), want);
        } else {
            EXPECT_EQ(std::string(error).substr(0, want.size()), want);
            EXPECT_EQ(std::string(error).find('\n'), std::string::npos);
        }
    }
}

// A sector's heights, light and colours, and the level's fade: what is
// read for each way of writing them, and whether the level is the plain
// world, judged by the values: a sector that writes out the defaults, or
// a height that rounds to one, is as plain as one that writes nothing.
// Sector 1 names nothing, and keeps the defaults and the level's colours.
TEST(SectorLook, IsReadWithItsDefaults)
{
    struct Case {
        const char *what;
        const char *level;   // keys at the top of the file
        const char *sector;  // keys of sector 2
        fixed floor;
        fixed ceiling;
        int light;
        int floor_color;
        int ceiling_color;
        fixed fade;
        int plain;
    };
    const fixed one = 0x10000;
    const Case cases[] = {
        {"nothing named", "", "", 0, one, 255, FLOOR_COLOR, CEILING_COLOR, 0, 1},
        {"the defaults written out", "", "floor_height = 0\nceiling_height = 1\nlight = 255\nfloor = 2\nceiling = 36",
         0, one, 255, FLOOR_COLOR, CEILING_COLOR, 0, 1},
        {"the defaults as decimals", "", "floor_height = -0.0\nceiling_height = 1.0", 0, one, 255,
         FLOOR_COLOR, CEILING_COLOR, 0, 1},
        {"a floor that rounds to 0", "", "floor_height = 0.000001", 0, one, 255, FLOOR_COLOR, CEILING_COLOR, 0, 1},
        {"the level's colours written out", "floor = 250\nceiling = 7\n", "floor = 250\nceiling = 7", 0, one, 255,
         250, 7, 0, 1},
        {"the level's colours by default", "floor = 250\nceiling = 7\n", "", 0, one, 255, 250, 7, 0, 1},
        // The built-in level's colours are not the level's here.
        {"the built-in colours in a level of others", "floor = 250\n", "floor = 2", 0, one, 255, 2, CEILING_COLOR,
         0, 0},
        {"a floor colour", "", "floor = 3", 0, one, 255, 3, CEILING_COLOR, 0, 0},
        {"a ceiling colour", "", "ceiling = 0", 0, one, 255, FLOOR_COLOR, 0, 0, 0},
        {"a step", "", "floor_height = 0.25", 0x4000, one, 255, FLOOR_COLOR, CEILING_COLOR, 0, 0},
        {"a high hall", "", "ceiling_height = 3", 0, 3 * one, 255, FLOOR_COLOR, CEILING_COLOR, 0, 0},
        {"below zero", "", "floor_height = -2.5\nceiling_height = -1.5", -0x28000, -0x18000, 255, FLOOR_COLOR,
         CEILING_COLOR, 0, 0},
        {"decimals rounded as corners are", "", "floor_height = 0.1\nceiling_height = 1.3", fx::ftofix(0.1),
         fx::ftofix(1.3), 255, FLOOR_COLOR, CEILING_COLOR, 0, 0},
        {"exactly the viewer's height", "", "floor_height = 0.375", 0x6000, one, 255, FLOOR_COLOR, CEILING_COLOR, 0, 0},
        {"rounded to the viewer's height", "", "floor_height = 0.3750076", 0x6000, one, 255, FLOOR_COLOR,
         CEILING_COLOR, 0, 0},
        {"at the bounds", "", "floor_height = -1024\nceiling_height = 1024", -1024 * one, 1024 * one, 255,
         FLOOR_COLOR, CEILING_COLOR, 0, 0},
        {"a dark room", "", "light = 60", 0, one, 60, FLOOR_COLOR, CEILING_COLOR, 0, 0},
        {"black", "", "light = 0", 0, one, 0, FLOOR_COLOR, CEILING_COLOR, 0, 0},
        {"a fade", "fade = 6\n", "", 0, one, 255, FLOOR_COLOR, CEILING_COLOR, 6 * one, 0},
        {"the nearest fade", "fade = 0.5\n", "", 0, one, 255, FLOOR_COLOR, CEILING_COLOR, one / 2, 0},
        {"the farthest fade", "fade = 4096\n", "", 0, one, 255, FLOOR_COLOR, CEILING_COLOR, 4096 * one, 0},
        {"a fade rounded", "fade = 6.3\n", "", 0, one, 255, FLOOR_COLOR, CEILING_COLOR, fx::ftofix(6.3), 0},
        {"everything", "fade = 12\nfloor = 250\n",
         "floor_height = 0.5\nceiling_height = 3\nlight = 128\nfloor = 9\nceiling = 10", one / 2, 3 * one, 128, 9,
         10, 12 * one, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = std::string(c.level) + GOOD;
        const std::string second = "[[sector]]\nwalls = [[2";
        text.replace(text.find(second), second.size(), std::string("[[sector]]\n") + c.sector + "\nwalls = [[2");
        Level level = {};
        char error[512] = "";
        ASSERT_TRUE(load_level_text("look", text.data(), text.size(), slots, &level, error, sizeof error)) << error;
        const Sector &first = level.sectors[0];
        const Sector &s = level.sectors[1];
        EXPECT_EQ(first.floor, 0);
        EXPECT_EQ(first.ceiling, one);
        EXPECT_EQ(first.light, 255);
        EXPECT_EQ(first.floor_color, level.floor_color);
        EXPECT_EQ(first.ceiling_color, level.ceiling_color);
        EXPECT_EQ(s.floor, c.floor);
        EXPECT_EQ(s.ceiling, c.ceiling);
        EXPECT_EQ(s.light, c.light);
        EXPECT_EQ(s.floor_color, c.floor_color);
        EXPECT_EQ(s.ceiling_color, c.ceiling_color);
        EXPECT_EQ(level.fade, c.fade);
        EXPECT_EQ(level.plain, c.plain);
        free_level(&level);
    }
}

// Any one sector of many that is not plain makes the level not plain,
// the last as well as the first.
TEST(SectorLook, OneSectorMakesTheLevelNotPlain)
{
    std::ifstream in(level_path("ring.toml"));
    std::stringstream ring;
    ring << in.rdbuf();
    for (int which = 0; which <= 8; which++) {
        SCOPED_TRACE(which);
        std::string text = ring.str();
        size_t at = 0;
        for (int s = 0; s < which; s++) {
            at = text.find("[[sector]]", at) + 1;
        }
        if (which > 0) {
            text.insert(text.find('\n', at) + 1, "light = 254\n");
        }
        Level level = {};
        char error[512] = "";
        ASSERT_TRUE(load_level_text("ring", text.data(), text.size(), slots, &level, error, sizeof error)) << error;
        EXPECT_EQ(level.plain, which == 0 ? 1 : 0);
        for (int s = 0; s < level.sector_count; s++) {
            EXPECT_EQ(level.sectors[s].light, s + 1 == which ? 254 : 255) << "sector " << s + 1;
            EXPECT_EQ(level.sectors[s].floor_color, 250) << "sector " << s + 1;  // ring.toml's floor
        }
        free_level(&level);
    }
}

// Corners: a sector's corner may turn left or run straight on, the two
// walls on one line in the same direction; not turn right or double back.
// Each case is one sector; its start point lies well inside it.
TEST(Corners, TurnLeftOrRunStraightOn)
{
    struct Case {
        const char *what;
        const char *vertices;
        const char *walls;
        const char *message;  // after "file:5: ", or null when the level is accepted
    } cases[] = {
        {"left at every corner", "[[0, 0], [4, 0], [4, 4], [0, 4]]", "[1, 2], [2, 3], [3, 4], [4, 1]", nullptr},
        {"straight on in a split wall", "[[0, 0], [2, 0], [4, 0], [4, 4], [0, 4]]",
         "[1, 2], [2, 3], [3, 4], [4, 5], [5, 1]", nullptr},
        {"straight on three times in one wall", "[[0, 0], [1, 0], [1.5, 0], [3.25, 0], [4, 0], [4, 4], [0, 4]]",
         "[1, 2], [2, 3], [3, 4], [4, 5], [5, 6], [6, 7], [7, 1]", nullptr},
        {"straight on along a slant", "[[0, 0], [3, 1], [6, 2], [6, 6], [-3, 6]]",
         "[1, 2], [2, 3], [3, 4], [4, 5], [5, 1]", nullptr},
        {"a triangle of split walls: three left, three straight on",
         "[[0, 0], [2, 0], [4, 0], [3, 2], [2, 4], [1, 2]]", "[1, 2], [2, 3], [3, 4], [4, 5], [5, 6], [6, 1]",
         nullptr},
        {"walls in any order", "[[0, 0], [2, 0], [4, 0], [4, 4], [0, 4]]", "[3, 4], [1, 2], [4, 5], [2, 3], [5, 1]",
         nullptr},
        {"right", "[[0, 0], [2, 1], [4, 0], [4, 4], [0, 4]]", "[1, 2], [2, 3], [3, 4], [4, 5], [5, 1]",
         "sector 1, wall 1: not convex: the corner at vertex 2, with wall 2, turns right; a corner may turn left "
         "or run straight on"},
        {"right by a raw unit", "[[0, 0], [2, 0.0000152587890625], [4, 0], [4, 4], [0, 4]]",
         "[1, 2], [2, 3], [3, 4], [4, 5], [5, 1]",
         "sector 1, wall 1: not convex: the corner at vertex 2, with wall 2, turns right; a corner may turn left "
         "or run straight on"},
        // A slanted wall from (8, 0) to (16, 12) split at a point of it
        // written in decimals: rounded to 1/65536, (13.333333, 8) lies
        // 0.28 of that unit to the right of the line, within the half
        // unit by which x was rounded; and (9.333333, 2) too.  The wall
        // from (8.1, 0.3) to (16.3, 12.7), every coordinate rounded, split
        // at (10.56, 4.02): 0.53 to the right, within the rounding of the
        // three.  Four decimals, (13.3333, 8), put the point 1.9 to the
        // right, beyond rounding: it turns right as written.
        {"straight on at a decimal point of a slanted wall", "[[0, 0], [8, 0], [13.333333, 8], [16, 12], [0, 12]]",
         "[1, 2], [2, 3], [3, 4], [4, 5], [5, 1]", nullptr},
        {"the same point with more decimals", "[[0, 0], [8, 0], [13.33333333333333, 8], [16, 12], [0, 12]]",
         "[1, 2], [2, 3], [3, 4], [4, 5], [5, 1]", nullptr},
        {"split twice", "[[0, 0], [8, 0], [9.333333, 2], [13.333333, 8], [16, 12], [0, 12]]",
         "[1, 2], [2, 3], [3, 4], [4, 5], [5, 6], [6, 1]", nullptr},
        {"every end in decimals", "[[0, 0], [8.1, 0.3], [10.56, 4.02], [16.3, 12.7], [0, 12.7]]",
         "[1, 2], [2, 3], [3, 4], [4, 5], [5, 1]", nullptr},
        {"four decimals: off the line by more than rounding", "[[0, 0], [8, 0], [13.3333, 8], [16, 12], [0, 12]]",
         "[1, 2], [2, 3], [3, 4], [4, 5], [5, 1]",
         "sector 1, wall 2: not convex: the corner at vertex 3, with wall 3, turns right; a corner may turn left "
         "or run straight on"},
        {"clearly off the line", "[[0, 0], [8, 0], [13.1, 8], [16, 12], [0, 12]]",
         "[1, 2], [2, 3], [3, 4], [4, 5], [5, 1]",
         "sector 1, wall 2: not convex: the corner at vertex 3, with wall 3, turns right; a corner may turn left "
         "or run straight on"},
        // A slit of no width running in from the wall at x = 4: vertices
        // 3 and 5 are the same point, and the loop goes out to vertex 4
        // and back.
        {"doubling back in a slit", "[[0, 0], [4, 0], [4, 2], [2, 2], [4, 2], [4, 4], [0, 4]]",
         "[1, 2], [2, 3], [3, 4], [4, 5], [5, 6], [6, 7], [7, 1]",
         "sector 1, wall 3: not convex: the corner at vertex 4, with wall 4, doubles back along the wall; a corner "
         "may turn left or run straight on"},
        {"flat: every corner on one line", "[[0, 0], [2, 0], [4, 0]]", "[1, 2], [2, 3], [3, 1]",
         "sector 1: every corner lies on one line; a sector must enclose an area, with at least three corners "
         "that turn left"},
        {"flat, four corners", "[[0, 0], [2, 0], [4, 0], [1, 0]]", "[1, 2], [2, 3], [3, 4], [4, 1]",
         "sector 1: every corner lies on one line; a sector must enclose an area, with at least three corners "
         "that turn left"},
        {"clockwise with a corner straight on", "[[0, 0], [0, 2], [0, 4], [4, 4], [4, 0]]",
         "[1, 2], [2, 3], [3, 4], [4, 5], [5, 1]",
         "sector 1: the walls run clockwise; they must run counter-clockwise"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // [a, b] becomes [a, b, "stone"].
        std::string walls = c.walls;
        for (size_t at = walls.find(']'); at != std::string::npos; at = walls.find(']', at + 10)) {
            walls.insert(at, ", \"stone\"");
        }
        const std::string text = std::string("textures = { stone = \"brick.pcx\" }\nvertices = ") + c.vertices +
                                 "\nstart = { sector = 1, x = 2, y = 1.5 }\n[[sector]]\nwalls = [" + walls + "]\n";
        const std::string path = write_temp("corner.toml", text);
        expect_read(path, c.message == nullptr ? "" : path + ":5: " + c.message);
    }
}

// The start's clearance is measured as movement measures where a step
// ends, to the nearest point of each solid wall's piece.  A room 10 wide
// with a doorway 2 wide in the middle of its wall at y = 4, x = 4 to 6,
// into a corridor 2 wide up to y = 8: a start in front of the doorway,
// nearer the wall's line than the clearance, is accepted, and one on the
// doorway's line, which a walk passes; one as near a post, or a corridor
// wall, or a piece, is not.  The clearance is compared less movement's
// rounding: 19,645 / 65,536 of a unit from the wall y = 0 is a start,
// 19,644 is not.  With the corridor's floor too high to step up to
// ("high"), its portal holds the start off as a wall.  In ring.toml, SE
// (sector 2) has no solid wall near the pillar's corner at (2, -2), whose
// walls are those of S and E: a start beside it is measured to them.
TEST(StartClearance, IsMeasuredToThePiecesOfTheWalls)
{
    const std::string doorway = "textures = { stone = \"brick.pcx\" }\n"
                                "vertices = [[0, 0], [10, 0], [10, 4], [6, 4], [4, 4], [0, 4], [6, 8], [4, 8]]\n"
                                "start = START\n"
                                "[[sector]]\n"
                                "walls = [[1, 2, \"stone\"], [2, 3, \"stone\"], [3, 4, \"stone\"], "
                                "[4, 5, \"stone\", 2], [5, 6, \"stone\"], [6, 1, \"stone\"]]\n"
                                "[[sector]]\n"
                                "walls = [[5, 4, \"stone\", 1], [4, 7, \"stone\"], [7, 8, \"stone\"], "
                                "[8, 5, \"stone\"]]\n";
    const struct {
        const char *start;
        const char *message;  // after "file:line: start: ", or null when accepted
    } cases[] = {
        {"{ sector = 1, x = 5, y = 3.9 }", nullptr},      // 0.1 from the doorway's line, 1 from its posts
        {"{ sector = 1, x = 4.3, y = 3.99 }", nullptr},   // 0.300 from the post at (4, 4)
        {"{ sector = 1, x = 5, y = 3.99 }", nullptr},
        {"{ sector = 2, x = 5, y = 4.01 }", nullptr},     // just past the doorway
        {"{ sector = 1, x = 5, y = 4 }", nullptr},        // on the doorway's line
        {"{ sector = 2, x = 5, y = 4 }", nullptr},
        {"{ sector = 1, x = 5, y = 4.000030517578125 }", nullptr},  // 2 / 65,536 past it
        {"{ sector = 1, x = 5, y = 4.0000457763671875 }", "the point lies outside sector 1"},  // 3 past
        {"{ sector = 1, x = 2, y = 0.2997589111328125 }", nullptr},  // 19,645
        {"{ sector = 1, x = 2, y = 0.29998779296875 }", nullptr},    // 19,660, once refused as 0.29999
        {"{ sector = 1, x = 2, y = 0.29974365234375 }", "the point lies 0.2997 units from a solid wall of sector 1; "
                                                        "at least 0.3 is needed"},  // 19,644
        {"high: { sector = 1, x = 5, y = 3.9 }", "the point lies 0.100 units from a portal of sector 1 that may not "
                                                 "be walked through; at least 0.3 is needed"},
        {"high: { sector = 1, x = 5, y = 3.7 }", nullptr},
        {"{ sector = 1, x = 2, y = 3.8 }", "the point lies 0.200 units from a solid wall of sector 1; at least 0.3 "
                                           "is needed"},  // before the piece from (4, 4) to (0, 4)
        {"{ sector = 1, x = 4.2, y = 3.9 }", "the point lies 0.224 units from a solid wall of sector 1; at least "
                                             "0.3 is needed"},  // 0.2 from the post along, 0.1 across
        {"{ sector = 2, x = 5.75, y = 5 }", "the point lies 0.250 units from a solid wall of sector 2; at least "
                                            "0.3 is needed"},
        // In the room, 0.15 from the doorway's line and 0.2 across from
        // the post (6, 4): 0.25 from the corridor's wall from (6, 4) up,
        // and from the room's piece from (10, 4) to (6, 4) alike.
        {"{ sector = 1, x = 5.8, y = 3.85 }", "the point lies 0.250 units from a solid wall of sector 1; at least "
                                              "0.3 is needed"},
        {"ring: { sector = 2, x = 2.25, y = -2.25 }", nullptr},  // 0.354 from the corner
        {"ring: { sector = 2, x = 2.2, y = -2.2 }", "the point lies 0.283 units from a solid wall of sector 3; at "
                                                    "least 0.3 is needed"},
    };
    std::ifstream ring_file(level_path("ring.toml"));
    std::stringstream ring;
    ring << ring_file.rdbuf();
    const std::string ring_start = "start = { sector = 1, x = 0, y = -6, heading = 90 }";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.start);
        std::string text = doorway;
        if (c.start[0] == 'r') {  // ring: then the start
            text = ring.str();
            text.replace(text.find(ring_start), ring_start.size(), std::string("start = ") + (c.start + 6));
        } else if (c.start[0] == 'h') {  // high: then the start
            text.replace(text.rfind("[[sector]]\n") + 11, 0, "floor_height = 1\nceiling_height = 2\n");
            text.replace(text.find("START"), 5, c.start + 6);
        } else {
            text.replace(text.find("START"), 5, c.start);
        }
        const std::string path = write_temp("start.toml", text);
        const auto start_line = text.begin() + static_cast<long>(text.find("start ="));
        const long line = 1 + std::count(text.begin(), start_line, '\n');
        expect_read(path, c.message == nullptr ? ""
                                               : path + ":" + std::to_string(line) + ": start: " + std::string(c.message));
    }
}

// Files that cannot be read at all.
TEST(BrokenLevel, UnreadableFiles)
{
    Level level;
    char error[512] = "";
    const std::string missing = temp_folder() + "/missing.toml";
    ASSERT_FALSE(load_level(missing.c_str(), slots, &level, error, sizeof error));
    EXPECT_EQ(std::string(error), missing + ": no such file");
    ASSERT_FALSE(load_level(temp_folder().c_str(), slots, &level, error, sizeof error));
    EXPECT_EQ(std::string(error), temp_folder() + ": it is a folder, not a file");
    // Neither a FIFO nor a device is opened, let alone read to its end.
    const std::string fifo = temp_folder() + "/fifo.toml";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_FALSE(load_level(fifo.c_str(), slots, &level, error, sizeof error));
    EXPECT_EQ(std::string(error), fifo + ": a FIFO, not a regular file");
    const std::string zero = temp_folder() + "/zero.toml";
    ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
    ASSERT_FALSE(load_level(zero.c_str(), slots, &level, error, sizeof error));
    EXPECT_EQ(std::string(error), zero + ": a device, not a regular file");
    const std::string empty = write_temp("empty.toml", "");
    ASSERT_FALSE(load_level(empty.c_str(), slots, &level, error, sizeof error));
    EXPECT_EQ(std::string(error), empty + ": missing key \"textures\"");
    // Refused by its size, unread.
    const std::string large = write_temp("large.toml", "");
    ASSERT_EQ(truncate(large.c_str(), (16L << 20) + 1), 0);
    ASSERT_FALSE(load_level(large.c_str(), slots, &level, error, sizeof error));
    EXPECT_EQ(std::string(error), large + ": larger than 16 MiB; a level file is plain text");
    std::remove(large.c_str());
    // A message that does not fit is cut, still ended.
    char small[16];
    ASSERT_FALSE(load_level(missing.c_str(), slots, &level, small, sizeof small));
    EXPECT_EQ(std::strlen(small), sizeof small - 1);
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Levels from text in memory, checksums and identities.
// ---------------------------------------------------------------------------

bool same_walls(const Level &a, const Level &b)
{
    if (a.sector_count != b.sector_count || a.wall_count != b.wall_count) {
        return false;
    }
    for (int i = 0; i < a.wall_count; i++) {
        const Wall &p = a.walls[i];
        const Wall &q = b.walls[i];
        const long pn = p.neighbour != nullptr ? p.neighbour - a.sectors : -1;
        const long qn = q.neighbour != nullptr ? q.neighbour - b.sectors : -1;
        if (p.x != q.x || p.y != q.y || p.ux != q.ux || p.uy != q.uy || p.angle != q.angle ||
            p.length != q.length || p.texture != q.texture || pn != qn) {
            return false;
        }
    }
    return a.start_sector - a.sectors == b.start_sector - b.sectors && a.start_x == b.start_x &&
           a.start_y == b.start_y && a.start_angle == b.start_angle;
}

// The text's reader is the file's: the same records, checksum and
// messages, under the name it is given; it reads `size` bytes and not one
// more, whatever follows them.
TEST(LevelText, ReadsAsAFileDoes)
{
    const std::string path = write_temp("good.toml", GOOD);
    Level from_file = {};
    Level from_text = {};
    char error[512] = "";
    ASSERT_TRUE(load_level(path.c_str(), slots, &from_file, error, sizeof error)) << error;
    const std::string text = std::string(GOOD) + "this is not TOML [[[";
    ASSERT_TRUE(load_level_text("mine", text.data(), std::strlen(GOOD), slots, &from_text, error, sizeof error))
        << error;
    EXPECT_TRUE(same_walls(from_file, from_text));
    EXPECT_EQ(from_file.checksum, from_text.checksum);
    EXPECT_EQ(from_file.checksum, level_checksum(GOOD, std::strlen(GOOD)));
    EXPECT_STREQ(from_file.name, path.c_str());
    EXPECT_STREQ(from_text.name, "mine");
    EXPECT_EQ(from_file.built_in, 0);
    EXPECT_EQ(from_text.built_in, 0);
    free_level(&from_file);
    free_level(&from_text);

    Level refused = {};
    const std::string broken = with("[4, 1, \"stone\"]", "[4, 1, \"ston\"]");
    ASSERT_FALSE(load_level_text("mine", broken.data(), broken.size(), slots, &refused, error, sizeof error));
    EXPECT_STREQ(error, "mine:6: sector 1, wall 4: texture \"ston\" is not in \"textures\"");
    EXPECT_EQ(refused.sectors, nullptr);
    ASSERT_FALSE(load_level_text("mine", text.data(), text.size(), slots, &refused, error, sizeof error));
    EXPECT_EQ(std::string(error).rfind("mine:10: not TOML", 0), 0u) << error;
}

// 64-bit FNV-1a, with the published values for "", "a" and "foobar"; one
// byte more or changed changes it.
TEST(LevelText, ChecksumIsFnv1a64)
{
    EXPECT_EQ(level_checksum("", 0), 0xcbf29ce484222325ull);
    EXPECT_EQ(level_checksum("a", 1), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(level_checksum("foobar", 6), 0x85944171f73967e8ull);
    const std::string a = GOOD;
    std::string b = a;
    b[b.find("[4, 0]") + 1] = '5';
    EXPECT_NE(level_checksum(a.data(), a.size()), level_checksum(b.data(), b.size()));
    EXPECT_NE(level_checksum(a.data(), a.size()), level_checksum((a + "\n").data(), a.size() + 1));
}

// The record keeps where the level came from: the built-in level is
// marked and named as such; a file keeps the path as given, whatever bytes
// it holds, and the checksum of its bytes, the same under another name.
TEST(LevelText, TheRecordKeepsWhereTheLevelCameFrom)
{
    Level builtin = {};
    char error[512] = "";
    ASSERT_TRUE(load_builtin_level(slots, &builtin, error, sizeof error)) << error;
    EXPECT_EQ(builtin.built_in, 1);
    EXPECT_STREQ(builtin.name, BUILTIN_LEVEL_NAME);
    EXPECT_EQ(builtin.checksum, level_checksum(BUILTIN_LEVEL_TEXT, BUILTIN_LEVEL_SIZE));
    // The plain world, as it always was.
    EXPECT_EQ(builtin.plain, 1);
    EXPECT_EQ(builtin.fade, 0);
    for (int s = 0; s < builtin.sector_count; s++) {
        EXPECT_EQ(builtin.sectors[s].floor, 0);
        EXPECT_EQ(builtin.sectors[s].ceiling, 0x10000);
        EXPECT_EQ(builtin.sectors[s].light, FULL_LIGHT);
        EXPECT_EQ(builtin.sectors[s].floor_color, FLOOR_COLOR);
        EXPECT_EQ(builtin.sectors[s].ceiling_color, CEILING_COLOR);
    }
    free_level(&builtin);

    const std::string plain = write_temp("plain.toml", GOOD);
    const std::string odd = write_temp("odd\n\x1b[2J.toml", GOOD);
    for (const std::string &path : {plain, odd}) {
        Level level = {};
        ASSERT_TRUE(load_level(path.c_str(), slots, &level, error, sizeof error)) << error;
        EXPECT_EQ(level.built_in, 0);
        EXPECT_EQ(std::string(level.name), path);
        EXPECT_EQ(level.checksum, level_checksum(GOOD, std::strlen(GOOD)));
        free_level(&level);
    }
}

// Textures are numbered in the order the file names them, whichever way
// it writes the table, and walls draw from the slot of that number.
TEST(Levels, TexturesAreNumberedInTheOrderWritten)
{
    const char *const forms[] = {
        "textures = { zinc = \"z.pcx\", stone = \"brick.pcx\", moss = \"m.pcx\" }\npalette = \"stone\"\n",
        "textures.zinc = \"z.pcx\"\ntextures.stone = \"brick.pcx\"\ntextures.moss = \"m.pcx\"\n"
        "palette = \"stone\"\n",
        "palette = \"stone\"\n[textures]\nzinc = \"z.pcx\"\nstone = \"brick.pcx\"\n  moss = \"m.pcx\"\n",
    };
    for (const char *form : forms) {
        SCOPED_TRACE(form);
        std::string text = with("textures = { stone = \"brick.pcx\" }\n", "");
        // A [textures] header takes the keys after it: the form goes just
        // before the sectors.
        text.insert(text.find("[[sector]]"), std::string(form) + "\n");
        Level level = {};
        char error[512] = "";
        ASSERT_TRUE(load_level_text("forms", text.data(), text.size(), slots, &level, error, sizeof error)) << error;
        ASSERT_EQ(level.texture_count, 3);
        EXPECT_STREQ(level.texture_files[0], "z.pcx");
        EXPECT_STREQ(level.texture_files[1], "brick.pcx");
        EXPECT_STREQ(level.texture_files[2], "m.pcx");
        EXPECT_EQ(level.palette_texture, 1);
        for (int i = 0; i < level.wall_count; i++) {
            EXPECT_EQ(level.walls[i].texture, &slots[1]) << "wall " << i;
        }
        free_level(&level);
    }
}

// draw_map draws any level, or refuses it with the reader's message.
TEST(DrawMap, DrawsALevelOrSaysWhyNot)
{
    const std::string png = temp_folder() + "/ring.png";
    const std::string err = temp_folder() + "/draw_map.err";
    ASSERT_EQ(std::system((std::string(DRAW_MAP_BIN) + " " + level_path("ring.toml") + " " + png).c_str()), 0);
    std::ifstream in(png, std::ios::binary);
    char signature[8] = {};
    in.read(signature, sizeof signature);
    EXPECT_EQ(std::memcmp(signature, "\x89PNG\r\n\x1a\n", 8), 0);

    const std::string broken = write_temp("broken.toml", "textures = 1\n");
    const int status = std::system((std::string(DRAW_MAP_BIN) + " " + broken + " " + png + " 2>" + err).c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::ifstream message(err);
    std::string line;
    std::getline(message, line);
    EXPECT_EQ(line, "draw_map: " + broken +
                        ":1: \"textures\" must be a table of names and file names, e.g. { brick = \"brick.pcx\" }");

    // With no level, the built-in one: the same map as six-rooms.toml's.
    const std::string builtin_png = temp_folder() + "/built-in.png";
    const std::string six_png = temp_folder() + "/six-rooms.png";
    ASSERT_EQ(std::system((std::string(DRAW_MAP_BIN) + " " + builtin_png).c_str()), 0);
    ASSERT_EQ(std::system((std::string(DRAW_MAP_BIN) + " " + level_path("six-rooms.toml") + " " + six_png).c_str()), 0);
    std::ifstream a(builtin_png, std::ios::binary);
    std::ifstream b(six_png, std::ios::binary);
    std::stringstream drawn;
    std::stringstream filed;
    drawn << a.rdbuf();
    filed << b.rdbuf();
    EXPECT_GT(drawn.str().size(), 8u);
    EXPECT_EQ(drawn.str(), filed.str());

    // A level file given alone is not taken for the picture's name: it is
    // left as it was, with a usage line and status 2.
    const std::string level = write_temp("forgotten.toml", GOOD);
    for (const std::string &args : {level, level + " " + temp_folder() + "/map.gif"}) {
        SCOPED_TRACE(args);
        const int refused = std::system((std::string(DRAW_MAP_BIN) + " " + args + " 2>" + err).c_str());
        ASSERT_TRUE(WIFEXITED(refused));
        EXPECT_EQ(WEXITSTATUS(refused), 2);
        std::ifstream said(err);
        std::getline(said, line);
        EXPECT_EQ(line, "draw_map: the picture's name must end in .png");
        std::ifstream kept(level);
        std::stringstream text;
        text << kept.rdbuf();
        EXPECT_EQ(text.str(), GOOD);
    }
    EXPECT_FALSE(std::ifstream(temp_folder() + "/map.gif").good());
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Text the TOML library is not given: keys of too many parts, nesting too
// deep, more than any level can use.  Before the pass, a header or key of
// 35,000 parts crashed the reader, and 16 MiB of nested lists took a
// gigabyte before it was refused.
// ---------------------------------------------------------------------------

std::string repeated(const std::string &piece, long count, const char *between = "")
{
    std::string text;
    for (long i = 0; i < count; i++) {
        text += i == 0 ? "" : between;
        text += piece;
    }
    return text;
}

std::string key_of(long parts, const char *part = "a")
{
    return repeated(part, parts, ".");
}

// A 16 MiB file of lists within lists: `deep` of them in one another, as
// many side by side as fit.
std::string lists_16_mib(int deep)
{
    const std::string one = std::string(deep, '[') + std::string(deep, ']');
    const long count = ((16L << 20) - 8) / static_cast<long>(one.size() + 1);
    std::string text = "a = [" + repeated(one, count, ",") + "]\n";
    EXPECT_LE(text.size(), 16u << 20);
    return text;
}

TEST(BoundedText, IsRefusedBeforeItIsParsed)
{
    struct Case {
        const char *what;
        std::string text;
        std::string message;  // after "file:"
    };
    const std::string items = std::to_string(LEVEL_MAX_ITEMS);
    const std::string keys = std::to_string(LEVEL_MAX_KEYS);
    const std::string too_deep = "lists and tables nested more than 16 deep; at most 16 are allowed";
    const Case cases[] = {
        {"deep header", "textures = {}\n[" + key_of(35000) + "]\n", "2: a key of 35000 parts; at most 16 are allowed"},
        {"deep array of tables header", "[[" + key_of(17) + "]]\n", "1: a key of 17 parts; at most 16 are allowed"},
        {"deep dotted key", "\n" + key_of(35000) + " = 1\n", "2: a key of 35000 parts; at most 16 are allowed"},
        {"deep dotted key, spaced and quoted", "a . \"b\" . 'c' ." + key_of(14) + " = 1\n",
         "1: a key of 17 parts; at most 16 are allowed"},
        {"deep dotted key in an inline table", "start = { sector = 1, " + key_of(35000) + " = 1 }\n",
         "1: a key of 35000 parts; at most 16 are allowed"},
        {"deep list", "a = " + std::string(17, '[') + std::string(17, ']') + "\n", "1: " + too_deep},
        {"deep inline tables", "a = " + repeated("{ a = ", 17) + "1" + std::string(17, '}') + "\n", "1: " + too_deep},
        {"deep lists and tables", "a = [\n" + repeated("[{ a = ", 8) + "1" + repeated("}]", 8) + "\n]\n",
         "2: " + too_deep},
        {"nested empty lists, 16 MiB", lists_16_mib(200), "1: " + too_deep},
        // As deep as allowed, 16 MiB of them are still far too many.
        {"empty lists, 16 MiB", lists_16_mib(15),
         "1: more than " + items + " values, keys and lists; no level within the limits needs as many"},
        // 2 items on the first line, 5 on each of the others.
        {"too many values", "vertices = [\n" + repeated("[1.5, 2.5],\n", LEVEL_MAX_ITEMS / 5 + 10) + "]\n",
         std::to_string((LEVEL_MAX_ITEMS - 2) / 5 + 2) + ": more than " + items +
             " values, keys and lists; no level within the limits needs as many"},
        {"too many keys", repeated("[a]\n", LEVEL_MAX_KEYS + 1),
         std::to_string(LEVEL_MAX_KEYS + 1) + ": more than " + keys +
             " keys and table headers; no level within the limits needs as many"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = write_temp("bounds.toml", c.text);
        Level level;
        char error[512] = "";
        ASSERT_FALSE(load_level(path.c_str(), slots, &level, error, sizeof error));
        EXPECT_EQ(std::string(error), path + ":" + c.message);
    }
}

// Brackets, braces and dots in strings and comments are not the text's:
// a level full of them reads as before, and the lines the pass counts
// through multi-line strings are the parser's.
TEST(BoundedText, StringsAndCommentsDoNotCount)
{
    const std::string deep = std::string(17, '[') + std::string(17, '{') + key_of(17);
    const std::string textures = "# " + deep + "\n"
                                 "textures.\"" + key_of(17) + "\" = \"" + deep + "\\\".pcx\"\n"
                                 "textures.'" + key_of(17, "b") + "' = '" + deep + "\\.pcx'\n"
                                 "textures.multi = \"\"\"\n" + deep + "\n\\\"\"\"" + std::string(17, '[') + "\\\n  \"\"\"\n"
                                 "textures.literal = '''\n" + deep + "\n''''  # " + deep + "\n"
                                 "palette = \"" + key_of(17) + "\"  # " + deep + "\n";
    std::string text = GOOD;
    text.replace(0, text.find('\n') + 1, textures);
    const std::string stone = "\"" + key_of(17) + "\"";
    for (size_t at = text.find("\"stone\""); at != std::string::npos; at = text.find("\"stone\"", at)) {
        text.replace(at, 7, stone);
    }

    const std::string path = write_temp("strings.toml", text);
    Level level;
    char error[512] = "";
    ASSERT_TRUE(load_level(path.c_str(), slots, &level, error, sizeof error)) << error;
    ASSERT_EQ(level.texture_count, 4);
    EXPECT_EQ(std::string(level.texture_files[0]), deep + "\".pcx");
    EXPECT_EQ(std::string(level.texture_files[1]), deep + "\\.pcx");
    EXPECT_EQ(std::string(level.texture_files[2]), deep + "\n\"\"\"" + std::string(17, '['));
    EXPECT_EQ(std::string(level.texture_files[3]), deep + "\n'");
    free_level(&level);

    // A fault after them is found on the line the parser counts (20), by
    // the pass and by the parser alike.
    for (const char *fault : {"[[x]] = 1", "x.y = 2"}) {
        SCOPED_TRACE(fault);
        const std::string deep_key = write_temp("strings.toml", text + key_of(17) + " = 1\n");
        ASSERT_FALSE(load_level(deep_key.c_str(), slots, &level, error, sizeof error));
        EXPECT_EQ(std::string(error), deep_key + ":20: a key of 17 parts; at most 16 are allowed");
        const std::string broken = write_temp("strings.toml", text + fault + "\n");
        ASSERT_FALSE(load_level(broken.c_str(), slots, &level, error, sizeof error));
        EXPECT_EQ(std::string(error).rfind(broken + ":20: ", 0), 0u) << error;
    }
}

// The bounds hold back no level within the limits, however it is written:
// 65,536 vertices and as many portals, in 4,096 sectors, each with every
// trailing comma and decimal point TOML allows, a dotted key for each of
// 32 textures, and the start with all four keys.  The pass lets it
// through; the reader goes on to refuse its shape.  The sectors are
// written three ways: sections of walls alone, sections with every key a
// sector may have, and inline tables with every key, the form that counts
// the most.
TEST(BoundedText, ALevelAtEveryLimitIsParsed)
{
    enum Form { WALLS_ONLY_SECTIONS, EVERY_KEY_SECTIONS, INLINE_TABLES };
    for (Form form : {WALLS_ONLY_SECTIONS, EVERY_KEY_SECTIONS, INLINE_TABLES}) {
        SCOPED_TRACE(form);
        std::string text;
        for (int t = 0; t < LEVEL_MAX_TEXTURES; t++) {
            text += "textures.t" + std::to_string(t) + " = \"brick.pcx\"\n";
        }
        text += "palette = \"t0\"\nceiling = 1\nfloor = 2\nstart = { sector = 1, x = 0.5, y = 0.5, heading = 0.5 }\n";
        if (form != WALLS_ONLY_SECTIONS) {
            text += "fade = 6.5\n";
        }
        text += "vertices = [";
        for (int v = 0; v < LEVEL_MAX_VERTICES; v++) {
            text += "[" + std::to_string(v % 8000) + ".5, " + std::to_string(v / 8000) + ".5,],";
        }
        text += "]\n";
        const int line = form == WALLS_ONLY_SECTIONS ? 39 : 40;  // of the first sector's walls
        if (form == INLINE_TABLES) {
            text += "sector = [\n";
        }
        const int walls = LEVEL_MAX_WALLS / LEVEL_MAX_SECTORS;
        for (int s = 0; s < LEVEL_MAX_SECTORS; s++) {
            std::string list = "[";
            for (int w = 0; w < walls; w++) {
                list += "[" + std::to_string(s * walls + w + 1) + ", " + std::to_string(s * walls + (w + 1) % walls + 1) +
                        ", \"t1\", " + std::to_string((s + 1) % LEVEL_MAX_SECTORS + 1) + ",],";
            }
            list += "]";
            const std::string keys[] = {"floor_height = 0.5", "ceiling_height = 1.5", "light = 1", "floor = 3",
                                        "ceiling = 4"};
            if (form == INLINE_TABLES) {
                text += "{walls = " + list;
                for (const std::string &k : keys) {
                    text += ", " + k;
                }
                text += "},\n";
            } else {
                text += "[[sector]]\nwalls = " + list + "\n";
                if (form == EVERY_KEY_SECTIONS) {
                    for (const std::string &k : keys) {
                        text += k + "\n";
                    }
                }
            }
        }
        if (form == INLINE_TABLES) {
            text += "]\n";
        }
        const std::string path = write_temp("limits.toml", text);
        Level level;
        char error[512] = "";
        ASSERT_FALSE(load_level(path.c_str(), slots, &level, error, sizeof error));
        // Its first sector's corners all lie on the row y = 0.5.
        EXPECT_EQ(std::string(error), path + ":" + std::to_string(line) +
                                          ": sector 1: every corner lies on one line; a sector must enclose an area, "
                                          "with at least three corners that turn left");
    }
}

// ---------------------------------------------------------------------------
// Names in messages.
// ---------------------------------------------------------------------------

TEST(ShownNames, HaveTheirControlCharactersEscaped)
{
    struct Case {
        const char *name;
        const char *shown;
    };
    const Case cases[] = {
        {"brick.pcx", "brick.pcx"},
        {"a\nb", "a\\nb"},
        {"tab\there\r", "tab\\there\\r"},
        {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
        {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
        {"csi \xc2\x9b" "2J", "csi \\xc2\\x9b2J"},              // the C1 controls, in UTF-8
        {"caf\xc3\xa9 \xc2\xa0 \xe2\x82\xac", "caf\xc3\xa9 \xc2\xa0 \xe2\x82\xac"},  // letters stay
        {"back\\slash\\n", "back\\slash\\n"},                   // twice escaped is once escaped
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        char out[64];
        EXPECT_EQ(std::string(escape_controls(c.name, out, sizeof out)), c.shown);
        char again[64];
        EXPECT_EQ(std::string(escape_controls(out, again, sizeof again)), c.shown);
    }
    // Cut before an escape that does not fit, and ended.
    char out[7];
    std::memset(out, 'z', sizeof out);
    EXPECT_EQ(std::string(escape_controls("ab\x1b" "cd", out, 6)), "ab");
    EXPECT_EQ(std::string(escape_controls("ab\ncd", out, 6)), "ab\\nc");
    EXPECT_EQ(out[6], 'z');
}

// The reader's messages: the file's path and the names in it.
TEST(ShownNames, InTheReadersMessages)
{
    const std::string folder = temp_folder() + "/odd\x1b[2J\nfolder";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string path = folder + "/level.toml";
    std::ofstream(path) << with("[3, 4, \"stone\"]", "[3, 4, \"st\\u001b[31mone\\n\"]");
    Level level;
    char error[512] = "";
    ASSERT_FALSE(load_level(path.c_str(), slots, &level, error, sizeof error));
    EXPECT_EQ(std::string(error), temp_folder() + "/odd\\x1b[2J\\nfolder/level.toml:6: sector 1, wall 3: texture "
                                                  "\"st\\x1b[31mone\\n\" is not in \"textures\"");
}

}  // namespace

namespace {

long resident_kb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return -1;
}

// What the parse used goes back to the system once the level is read:
// 400,000 strings take some 40 MB in the parser's tree, which malloc kept
// after the reading until it gave them back.  The sanitizers' heap is not
// malloc's.
TEST(BoundedText, TheParsesMemoryGoesBack)
{
#ifdef PORTALWALK_SANITIZE
    GTEST_SKIP() << "the sanitizers' heap keeps what is freed";
#endif
    const std::string path = write_temp("strings.toml", "a = [" + repeated("\"\"", 400000, ",") + "]\n");
    Level level;
    char error[512] = "";
    const long before = resident_kb();
    ASSERT_FALSE(load_level(path.c_str(), slots, &level, error, sizeof error));
    EXPECT_EQ(std::string(error), path + ":1: unknown key \"a\"");
    EXPECT_LT(resident_kb() - before, 16 * 1024);
}

}  // namespace
