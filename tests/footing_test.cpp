// Where a step may end: inside the sector named, the clearance off every
// solid wall, every portal that may not be walked through and every
// corner, measured exactly from the walls' true end points; never through
// a portal too high to step up or too low to pass; and the eye following
// the floor.  The faults once found each start from where they showed:
// up the portal line of the built-in level into a corner, a step nearly
// parallel to a portal, three sectors at one corner, a wall across the
// coordinate bound; then random keys on every shipped level and on
// levels of steps, openings, ledges and walls in many pieces.

#include <gtest/gtest.h>

#include <allegro.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app.h"
#include "level.h"
#include "move.h"
#include "scene.h"
#include "shapes.h"
#include "soak.h"

namespace {

using namespace shapes;
using namespace soak;

#ifdef PORTALWALK_SANITIZE
constexpr int FOOTING_FRAMES = 2000;
#else
constexpr int FOOTING_FRAMES = 20000;
#endif

// How far an end may lie past a line of its sector, and inside the
// clearance of what holds it off: 2 and 16 units of 1/65536, rounding.
// The faults put the point 800 to 16000 units wrong.
constexpr double PAST = 2.0 / 65536;
constexpr double SLACK = 16.0 / 65536;
constexpr double CLEARANCE = WALL_CLEARANCE / 65536.0;
constexpr fixed UNIT = 0x10000;

// A wall as it truly is, in map units: from its start to the start of the
// wall of its sector that begins where it ends.
struct Seg {
    double ax, ay, bx, by;
};

Seg true_segment(const Sector &s, const Wall &w)
{
    const double ex = (w.x + static_cast<double>(w.length) * w.ux / 65536.0) / 65536.0;
    const double ey = (w.y + static_cast<double>(w.length) * w.uy / 65536.0) / 65536.0;
    Seg g = {w.x / 65536.0, w.y / 65536.0, ex, ey};
    double best = 1e9;
    for (int i = 0; i < s.count; i++) {
        const Wall &v = s.walls[i];
        const double d = std::hypot(v.x / 65536.0 - ex, v.y / 65536.0 - ey);
        if (&v != &w && d < best) {
            best = d;
            g.bx = v.x / 65536.0;
            g.by = v.y / 65536.0;
        }
    }
    return g;
}

// Signed distance from the line, positive on the sector's side.
double inner(const Seg &g, double px, double py)
{
    const double vx = g.bx - g.ax;
    const double vy = g.by - g.ay;
    return (vx * (py - g.ay) - vy * (px - g.ax)) / std::hypot(vx, vy);
}

double distance(const Seg &g, double px, double py)
{
    const double vx = g.bx - g.ax;
    const double vy = g.by - g.ay;
    double t = ((px - g.ax) * vx + (py - g.ay) * vy) / (vx * vx + vy * vy);
    t = std::min(1.0, std::max(0.0, t));
    return std::hypot(px - (g.ax + t * vx), py - (g.ay + t * vy));
}

// The rule, written out: up at most STEP_HEIGHT, an opening of at least
// VIEWER_HEIGHT.
bool may_walk(const Sector &from, const Sector &to)
{
    return to.floor - from.floor <= STEP_HEIGHT &&
           std::min(from.ceiling, to.ceiling) - std::max(from.floor, to.floor) >= VIEWER_HEIGHT;
}

class Footing : public Scene {
protected:
    void load_text(const std::string &text) { ASSERT_TRUE(load(write_level("level.toml", text))); }

    int number_of(const Sector *s) const { return static_cast<int>(s - level.sectors) + 1; }

