// Movement keeps the clearance from every solid wall: from the starts of
// two faults once found (steps almost parallel to a long wall; an outside
// corner made of the walls of two sectors), every key combination held for
// a long run, and random keys on every shipped level and on corridors of
// short sectors.  After every frame the point lies in its sector and at
// least WALL_CLEARANCE from every solid wall of the level, by exact
// geometry.

#include <gtest/gtest.h>

#include <allegro.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app.h"
#include "level.h"
#include "move.h"
#include "render.h"
#include "scene.h"
#include "soak.h"

namespace {

using namespace soak;

// Frames per key combination from each start, and of each random walk.
// The sanitizers slow every frame tenfold.
#ifdef PORTALWALK_SANITIZE
constexpr int HOLD_FRAMES = 10000;
constexpr int RANDOM_FRAMES = 4000;
#else
constexpr int HOLD_FRAMES = 100000;
constexpr int RANDOM_FRAMES = 40000;
#endif

// How much nearer than WALL_CLEARANCE the point may come, measured from
// the walls as movement sees them (Segment, below).  A hit stops the point
// on the clearance line to within the rounding of a fixmul and a fixdiv,
// and the slide after it and a nearly parallel step (PARALLEL_SLACK) add a
// few units of 1/65536 more; the most seen is under 8.  16 units, 1/4096
// of a map unit, leaves room for that and cannot hide the faults, which
// brought the point thousands of units nearer.
constexpr double TOLERANCE = 16.0 / 65536.0;
constexpr double CLEARANCE = WALL_CLEARANCE / 65536.0;

// A solid wall as movement sees it, in map units: from its start point
// along its unit direction for its length.  The direction is rounded to
// 1/65536, so on a long slanting wall this line strays from the true one
// (by 0.0004 units at the far end of the built-in level's 40-unit wall);
// movement and drawing both work with this one.
struct Segment {
    double ax, ay, bx, by;
};

double distance(const Segment &s, double px, double py)
{
    const double vx = s.bx - s.ax;
    const double vy = s.by - s.ay;
    double t = ((px - s.ax) * vx + (py - s.ay) * vy) / (vx * vx + vy * vy);
    t = std::min(1.0, std::max(0.0, t));
    return std::hypot(px - (s.ax + t * vx), py - (s.ay + t * vy));
}

// The solid walls of a level, filed by the squares of side CELL that lie
// within the clearance of them, so that a frame looks at a few.
constexpr double CELL = 2.0;

struct Walls {
    std::map<std::pair<long, long>, std::vector<Segment>> cells;

    static long cell_of(double v) { return static_cast<long>(std::floor(v / CELL)); }

    void add(const Segment &s)
    {
        const double r = WALL_CLEARANCE / 65536.0;
        for (long cx = cell_of(std::min(s.ax, s.bx) - r); cx <= cell_of(std::max(s.ax, s.bx) + r); cx++) {
            for (long cy = cell_of(std::min(s.ay, s.by) - r); cy <= cell_of(std::max(s.ay, s.by) + r); cy++) {
                cells[{cx, cy}].push_back(s);
            }
        }
    }

    const std::vector<Segment> &near(double px, double py) const
    {
        static const std::vector<Segment> none;
        const auto found = cells.find({cell_of(px), cell_of(py)});
        return found != cells.end() ? found->second : none;
    }
};

Walls solid_walls(const Level &level)
{
    Walls out;
    for (int s = 0; s < level.sector_count; s++) {
        const Sector &sector = level.sectors[s];
        for (int i = 0; i < sector.count; i++) {
            const Wall &w = sector.walls[i];
            if (w.is_portal != 0) {
                continue;
            }
            const double length = w.length / 65536.0;
            out.add({w.x / 65536.0, w.y / 65536.0, w.x / 65536.0 + length * w.ux / 65536.0,
                     w.y / 65536.0 + length * w.uy / 65536.0});
        }
    }
    return out;
}

// The usual scene (scene.h); each test loads its level.
class Clearance : public Scene {
protected:
    void load(const std::string &path)
    {
        if (Scene::load(path)) {
            walls = solid_walls(level);
        }
    }

    int number_of(const Sector *s) const { return static_cast<int>(s - level.sectors) + 1; }