    // The viewer lies in its sector and keeps the clearance off every
    // solid wall of the level, every portal of its own sector that may
    // not be walked through and every wall of a sector that may not be
    // walked into from any side (but its own); its eye is inside the sector's floor and
    // ceiling, EYE_MARGIN from each.
    ::testing::AssertionResult sound() const
    {
        const double px = viewer.x / 65536.0;
        const double py = viewer.y / 65536.0;
        const Sector &here = *viewer.sector;
        if (viewer.eye < here.floor + EYE_MARGIN || viewer.eye > here.ceiling - EYE_MARGIN) {
            return ::testing::AssertionFailure() << "the eye at " << viewer.eye / 65536.0 << " in sector "
                                                 << number_of(&here) << " of floor " << here.floor / 65536.0
                                                 << " and ceiling " << here.ceiling / 65536.0;
        }
        for (int i = 0; i < here.count; i++) {
            const Wall &w = here.walls[i];
            const Seg g = true_segment(here, w);
            if (inner(g, px, py) < -PAST) {
                return ::testing::AssertionFailure() << "(" << px << ", " << py << ") lies " << -inner(g, px, py)
                                                     << " outside sector " << number_of(&here);
            }
            if (w.is_portal != 0 && !may_walk(here, *w.neighbour) && distance(g, px, py) < CLEARANCE - SLACK) {
                return ::testing::AssertionFailure() << "(" << px << ", " << py << ") lies " << distance(g, px, py)
                                                     << " from a portal of sector " << number_of(&here)
                                                     << " that may not be walked through";
            }
        }
        for (int s = 0; s < level.sector_count; s++) {
            const Sector &sector = level.sectors[s];
            const bool shut = &sector != &here && !reachable(sector);
            for (int i = 0; i < sector.count; i++) {
                const Wall &w = sector.walls[i];
                if (w.is_portal != 0 && !shut) {
                    continue;
                }
                const Seg g = true_segment(sector, w);
                // Most walls lie far off: a bounding box first.
                if (px < std::min(g.ax, g.bx) - 1 || px > std::max(g.ax, g.bx) + 1 ||
                    py < std::min(g.ay, g.by) - 1 || py > std::max(g.ay, g.by) + 1) {
                    continue;
                }
                const double d = distance(g, px, py);
                if (d < CLEARANCE - SLACK) {
                    return ::testing::AssertionFailure()
                           << "(" << px << ", " << py << ") in sector " << number_of(&here) << " lies " << d
                           << " from the wall (" << g.ax << ", " << g.ay << ") to (" << g.bx << ", " << g.by << ")";
                }
            }
        }
        return ::testing::AssertionSuccess();
    }

    // Whether any neighbour of the sector may walk into it.  One that none
    // may is held off all round: its portals are solid walls seen from
    // beyond.
    static bool reachable(const Sector &sector)
    {
        for (int i = 0; i < sector.count; i++) {
            const Wall &w = sector.walls[i];
            if (w.is_portal != 0 && may_walk(*w.neighbour, sector)) {
                return true;
            }
        }
        return false;
    }

    // From one frame's sector to the next only through portals that may
    // be walked through, a few of them at most.
    ::testing::AssertionResult walked(const Sector *from, const Sector *to) const
    {
        std::vector<const Sector *> reach{from};
        for (size_t k = 0; k < reach.size() && k < 64; k++) {
            if (reach[k] == to) {
                return ::testing::AssertionSuccess();
            }
            for (int i = 0; i < reach[k]->count; i++) {
                const Wall &w = reach[k]->walls[i];
                if (w.is_portal != 0 && may_walk(*reach[k], *w.neighbour) &&
                    std::find(reach.begin(), reach.end(), w.neighbour) == reach.end()) {
                    reach.push_back(w.neighbour);
                }
            }
        }
        return ::testing::AssertionFailure() << "from sector " << number_of(from) << " to " << number_of(to)
                                             << " through a portal that may not be walked through";
    }

    // Holds the keys for `frames` frames from (x, y) in sector s at a
    // heading, every frame sound.
    void hold(int s, double x, double y, int angle, const std::vector<int> &keys, int frames)
    {
        viewer.sector = &level.sectors[s - 1];
        viewer.x = fx::ftofix(x);
        viewer.y = fx::ftofix(y);
        viewer.angle = angle;
        for (int f = 0; f < frames; f++) {
            const Sector *before = viewer.sector;
            press(keys);
            ASSERT_TRUE(sound()) << "frame " << f;
            ASSERT_TRUE(walked(before, viewer.sector)) << "frame " << f;
        }
    }
};

// Up the portal line x = -5 between S1 and S2 of the built-in level,
// running, toward vertex 3 (-5, 2), where the portal meets S1's wall to
// (-4, 4) and S2's to (-7, 10) at angles; and down it at heading 4096
// toward vertex 4 (-5, -2).  The point came 0.07 from the vertex.
TEST_F(Footing, UpThePortalLineIntoTheCorners)
{
    ASSERT_TRUE(load(level_path("six-rooms.toml")));
    for (int s : {1, 2}) {
        SCOPED_TRACE(s == 1 ? "from S1" : "from S2");
        hold(s, -5, -1, 0, {KEY_UP, KEY_LSHIFT}, 40);
        hold(s, -5, 1, 4096, {KEY_UP, KEY_LSHIFT}, 40);
    }
}

// Two rooms side by side, the portal x = 10 between them; a step at 1 to
// 4 angle steps off the portal's line changes its side value by 30 or
// less.  The point crossed nothing and lay up to 0.012 past the line,
// named in the room it had left.
const char *const SIDE_BY_SIDE = R"(textures = { stone = "brick.pcx" }
vertices = [[0, 0], [10, 0], [20, 0], [20, 40], [10, 40], [0, 40]]
start = { sector = 1, x = 5, y = 5, heading = 0 }

[[sector]]
walls = [[1, 2, "stone"], [2, 5, "stone", 2], [5, 6, "stone"], [6, 1, "stone"]]

[[sector]]
walls = [[2, 3, "stone"], [3, 4, "stone"], [4, 5, "stone"], [5, 2, "stone", 1]]
)";

TEST_F(Footing, NearlyParallelToAPortal)
{
    load_text(SIDE_BY_SIDE);
    for (int off : {1, 2, 3, 4}) {
        for (bool run : {false, true}) {
            SCOPED_TRACE(testing::Message() << off << " steps off, " << (run ? "running" : "walking"));
            std::vector<int> keys{KEY_UP};
            if (run) {
                keys.push_back(KEY_LSHIFT);
            }
            // Into the right room, and back into the left one.
            hold(1, 10 - 0.0005, 1, off, keys, 280);
            EXPECT_EQ(number_of(viewer.sector), 2);
            hold(2, 10 + 0.0005, 1, ANGLE_STEPS - off, keys, 280);
            EXPECT_EQ(number_of(viewer.sector), 1);
        }
    }
}

// Two wedges of 10 degrees from the origin share the portal up x = 0 to
// (0, 20); the right one's far edge is a portal into a room, the left
// one's a solid wall.  Up the wedges toward (0, 20) the point jumped 0.27
// in a step and ended 0.072 from the solid wall.
const char *const WEDGES = R"(textures = { stone = "brick.pcx" }
vertices = [[0, 0], [3.472964, 19.696155], [0, 20], [-3.472964, 19.696155], [3.472964, 24], [0, 24]]
start = { sector = 1, x = 0.5, y = 10, heading = 0 }

[[sector]]
walls = [[1, 2, "stone"], [2, 3, "stone", 3], [3, 1, "stone", 2]]

[[sector]]
walls = [[1, 3, "stone", 1], [3, 4, "stone"], [4, 1, "stone"]]

[[sector]]
walls = [[3, 2, "stone", 1], [2, 5, "stone"], [5, 6, "stone"], [6, 3, "stone"]]
)";

TEST_F(Footing, ThreeSectorsAtOneCorner)
{
    load_text(WEDGES);
    for (int s : {1, 2}) {
        for (double x : {-0.6, -0.3, -0.1, 0.0, 0.1, 0.3, 0.6}) {
            if ((s == 1) != (x >= 0)) {
                continue;
            }
            for (int angle : {8150, 8180, 0, 12, 40}) {
                for (bool run : {false, true}) {
                    SCOPED_TRACE(testing::Message() << "from (" << x << ", 14) in " << s << " at " << angle);
                    std::vector<int> keys{KEY_UP};
                    if (run) {
                        keys.push_back(KEY_LSHIFT);
                    }
                    hold(s, x, 14, angle, keys, 60);
                }
            }
        }
    }
}

// A wall across the whole bound, from (-8192, -8192) to (8192, -8191.5):
// its unit direction, cut to 16.16, moved the line the sweep measures by
// a quarter unit at its far end.  The point came 0.050 from it; and with
// the same line a portal, it lay 0.25 inside the next sector, the old one
// named.
const char *const ACROSS_THE_BOUND = R"(textures = { stone = "brick.pcx" }
vertices = [[-8192, -8192], [8192, -8191.5], [8192, -8180], [-8192, -8180], [8192, -8170], [-8192, -8170]]
start = { sector = 1, x = 0, y = -8185, heading = 180 }