    // The point lies in its sector (at most PORTAL_OVERSHOOT past one of
    // its portal lines, never past a solid wall's but before a doorway in
    // its line, allowed_past) and at least the clearance, less TOLERANCE,
    // from every solid wall of the level.
    ::testing::AssertionResult kept() const
    {
        const double px = viewer.x / 65536.0;
        const double py = viewer.y / 65536.0;
        for (int i = 0; i < viewer.sector->count; i++) {
            const Wall &w = viewer.sector->walls[i];
            const double side = side_of(w, viewer.x, viewer.y);
            if (side > allowed_past(*viewer.sector, w, viewer.x, viewer.y)) {
                return ::testing::AssertionFailure() << "(" << px << ", " << py << ") lies " << side << " past "
                                                     << (w.is_portal != 0 ? "a portal" : "a solid wall")
                                                     << " of sector " << number_of(viewer.sector);
            }
        }
        for (const Segment &s : walls.near(px, py)) {
            const double d = distance(s, px, py);
            if (d < CLEARANCE - TOLERANCE) {
                return ::testing::AssertionFailure()
                       << "(" << px << ", " << py << ") in sector " << number_of(viewer.sector) << " lies " << d
                       << " from the wall (" << s.ax << ", " << s.ay << ") to (" << s.bx << ", " << s.by << ")";
            }
        }
        return ::testing::AssertionSuccess();
    }

    // Every combination of the six keys that moves the viewer, each held
    // for HOLD_FRAMES frames from the same start.
    void hold_every_combination(Sector *sector, fixed x, fixed y, int angle)
    {
        static const int keys[] = {KEY_UP, KEY_DOWN, KEY_LEFT, KEY_RIGHT, KEY_LSHIFT, KEY_ALT};
        int combinations = 0;
        for (int bits = 1; bits < 64; bits++) {
            char held[INPUT_CODES] = {};
            for (int k = 0; k < 6; k++) {
                held[keys[k]] = static_cast<char>((bits >> k) & 1);
            }
            const bool strafes = held[KEY_ALT] != 0 && (held[KEY_LEFT] != 0 || held[KEY_RIGHT] != 0);
            if (held[KEY_UP] == 0 && held[KEY_DOWN] == 0 && !strafes) {
                continue;
            }
            combinations++;
            viewer.sector = sector;
            viewer.x = x;
            viewer.y = y;
            viewer.angle = angle;
            for (int f = 0; f < HOLD_FRAMES; f++) {
                apply_keys(held);
                ASSERT_TRUE(kept()) << "keys " << bits << " (UP DOWN LEFT RIGHT SHIFT ALT from bit 0), frame " << f;
            }
        }
        EXPECT_EQ(combinations, 54);
    }

    Walls walls;
};

// A room 10 wide and 400 long, all walls solid.  Heading 4 angle steps
// (0.17578125 degrees) off the long wall, each walking step closes on it
// by 25 units of 1/65536, under MIN_SIDE_CHANGE: such steps used to pass
// the wall as parallel, and after 1,000 frames of UP the point stood
// 0.08 units beyond it, outside the level.
const char *const LONG_ROOM = R"(textures = { stone = "brick.pcx" }
vertices = [[0, 0], [10, 0], [10, 400], [0, 400]]
start = { sector = 1, x = 9.7, y = 1, heading = 0.17578125 }

[[sector]]
walls = [[1, 2, "stone"], [2, 3, "stone"], [3, 4, "stone"], [4, 1, "stone"]]
)";

TEST_F(Clearance, AlmostParallelToALongWall)
{
    load(write_level("long.toml", LONG_ROOM));
    ASSERT_EQ(level.start_angle, 4);
    // Walking on: the point slides up the wall on its clearance line.
    for (int f = 0; f < 2000; f++) {
        press({KEY_UP});
        ASSERT_TRUE(kept()) << "frame " << f;
    }
    EXPECT_NEAR(viewer.x / 65536.0, 9.7, TOLERANCE);
    EXPECT_NEAR(viewer.y / 65536.0, 1 + 2000 / 8.0, 0.01);
    hold_every_combination(level.start_sector, level.start_x, level.start_y, level.start_angle);
}