[[sector]]
walls = [[1, 2, "stone"], [2, 3, "stone"], [3, 4, "stone", %s], [4, 1, "stone"]]

[[sector]]
walls = [[4, 3, "stone", 1], [3, 5, "stone"], [5, 6, "stone"], [6, 4, "stone"]]
)";

TEST_F(Footing, AWallAcrossTheBound)
{
    char text[2048];
    std::snprintf(text, sizeof text, ACROSS_THE_BOUND, "2");
    load_text(text);
    for (double x : {-8100.0, -6000.0, 0.0, 6000.0, 8100.0}) {
        for (int angle : {4096, 4090, 4100, 3000, 5200}) {
            SCOPED_TRACE(testing::Message() << "from x = " << x << " at " << angle);
            hold(1, x, -8188, angle, {KEY_UP, KEY_LSHIFT}, 40);
        }
    }
    // The line as a portal: the bottom sector split along it, its lower
    // part below the bound's line, from (-8192, -8192) to (8192, -8192).
    const std::string split = std::string(R"(textures = { stone = "brick.pcx" }
vertices = [[-8192, -8192], [8192, -8192], [8192, -8191.5], [-8192, -8180], [8192, -8180]]
start = { sector = 2, x = 0, y = -8185, heading = 180 }

[[sector]]
walls = [[1, 2, "stone"], [2, 3, "stone"], [3, 1, "stone", 2]]

[[sector]]
walls = [[1, 3, "stone", 1], [3, 5, "stone"], [5, 4, "stone"], [4, 1, "stone"]]
)");
    load_text(split);
    for (double x : {-8000.0, -4000.0, 0.0, 4000.0, 8000.0}) {
        for (int angle : {4096, 4090, 4100, 0, 8185, 10}) {
            SCOPED_TRACE(testing::Message() << "from x = " << x << " at " << angle);
            hold(2, x, -8186, angle, {KEY_UP}, 60);
        }
    }
}

// A slanted wall split in decimals (soak.h): the pieces beside the doorway
// end in door posts there, though rounding puts those corners a part of
// 1/65536 off straight, and the solid pieces that meet at (13.333333, 8)
// turning right by 0.28 of it have none.  Down the wall from (16, 12) and
// up it from (8, 0), pressed into it or through the doorway, the point
// slides past the split and round the posts, never nearer a piece than
// the clearance.
TEST_F(Footing, AlongASlantedWallSplitInDecimals)
{
    load_text(SLANTED_SPLITS);
    const Sector &room = level.sectors[0];
    const struct {
        double x, y;  // where the piece starts
        int32_t posts;
    } pieces[] = {{8, 0, POST_END}, {12, 6, POST_START}, {13.333333, 8, 0}};
    for (const auto &p : pieces) {
        const Wall *w = std::find_if(room.walls, room.walls + room.count, [&](const Wall &v) {
            return v.x == fx::ftofix(p.x) && v.y == fx::ftofix(p.y);
        });
        ASSERT_NE(w, room.walls + room.count) << p.x << ", " << p.y;
        EXPECT_EQ(w->posts, p.posts) << "the piece from (" << p.x << ", " << p.y << ")";
    }
    // Heading 4863 runs down the wall, 767 up it; less and more turn into it.
    for (bool run : {false, true}) {
        std::vector<int> keys{KEY_UP};
        if (run) {
            keys.push_back(KEY_LSHIFT);
        }
        for (int angle : {4650, 4750, 4863, 4950}) {
            SCOPED_TRACE(testing::Message() << "down at " << angle << (run ? ", running" : ""));
            hold(1, 15, 11.3, angle, keys, 140);
        }
        for (int angle : {700, 767, 850, 1000}) {
            SCOPED_TRACE(testing::Message() << "up at " << angle << (run ? ", running" : ""));
            hold(1, 8.6, 1.6, angle, keys, 140);
        }
    }
}

// A round room of 128 wedges, one raised (shapes.h): more sectors meet at
// the middle than the 64 whose walls movement once tested, and those it
// found first were the wedges nearest the point, so walking at the middle
// from the other side the point came 0.29 from the raised wedge's edge.
// From all round, walking and running at its tip, at its middle and at
// its sides near the tip, the point keeps the clearance off every edge of
// the raised wedge (sound holds a sector that may not be walked into off
// all round) and never enters it.
TEST_F(Footing, ARoundRoomOf128Wedges)
{
    const int count = 128;
    load_text(round_room_text(count, 6));
    ASSERT_EQ(level.sector_count, count);
    const double wedge = 2 * PI / count;
    const struct {
        double x, y;
    } targets[] = {{0, 0},
                   {0.5 * std::cos(wedge / 2), 0.5 * std::sin(wedge / 2)},
                   {0.4, 0},
                   {0.4 * std::cos(wedge), 0.4 * std::sin(wedge)}};
    for (int from = 8; from < count; from += 16) {
        const double a = (from + 0.5) * wedge;
        const double x = 2.5 * std::cos(a);
        const double y = 2.5 * std::sin(a);
        for (const auto &t : targets) {
            for (bool run : {false, true}) {
                SCOPED_TRACE(testing::Message() << "from wedge " << from + 1 << " toward (" << t.x << ", " << t.y
                                                << ")" << (run ? ", running" : ""));
                std::vector<int> keys{KEY_UP};
                if (run) {
                    keys.push_back(KEY_LSHIFT);
                }
                hold(from + 1, x, y, heading_toward(x, y, t.x, t.y), keys, 40);
                EXPECT_NE(number_of(viewer.sector), 1);
            }
        }
    }
}

// A doorway narrower than twice the clearance cannot be walked through:
// the two posts' caps overlap across it.  A step into it once bounced
// between the caps where they cross, a little nearer that point each
// pass, for thousands of passes (2,959 in these walks).  Into doorways
// from a unit of 1/65536 to 0.05 too narrow, square on and slanting, from
// the middle of the way and off it, walking and running: no step takes
// more than 64 passes and every frame is sound.  The point stays on this
// side where the doorway is narrower than twice the clearance less the
// rounding an end may keep (SETTLE_SLACK); within that of 0.6, rounding
// may let it through.  One a little wider than 0.6 is walked through.
TEST_F(Footing, ADoorwayTooNarrowToPass)
{
    const fixed too_narrow[] = {2 * WALL_CLEARANCE - 1,
                                fx::ftofix(0.5999),
                                2 * (WALL_CLEARANCE - SETTLE_SLACK) - 1,
                                fx::ftofix(0.599),
                                fx::ftofix(0.59),
                                fx::ftofix(0.55)};
    for (fixed width : too_narrow) {
        load_text(doorway_text(width));
        for (int angle : {0, 64, 8128, 512, 7680, 1024, 7168, 1600, 6592}) {
            const double nx = std::sin(angle * 2 * PI / ANGLE_STEPS);
            const double ny = std::cos(angle * 2 * PI / ANGLE_STEPS);
            for (double off : {-0.2, 0.0, 0.1}) {
                for (bool run : {false, true}) {
                    SCOPED_TRACE(testing::Message() << "width " << width << " at " << angle << ", " << off
                                                    << " off the middle" << (run ? ", running" : ""));
                    std::vector<int> keys{KEY_UP};
                    if (run) {
                        keys.push_back(KEY_LSHIFT);
                    }
                    viewer.sector = &level.sectors[0];
                    viewer.x = fx::ftofix(2 + off * ny - 1.5 * nx);
                    viewer.y = fx::ftofix(4 - off * nx - 1.5 * ny);
                    viewer.angle = angle;
                    int most = 0;
                    for (int f = 0; f < 24; f++) {
                        most = std::max(most, apply_keys(key_record(keys).keys));
                        ASSERT_TRUE(sound()) << "frame " << f;
                        if (width < 2 * (WALL_CLEARANCE - SETTLE_SLACK)) {
                            ASSERT_EQ(number_of(viewer.sector), 1) << "frame " << f;
                        }
                    }
                    EXPECT_LE(most, MAX_PASSES + 1);
                }
            }
        }
    }
    load_text(doorway_text(fx::ftofix(0.62)));
    hold(1, 2, 3, 0, {KEY_UP}, 16);
    EXPECT_EQ(number_of(viewer.sector), 2);
}


struct Heights {
    fixed floor;
    fixed ceiling;
};