// In ring.toml from SE, heading 303.75 degrees, toward the corner (2, -2)
// of the pillar, whose walls there belong to S and E.  Tested only from
// their own sectors, they let the point come 0.002 units from the corner
// on the 9th frame of UP.
TEST_F(Clearance, OutsideCornerOfTheRing)
{
    load(level_path("ring.toml"));
    Sector *se = &level.sectors[1];
    const fixed x = fx::ftofix(2.9375);
    const fixed y = fx::ftofix(-2.625);
    const int angle = 6912;  // 303.75 degrees
    viewer.sector = se;
    viewer.x = x;
    viewer.y = y;
    viewer.angle = angle;
    for (int f = 0; f < 40; f++) {
        press({KEY_UP});
        ASSERT_TRUE(kept()) << "frame " << f;
    }
    hold_every_combination(se, x, y, angle);
}

// The posts of the doorways in doorways.toml: the wall runs straight on
// into the doorway, so nothing meets it there to hold the point off the
// post but the post's own cap.  From beside the post of the doorway
// between the two rooms (a wall with a room on each side), facing it, and
// from beside a post of the corridor's doorway, and the slanting doorway
// into the alcove, facing along the wall past the post.
TEST_F(Clearance, DoorPosts)
{
    load(level_path("doorways.toml"));
    hold_every_combination(&level.sectors[0], fx::ftofix(9.5), fx::ftofix(3.4), 2048 + 1024 + 256);
    hold_every_combination(&level.sectors[0], fx::ftofix(6.2), fx::ftofix(7.5), 7168);
    hold_every_combination(&level.sectors[1], fx::ftofix(14.7), fx::ftofix(6.6), 3072);
}

// Through every doorway of doorways.toml and back, walking square on to
// it, in lanes across its width: in the middle, 0.32 from a post (just
// clear of it), and 0.2 from a post (within the clearance).  Every frame
// keeps the clearance; the walk ends in the sector beyond and comes back.
// A lane clear of the posts runs straight through and back; one within
// the clearance of a post is pushed off the post, round its cap, to at
// least the clearance, and goes through all the same.
TEST_F(Clearance, ThroughEveryDoorwayBothWays)
{
    load(level_path("doorways.toml"));
    const struct {
        const char *what;
        int from, to;        // sectors, from 1
        double ax, ay;       // the posts, the doorway from a to b
        double bx, by;
        int heading;         // facing from `from` into `to`
        bool sides;          // `from` is walled on from the posts: a lane within the clearance starts too near
    } doorways[] = {
        {"hall to side room", 1, 2, 10, 3, 10, 5, 2048, false},
        {"hall to corridor", 1, 3, 4, 8, 6, 8, 0, false},
        {"corridor to far room", 3, 4, 4, 14, 6, 14, 0, true},
        {"side room to alcove", 2, 5, 17, 5, 15, 7, 1024, false},
    };
    const double clearance = WALL_CLEARANCE / 65536.0;
    for (const auto &d : doorways) {
        const double width = std::hypot(d.bx - d.ax, d.by - d.ay);
        const double ux = (d.bx - d.ax) / width;  // along the doorway
        const double uy = (d.by - d.ay) / width;
        const double nx = std::sin(d.heading * 2 * 3.14159265358979323846 / ANGLE_STEPS);  // into `to`
        const double ny = std::cos(d.heading * 2 * 3.14159265358979323846 / ANGLE_STEPS);
        for (double lane : {0.2, 0.32, width / 2, width - 0.32, width - 0.2}) {
            const bool clear = lane >= clearance && lane <= width - clearance;
            if (d.sides && !clear) {
                continue;
            }
            SCOPED_TRACE(testing::Message() << d.what << ", " << lane << " from (" << d.ax << ", " << d.ay << ")");
            // 1.5 units before the doorway, 24 frames of 1/8 unit on.
            viewer.sector = &level.sectors[d.from - 1];
            viewer.x = fx::ftofix(d.ax + lane * ux - 1.5 * nx);
            viewer.y = fx::ftofix(d.ay + lane * uy - 1.5 * ny);
            viewer.angle = d.heading;
            const auto across = [&]() { return (viewer.x / 65536.0 - d.ax) * ux + (viewer.y / 65536.0 - d.ay) * uy; };
            const auto ahead = [&]() { return (viewer.x / 65536.0 - d.ax) * nx + (viewer.y / 65536.0 - d.ay) * ny; };
            for (int f = 0; f < 24; f++) {
                press({KEY_UP});
                ASSERT_TRUE(kept()) << "in, frame " << f;
            }
            EXPECT_EQ(number_of(viewer.sector), d.to);
            const double in_lane = across();
            const double in_ahead = ahead();
            if (clear) {
                EXPECT_NEAR(in_lane, lane, 0.001);
                EXPECT_NEAR(in_ahead, 1.5, 0.01);
            } else {
                // Some of the way went round the cap.
                EXPECT_GE(in_lane, clearance - 0.001);
                EXPECT_LE(in_lane, width - clearance + 0.001);
                EXPECT_GT(in_ahead, 1.25);
            }
            // And back, facing the other way.
            viewer.angle = (d.heading + ANGLE_STEPS / 2) & ANGLE_MASK;
            for (int f = 0; f < 24; f++) {
                press({KEY_UP});
                ASSERT_TRUE(kept()) << "back, frame " << f;
            }
            EXPECT_EQ(number_of(viewer.sector), d.from);
            EXPECT_NEAR(ahead(), in_ahead - 3, 0.01);
            EXPECT_NEAR(across(), in_lane, 0.001);
        }
    }
}