// A stair's steps are climbed one by one; a step 1/65536 too high, an
// opening 1/65536 too low, is not, whichever way it is met; stepping down
// is allowed from any height.
TEST_F(Footing, StepsAndOpenings)
{
    const struct {
        const char *what;
        std::vector<Heights> sectors;
        int top;     // the farthest sector walking up the corridor reaches, from 1
        int bottom;  // and walking down it from the far end
    } cases[] = {
        {"a stair of 0.25 steps", {{0, UNIT}, {0x4000, UNIT + 0x4000}, {0x8000, UNIT + 0x8000}, {0xC000, 2 * UNIT}}, 4, 1},
        {"a step of 0.25 + 1/65536", {{0, UNIT}, {0x4000, UNIT + 0x4000}, {0x8001, 2 * UNIT}, {0x8001, 2 * UNIT}}, 2, 1},
        {"an opening of just 0.625", {{0, UNIT}, {0, VIEWER_HEIGHT}, {0, UNIT}}, 3, 1},
        {"an opening 1/65536 short", {{0, UNIT}, {0, VIEWER_HEIGHT - 1}, {0, UNIT}}, 1, 3},
        {"a lintel: opening short above the step", {{0, UNIT}, {0x4000, VIEWER_HEIGHT + 0x3FFF}, {0, UNIT}}, 1, 3},
        {"a ledge from below", {{0, 3 * UNIT}, {UNIT, 3 * UNIT}}, 1, 1},
    };
    for (const auto &c : cases) {
        for (double skew : {0.0, 0.7, 1.9}) {
            SCOPED_TRACE(testing::Message() << c.what << ", skew " << skew);
            load_text(soak::corridor_text(c.sectors.size(), 3, 2, skew));
            for (size_t i = 0; i < c.sectors.size(); i++) {
                level.sectors[i].floor = c.sectors[i].floor;
                level.sectors[i].ceiling = c.sectors[i].ceiling;
            }
            for (double x : {0.4, 1.0, 1.6}) {
                for (int angle : {0, 200, 8000, 600, 7600}) {
                    hold(1, x, 1.5 + skew * x / 2, angle, {KEY_UP, KEY_LSHIFT}, 80);
                    EXPECT_LE(number_of(viewer.sector), c.top) << "from x = " << x << " at " << angle;
                    if (angle == 0) {
                        EXPECT_EQ(number_of(viewer.sector), c.top) << "from x = " << x;
                    }
                }
            }
            // From the far end down, always.
            const int last = static_cast<int>(c.sectors.size());
            hold(last, 1, 3 * last - 1.5 + skew / 2, ANGLE_STEPS / 2, {KEY_UP}, 200);
            EXPECT_EQ(number_of(viewer.sector), c.bottom) << "down the corridor";
        }
    }
}

// The eye rises and falls toward EYE_HEIGHT above the floor by at most
// EYE_FOLLOW a frame and settles there; in the plain world it never moves.
TEST_F(Footing, TheEyeFollowsTheFloor)
{
    load_text(soak::corridor_text(3, 3, 2, 0));
    level.sectors[1].floor = 0x4000;
    level.sectors[1].ceiling = UNIT + 0x4000;
    level.sectors[2].floor = -3 * UNIT;
    level.sectors[2].ceiling = UNIT;
    Viewer v = {&level.sectors[0], UNIT, 2 * UNIT, 0, EYE_HEIGHT, 0};
    const Command up = {0, 1, {{STEP_FORWARD, WALK_SHIFT}}, LOOK_KEEP, 0};
    std::vector<fixed> eyes;
    for (int f = 0; f < 80; f++) {
        const fixed before = v.eye;
        apply_command(&v, &up);
        const fixed settled = v.sector->floor + EYE_HEIGHT;
        ASSERT_LE(std::abs(v.eye - before), EYE_FOLLOW) << "frame " << f;
        if (std::abs(settled - before) <= EYE_FOLLOW) {
            ASSERT_EQ(v.eye, settled) << "frame " << f;
        } else {
            ASSERT_EQ(std::abs(v.eye - before), EYE_FOLLOW) << "frame " << f;
            ASSERT_EQ(v.eye > before, settled > before) << "frame " << f;
        }
        eyes.push_back(v.eye);
    }
    EXPECT_EQ(v.sector, &level.sectors[2]);
    EXPECT_EQ(v.eye, -3 * UNIT + EYE_HEIGHT);
    EXPECT_NE(std::find(eyes.begin(), eyes.end(), 0x4000 + EYE_HEIGHT), eyes.end()) << "the step up, reached";

    ASSERT_TRUE(load(level_path("six-rooms.toml")));
    KeyStream keys(5);
    for (int f = 0; f < 2000; f++) {
        apply_keys(keys.next());
        ASSERT_EQ(viewer.eye, EYE_HEIGHT) << "frame " << f;
    }
}