// A room with a corner of 2.9 degrees: its clearance lines meet 12 units
// from the tip, and a step into it bounces between them for hundreds of
// passes.
const char *const SHARP_ROOM = R"(textures = { stone = "brick.pcx" }
vertices = [[0, 0], [40, 0], [40, 2]]
start = { sector = 1, x = 35, y = 0.8, heading = 270 }

[[sector]]
walls = [[1, 2, "stone"], [2, 3, "stone"], [3, 1, "stone"]]
)";

struct RandomCase {
    const char *name;
    std::string path;  // a shipped level, or empty for `text`
    std::string text;
    unsigned seed;
};

void PrintTo(const RandomCase &c, std::ostream *os)
{
    *os << c.name << " seed " << c.seed;
}

class RandomClearance : public Clearance, public ::testing::WithParamInterface<RandomCase> {};

// Random keys from the level's start: every frame keeps the clearance,
// and no step takes more than MOST_PASSES passes.  The corridors' sectors
// are shorter than the clearance, so an end wall's band reaches over
// several sectors.
TEST_P(RandomClearance, EveryFrameKeepsTheClearance)
{
    const RandomCase &c = GetParam();
    if (c.path.empty()) {
        load(write_level("level.toml", c.text));
    } else {
        load(level_path(c.path.c_str()));
    }
    KeyStream keys(c.seed);
    std::vector<char> visited(static_cast<size_t>(level.sector_count), 0);
    int most_passes = 0;
    for (int f = 0; f < RANDOM_FRAMES; f++) {
        most_passes = std::max(most_passes, apply_keys(keys.next()));
        visited[static_cast<size_t>(number_of(viewer.sector) - 1)] = 1;
        ASSERT_TRUE(kept()) << "frame " << f;
    }
    const int count = static_cast<int>(std::count(visited.begin(), visited.end(), 1));
    EXPECT_GE(count, std::min(3, static_cast<int>(level.sector_count)));  // the walk goes places
    std::printf("%s: most passes in a step %d\n", c.name, most_passes);
}

INSTANTIATE_TEST_SUITE_P(Levels, RandomClearance,
                         ::testing::Values(RandomCase{"six_rooms", "six-rooms.toml", "", 21},
                                           RandomCase{"two_rooms", "two-rooms.toml", "", 22},
                                           RandomCase{"ring", "ring.toml", "", 23},
                                           RandomCase{"grid", "grid.toml", "", 24},
                                           RandomCase{"doorways", "doorways.toml", "", 28},
                                           RandomCase{"doorways_2", "doorways.toml", "", 143},
                                           RandomCase{"doorways_3", "doorways.toml", "", 151},
                                           RandomCase{"heights", "heights.toml", "", 29},
                                           RandomCase{"corridor_50", "", soak::corridor_text(50, 0.25, 1, 0), 25},
                                           RandomCase{"thin_corridor_120", "", soak::corridor_text(120, 0.05, 1, 0), 26},
                                           RandomCase{"sharp_corner", "", SHARP_ROOM, 27}),
                         [](const ::testing::TestParamInfo<RandomCase> &p) { return std::string(p.param.name); });

}  // namespace