// The eye lags the floor, but is never left under the floor or over the
// ceiling of the viewer's sector: running up a stair of short treads,
// dropping from a ledge and walking on into a low room, and a floor
// raised under the viewer (as a level read again may raise it).
TEST_F(Footing, TheEyeStaysInsideItsSector)
{
    const struct {
        const char *name;
        std::string text;
        std::vector<Heights> heights;
        double start_y;
        std::vector<int> keys;
    } cases[] = {
        {"up a stair of short treads, running", soak::corridor_text(24, 0.35, 2, 0), {}, 0.32, {KEY_LSHIFT, KEY_UP}},
        {"off a ledge into a low room", soak::corridor_text(3, 0.6, 2, 0),
         {{4 * UNIT, 8 * UNIT}, {0, 8 * UNIT}, {0, VIEWER_HEIGHT + 0x1000}}, 0.35, {KEY_UP}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        load_text(c.text);
        std::vector<Heights> heights = c.heights;
        for (int i = 0; heights.empty() && i < 24; i++) {
            level.sectors[i].floor = i * 0x4000;
            level.sectors[i].ceiling = i * 0x4000 + UNIT;
        }
        for (size_t i = 0; i < heights.size(); i++) {
            level.sectors[i].floor = heights[i].floor;
            level.sectors[i].ceiling = heights[i].ceiling;
        }
        viewer.sector = &level.sectors[0];
        viewer.x = UNIT;
        viewer.y = fx::ftofix(c.start_y);
        viewer.angle = 0;
        viewer.eye = viewer.sector->floor + EYE_HEIGHT;
        fixed furthest_lag = 0;
        for (int f = 0; f < 60; f++) {
            press(c.keys);
            ASSERT_TRUE(sound()) << "frame " << f;
            furthest_lag = std::max(furthest_lag, std::abs(viewer.sector->floor + EYE_HEIGHT - viewer.eye));
        }
        EXPECT_EQ(number_of(viewer.sector), level.sector_count) << "the walk reaches the end";
        EXPECT_GT(furthest_lag, EYE_FOLLOW) << "the eye lagged the floor";
    }

    // A floor raised under the viewer, and a ceiling lowered over it: the
    // next frame's eye is inside them.
    load_text(soak::corridor_text(1, 2, 2, 0));
    viewer.sector = &level.sectors[0];
    viewer.x = UNIT;
    viewer.y = UNIT;
    viewer.eye = EYE_HEIGHT;
    level.sectors[0].floor = 3 * UNIT;
    level.sectors[0].ceiling = 4 * UNIT;
    press({});
    EXPECT_EQ(viewer.eye, 3 * UNIT + EYE_MARGIN);
    level.sectors[0].floor = -5 * UNIT;
    level.sectors[0].ceiling = -4 * UNIT;
    press({});
    EXPECT_EQ(viewer.eye, -4 * UNIT - EYE_MARGIN);
}

struct SoakCase {
    const char *name;
    std::string path;  // a shipped level, or empty for `text`
    std::string text;
    std::vector<Heights> heights;  // for the first sectors, in order
    unsigned seed;
    double start_y = 0;  // when not 0, the walk starts in sector 1 at (1, start_y)
};

void PrintTo(const SoakCase &c, std::ostream *os)
{
    *os << c.name;
}

class FootingSoak : public Footing, public ::testing::WithParamInterface<SoakCase> {};

// Random keys: every frame sound, every change of sector through portals
// that may be walked through.
TEST_P(FootingSoak, EveryFrameIsSound)
{
    const SoakCase &c = GetParam();
    if (c.path.empty()) {
        load_text(c.text);
    } else {
        ASSERT_TRUE(load(level_path(c.path.c_str())));
    }
    for (size_t i = 0; i < c.heights.size(); i++) {
        level.sectors[i].floor = c.heights[i].floor;
        level.sectors[i].ceiling = c.heights[i].ceiling;
    }
    if (c.start_y != 0) {
        viewer.sector = &level.sectors[0];
        viewer.x = UNIT;
        viewer.y = fx::ftofix(c.start_y);
    }
    viewer.eye = viewer.sector->floor + EYE_HEIGHT;
    ASSERT_TRUE(sound()) << "the start";
    KeyStream keys(c.seed);
    std::vector<int> visits(static_cast<size_t>(level.sector_count), 0);
    for (int f = 0; f < FOOTING_FRAMES; f++) {
        const Sector *before = viewer.sector;
        apply_keys(keys.next());
        visits[static_cast<size_t>(number_of(viewer.sector) - 1)]++;
        ASSERT_TRUE(sound()) << "frame " << f;
        ASSERT_TRUE(walked(before, viewer.sector)) << "frame " << f;
    }
    const long visited = std::count_if(visits.begin(), visits.end(), [](int n) { return n > 0; });
    EXPECT_GE(visited, std::min(2L, static_cast<long>(level.sector_count))) << "the walk goes places";
}

// A stair of 16 steps of 0.25, one of 0.25 + 1/65536 in the middle.
std::vector<Heights> stair()
{
    std::vector<Heights> h;
    fixed floor = 0;
    for (int i = 0; i < 16; i++) {
        h.push_back({floor, floor + UNIT});
        floor += i == 8 ? 0x4001 : 0x4000;
    }
    return h;
}

// Every other piece of a corridor of 40 short pieces an opening of just
// VIEWER_HEIGHT, up to the 31st, 1/65536 lower.
std::vector<Heights> openings()
{
    std::vector<Heights> h;
    for (int i = 0; i < 40; i++) {
        h.push_back({0, i == 30 ? VIEWER_HEIGHT - 1 : i < 30 && i % 2 == 1 ? VIEWER_HEIGHT : UNIT});
    }
    return h;
}

// The first piece of a stair, the clearance off its end wall.
double foot_of_stair(double skew)
{
    return skew / 2 + WALL_CLEARANCE / 65536.0 * std::sqrt(4 + skew * skew) / 2 + 0.02;
}

INSTANTIATE_TEST_SUITE_P(
    Levels, FootingSoak,
    ::testing::Values(SoakCase{"six_rooms", "six-rooms.toml", "", {}, 31},
                      SoakCase{"two_rooms", "two-rooms.toml", "", {}, 32},
                      SoakCase{"ring", "ring.toml", "", {}, 33},
                      SoakCase{"doorways", "doorways.toml", "", {}, 34},
                      SoakCase{"wedges", "", WEDGES, {}, 35},
                      SoakCase{"side_by_side", "", SIDE_BY_SIDE, {}, 36},
                      SoakCase{"slanted_splits", "", SLANTED_SPLITS, {}, 41},
                      SoakCase{"stair", "", soak::corridor_text(16, 0.5, 2, 0.0), stair(), 37, foot_of_stair(0.0)},
                      SoakCase{"grazing_stair", "", soak::corridor_text(16, 0.5, 2, 1.9), stair(), 38, foot_of_stair(1.9)},
                      SoakCase{"openings_in_short_pieces", "", soak::corridor_text(40, 0.1, 2, 0.3), openings(), 39},
                      SoakCase{"ledge", "", soak::corridor_text(3, 2, 2, 0.5), {{0, 3 * UNIT}, {UNIT, 3 * UNIT}, {0, 3 * UNIT}}, 40},
                      SoakCase{"heights", "heights.toml", "", {}, 42},
                      SoakCase{"short_treads", "", soak::corridor_text(16, 0.35, 2, 0.0), stair(), 43, 0.32},
                      SoakCase{"drop_into_a_low_room", "", soak::corridor_text(3, 0.6, 2, 0.2),
                               {{4 * UNIT, 8 * UNIT}, {0, 8 * UNIT}, {0, VIEWER_HEIGHT + 0x1000}}, 44, 0.45},
                      SoakCase{"round_room_of_128_wedges", "", round_room_text(128, 6), {}, 45}),
    [](const ::testing::TestParamInfo<SoakCase> &p) { return std::string(p.param.name); });

}  // namespace
