// move_viewer on the built-in level and on a few walls of its own: the
// exact raw position, the sector returned and, where it is fixed, the
// number of passes a step takes; and slides along a wall split in two
// pieces, against the same wall whole.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app.h"
#include "move.h"
#include "scene.h"

namespace {

// A position that is not checked (a step whose exact end is not pinned
// down, in the middle of a sequence).
constexpr fixed ANY = INT_MIN;

// Test-only sectors.  The lone walls run from (0, 0) to (1, 0), inner side
// +y; the portal leads into a sector without walls, where a step ends at
// once.  The corner adds to such a portal a solid wall at x = -0x4CCD,
// inner side +x, whose clearance line is x = 0: it meets the portal's line
// at (0, 0), within both walls' extents.
Wall lone_walls[2];
Wall corner_walls[2];
Sector beyond{nullptr, 0};
Sector lone_solid{&lone_walls[0], 1};
Sector lone_portal{&lone_walls[1], 1};
Sector corner{corner_walls, 2};

// Sectors of the built-in level, set for each test.
Sector *S1;
Sector *S2;
Sector *S3;
Sector *S4;

class Move : public ::testing::Test {
protected:
    void SetUp() override
    {
        S1 = &built_in_sectors()[0];
        S2 = &built_in_sectors()[1];
        S3 = &built_in_sectors()[2];
        S4 = &built_in_sectors()[3];
        const Vertex a{0, 0};
        const Vertex b{0x10000, 0};
        make_wall(&lone_walls[0], &brick_texture, &a, &b, nullptr);
        make_wall(&lone_walls[1], &brick_texture, &a, &b, &beyond);
        const Vertex c{-WALL_CLEARANCE, 0x10000};
        const Vertex d{-WALL_CLEARANCE, -0x10000};
        make_wall(&corner_walls[0], &brick_texture, &a, &b, &beyond);
        make_wall(&corner_walls[1], &brick_texture, &c, &d, nullptr);
    }
};

const char *name_of(const Sector *s)
{
    static const char *const names[] = {"S1", "S2", "S3", "S4", "S5", "S6"};
    for (int i = 0; i < BUILT_IN_SECTORS; i++) {
        if (s == &built_in_sectors()[i]) {
            return names[i];
        }
    }
    if (s == &lone_solid) {
        return "lone solid wall";
    }
    if (s == &lone_portal) {
        return "lone portal";
    }
    if (s == &corner) {
        return "corner";
    }
    if (s == &beyond) {
        return "beyond";
    }
    return "?";
}

struct Step {
    const char *what;
    Sector *from;    // null: go on from where the row before ended
    fixed x, y;      // start, when `from` is set
    fixed dx, dy;
    Sector *to;
    fixed want_x, want_y;  // ANY: not checked
    int passes;            // 0: not checked
};

TEST_F(Move, Steps)
{
    // Made here, once SetUp has the built-in level's sectors.  W6 is the
    // line x = 4 of S1, its clearance line x = 0x3B333; W3 the portal
    // x = -5 from S1 into S2; V9 the corner (-8, -10) of S2 between W10
    // (x = -8) and W11.
    const Step steps[] = {
        {"zero step", S1, 0x12345, -0x6789, 0, 0, S1, 0x12345, -0x6789, 1},
        {"free step", S1, 0, 0, 0, 0x2000, S1, 0, 0x2000, 1},

        {"straight at W6 stops on its clearance line", S1, 0x38000, 0, 0x4000, 0, S1, 0x3B333, 0, 2},
        {"again: fraction 0, a slide of length 0", nullptr, 0, 0, 0x4000, 0, S1, 0x3B333, 0, 2},

        {"slant at W6 slides along it", S1, 0x38000, 0, 0x4000, 0x4000, S1, 0x3B333, 0x4000, 2},
        {"pressing on: the whole along-wall part", nullptr, 0, 0, 0x4000, 0x4000, S1, 0x3B333, 0x8000, 2},

        {"inside W6's band, toward it: pushed back", S1, 0x3CCCC, 0, 0x2000, 0, S1, 0x3B333, 0, 2},
        {"inside W6's band, slant: pushed back, slides", S1, 0x3CCCC, 0, 0x2000, 0x2000, S1, 0x3B333, 0x2000, 2},

        {"through W3 into S2", S1, -319488, 0, -0x4000, 0, S2, -335872, 0, 2},
        {"ending exactly on W3's line is no crossing", S1, -311296, 0, -0x4000, 0, S1, -327680, 0, 1},
        {"from the line: crossed at fraction 0", nullptr, 0, 0, -0x4000, 0, S2, -344064, 0, 2},

        // Running steps at heading 1024 into the right-angled corner V1.
        {"toward the corner of W6 and W1", S1, 0x38000, 0x38000, 11585, 11585, S1, 0x3AD41, 0x3AD41, 1},
        {"into the corner: both clearance lines", nullptr, 0, 0, 11585, 11585, S1, 0x3B332, 0x3B332, 3},
        {"in the corner it stays", nullptr, 0, 0, 11585, 11585, S1, 0x3B332, 0x3B332, 0},
        {"and stays", nullptr, 0, 0, 11585, 11585, S1, 0x3B332, 0x3B332, 0},

        // Steps of a quarter unit along -y toward the acute corner at V9.
        {"toward V9, 1", S2, -491520, -458752, 0, -0x4000, S2, -491520, -475136, 1},
        {"toward V9, 2", nullptr, 0, 0, 0, -0x4000, S2, -491520, -491520, 1},
        {"toward V9, 3", nullptr, 0, 0, 0, -0x4000, S2, -491520, -507904, 1},
        {"toward V9, 4: meets W11, slides toward V9", nullptr, 0, 0, 0, -0x4000, S2, ANY, ANY, 0},
        {"toward V9, 5", nullptr, 0, 0, 0, -0x4000, S2, ANY, ANY, 0},
        {"toward V9, 6", nullptr, 0, 0, 0, -0x4000, S2, ANY, ANY, 0},
        {"toward V9, 7", nullptr, 0, 0, 0, -0x4000, S2, ANY, ANY, 0},
        // The bouncing shrinks the step until it is nearly parallel to both
        // walls; its leftover would end inside W11's band, so W11 pulls the
        // point PARALLEL_MARGIN inside its clearance line instead.  112
        // passes, within the cap.
        {"toward V9, 8: wedged on both clearance lines", nullptr, 0, 0, 0, -0x4000, S2, -504630, -546924, 112},
        {"toward V9, 9", nullptr, 0, 0, 0, -0x4000, S2, -504630, -546924, 112},
        {"toward V9, 10", nullptr, 0, 0, 0, -0x4000, S2, -504630, -546924, 112},
        {"toward V9, 11", nullptr, 0, 0, 0, -0x4000, S2, -504630, -546924, 112},

        // The forward step at heading 6592 near S4's end slides along W19
        // toward the corner where W19 meets W12 of S3 across the portal W16.
        // W12 is tested from S4 (W16 lies within the clearance), so the point
        // stops on W12's clearance line in S4 and never crosses into its band.
        {"S4 along W19 into the corner with W12 of S3", S4, -500174, 1294806, -7714, 2759, S4, -504627, 1293628, 0},
        {"the step back", nullptr, 0, 0, 7714, -2759, S4, -496913, 1290869, 0},

        // A wall takes part only while the foot of the perpendicular from the
        // position lies less than 0x4CCD beyond either end (the wall covers
        // along values 0 to 0x10000).  The step would end inside the solid
        // wall's band, or past the portal's line.
        {"solid, foot 0x4CCC before start", &lone_solid, -0x4CCC, 0x8000, 0, -0x4000, &lone_solid, -0x4CCC, 0x4CCD, 2},
        {"solid, foot 0x4CCD before start", &lone_solid, -0x4CCD, 0x8000, 0, -0x4000, &lone_solid, -0x4CCD, 0x4000, 1},
        {"solid, foot 0x4CCC past end", &lone_solid, 0x14CCC, 0x8000, 0, -0x4000, &lone_solid, 0x14CCC, 0x4CCD, 2},
        {"solid, foot 0x4CCD past end", &lone_solid, 0x14CCD, 0x8000, 0, -0x4000, &lone_solid, 0x14CCD, 0x4000, 1},
        {"solid, foot far past end", &lone_solid, 0x30000, 0x8000, 0, -0x4000, &lone_solid, 0x30000, 0x4000, 1},
        {"portal, foot 0x4CCC before start", &lone_portal, -0x4CCC, 0x2000, 0, -0x4000, &beyond, -0x4CCC, -0x2000, 2},
        {"portal, foot 0x4CCD before start", &lone_portal, -0x4CCD, 0x2000, 0, -0x4000, &lone_portal, -0x4CCD, -0x2000, 1},
        {"portal, foot 0x4CCC past end", &lone_portal, 0x14CCC, 0x2000, 0, -0x4000, &beyond, 0x14CCC, -0x2000, 2},
        {"portal, foot 0x4CCD past end", &lone_portal, 0x14CCD, 0x2000, 0, -0x4000, &lone_portal, 0x14CCD, -0x2000, 1},

        // A step that changes a wall's side value by MIN_SIDE_CHANGE or less
        // runs parallel to it, or nearly.  It passes a solid wall unhindered
        // while it ends no more than PARALLEL_SLACK inside the band, or goes
        // inward; else the point is pulled PARALLEL_MARGIN inside the clearance
        // line (when it is not that far inside already) and the step slides.
        // An end still deep in the band, as from a start inside it, is pushed
        // out square to the wall, 4 units beyond the clearance line; an end
        // past a portal's line lies in the sector beyond, and is named so.
        {"solid, side change 30, ends 3 inside: passed over", &lone_solid, 0x8000, 0x4CCD + 27, 0, -30, &lone_solid,
         0x8000, 0x4CCD - 3, 1},
        {"solid, side change 30, ends 20 inside: held", &lone_solid, 0x8000, 0x4CCD + 10, 0, -30, &lone_solid, 0x8000,
         0x4CCD + 10, 2},
        {"solid, side change 30 from the clearance line: pulled", &lone_solid, 0x8000, 0x4CCD, 0, -30, &lone_solid,
         0x8000, 0x4CCD + 8, 2},
        {"along the wall, 20 outward: pulled, slides", &lone_solid, 0x8000, 0x4CCD, 0x2000, -20, &lone_solid, 0xA000,
         0x4CCD + 8, 2},
        {"inside the band, 20 inward: passed over, then pushed out", &lone_solid, 0x8000, 0x4CCD - 100, 0x2000, 20,
         &lone_solid, 0xA000, 0x4CCD + 4, 1},
        {"portal, side change 30 across the line: passed over, the end named beyond", &lone_portal, 0x8000, 10, 0, -30,
         &beyond, 0x8000, -20, 1},
        {"solid, side change 31: stops on the clearance line", &lone_solid, 0x8000, 0x4CCD + 10, 0, -31, &lone_solid, 0x8000, 0x4CCD, 2},

        // Starting on a portal's line and a solid wall's clearance line at
        // once, a step out past both meets both at fraction 0: the solid wall
        // wins, and only the slide along it crosses the portal.
        {"tie: solid wall before portal", &corner, 0, 0, -0x1000, -0x1000, &beyond, 0, -0x1000, 3},
    };

    Sector *sector = nullptr;
    fixed x = 0;
    fixed y = 0;
    for (const Step &s : steps) {
        if (s.from != nullptr) {
            sector = s.from;
            x = s.x;
            y = s.y;
        }
        const fixed x0 = x;
        const fixed y0 = y;
        int passes = 0;
        sector = move_viewer(sector, &x, &y, s.dx, s.dy, &passes);
        SCOPED_TRACE(testing::Message() << s.what << ": from (" << x0 << ", " << y0 << ") by ("
                                        << s.dx << ", " << s.dy << ")");
        EXPECT_STREQ(name_of(sector), name_of(s.to));
        if (s.want_x != ANY) {
            EXPECT_EQ(x, s.want_x);
            EXPECT_EQ(y, s.want_y);
        }
        if (s.passes != 0) {
            EXPECT_EQ(passes, s.passes);
        }
    }
}

// A room on a wall from (0, 0) to m (p, q), in map units, reaching
// `depth` (-q, p) to its inner side: whole, or with the wall split at
// k (p, q), or cut in two sectors there by a portal across the room, each
// with its piece of the wall.
enum Cut { WHOLE, SPLIT, TWO_SECTORS };

struct Room {
    Wall walls[8] = {};
    Sector sectors[2];
};

void build_room(Room *r, Cut cut, int p, int q, int m, int k, int depth)
{
    const Vertex a{0, 0};
    const Vertex j{fx::itofix(k * p), fx::itofix(k * q)};
    const Vertex b{fx::itofix(m * p), fx::itofix(m * q)};
    const Vertex c{fx::itofix(m * p - depth * q), fx::itofix(m * q + depth * p)};
    const Vertex i{fx::itofix(k * p - depth * q), fx::itofix(k * q + depth * p)};  // across from j
    const Vertex d{fx::itofix(-depth * q), fx::itofix(depth * p)};
    Wall *w = r->walls;
    if (cut == TWO_SECTORS) {
        make_wall(&w[0], &brick_texture, &a, &j, nullptr);
        make_wall(&w[1], &brick_texture, &j, &i, &r->sectors[1]);
        make_wall(&w[2], &brick_texture, &i, &d, nullptr);
        make_wall(&w[3], &brick_texture, &d, &a, nullptr);
        make_wall(&w[4], &brick_texture, &j, &b, nullptr);
        make_wall(&w[5], &brick_texture, &b, &c, nullptr);
        make_wall(&w[6], &brick_texture, &c, &i, nullptr);
        make_wall(&w[7], &brick_texture, &i, &j, &r->sectors[0]);
        r->sectors[0] = Sector{&w[0], 4};
        r->sectors[1] = Sector{&w[4], 4};
        sort_walls(&r->sectors[0]);
        sort_walls(&r->sectors[1]);
        return;
    }
    int n = 0;
    if (cut == SPLIT) {
        make_wall(&w[n++], &brick_texture, &a, &j, nullptr);
        make_wall(&w[n++], &brick_texture, &j, &b, nullptr);
    } else {
        make_wall(&w[n++], &brick_texture, &a, &b, nullptr);
    }
    make_wall(&w[n++], &brick_texture, &b, &c, nullptr);
    make_wall(&w[n++], &brick_texture, &c, &d, nullptr);
    make_wall(&w[n++], &brick_texture, &d, &a, nullptr);
    r->sectors[0] = Sector{w, n};
}

// From the wall's clearance line two units before the joint, steps of a
// quarter unit along the wall and into it at angles from 0 to 80 degrees
// slide on past the joint as along the whole wall, whether the pieces are
// walls of one sector or of two joined by a portal across the room at the
// joint.  Along a wall of one sector that runs along an axis every step
// ends exactly where it does along the whole one.  On a slant the pieces'
// directions and side values round apart by a unit or so, and a step cut
// at a portal rounds each part: each step advances along the wall as far
// as along the whole one, to within 4 units of 1/65536 (a stop or a
// push back would lose thousands), and keeps as far from the line, to
// within 4 units more than the lines as stored lie apart.
TEST_F(Move, SlideAlongASplitWallGoesOnAsAlongTheWholeWall)
{
    const struct {
        int p, q;
    } directions[] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, 1}, {-1, 1}, {3, 1}, {-2, 5}, {7, -3}, {-4, -9}};
    const double clearance = WALL_CLEARANCE / 65536.0;
    int steps_taken = 0;
    double most_advance = 0;
    double most_apart = 0;
    double most_lines_apart = 0;
    for (const auto &dir : directions) {
        const double norm = std::hypot(dir.p, dir.q);
        const int m = static_cast<int>(std::ceil(16 / norm));
        const int k = m / 2;
        Room whole;
        build_room(&whole, WHOLE, dir.p, dir.q, m, k, 8);
        for (Cut cut : {SPLIT, TWO_SECTORS}) {
            Room split;
            build_room(&split, cut, dir.p, dir.q, m, k, 8);
            const double ux = dir.p / norm;
            const double uy = dir.q / norm;
            const double joint = k * norm;
            for (double degrees : {0.0, 1.0, 10.0, 30.0, 60.0, 80.0}) {
                SCOPED_TRACE(testing::Message() << (cut == SPLIT ? "split" : "in two sectors") << ", along ("
                                                << dir.p << ", " << dir.q << "), " << degrees
                                                << " degrees into the wall");
                const double t = degrees * 3.14159265358979323846 / 180;
                const double along = joint - 2;
                fixed x_whole = fx::ftofix(along * ux - clearance * uy);
                fixed y_whole = fx::ftofix(along * uy + clearance * ux);
                fixed x_split = x_whole;
                fixed y_split = y_whole;
                // A quarter unit along the wall and into it: -sin t of the
                // inward normal (-uy, ux).
                const fixed dx = fx::ftofix(0.25 * (std::cos(t) * ux + std::sin(t) * uy));
                const fixed dy = fx::ftofix(0.25 * (std::cos(t) * uy - std::sin(t) * ux));
                // Far enough to go six units past the joint.
                const int count = static_cast<int>(std::ceil(8 / (0.25 * std::cos(t))));
                // Where a point lies along the wall's true line and how far
                // from it, in raw units.
                const auto along_of = [&](fixed x, fixed y) { return x * ux + y * uy; };
                const auto side_of = [&](fixed x, fixed y) { return x * uy - y * ux; };
                // The two pieces' lines, as stored, lie a few units of 1/65536
                // off the whole wall's: their directions are rounded apart.
                // How far, at the joint and at the far end, bounds how far
                // apart the points may slide.
                const Wall &wall = whole.walls[0];
                const Wall *second_piece = nullptr;  // the solid wall from the joint on
                for (const Wall &w : split.walls) {
                    if (w.is_portal == 0 && w.x == fx::itofix(k * dir.p) && w.y == fx::itofix(k * dir.q)) {
                        second_piece = &w;
                    }
                }
                ASSERT_NE(second_piece, nullptr);
                const Wall &second = *second_piece;
                const auto stored_side = [](const Wall &w, fixed x, fixed y) {
                    return (static_cast<double>(w.y - y) * w.ux - static_cast<double>(w.x - x) * w.uy) / 65536.0;
                };
                const fixed far_x = second.x + fx::fixmul(second.length, second.ux);
                const fixed far_y = second.y + fx::fixmul(second.length, second.uy);
                const double lines_apart =
                    std::max(std::fabs(stored_side(wall, second.x, second.y) - stored_side(second, second.x, second.y)),
                             std::fabs(stored_side(wall, far_x, far_y) - stored_side(second, far_x, far_y)));
                Sector *in = &split.sectors[0];
                for (int i = 0; i < count; i++) {
                    const double from_whole = along_of(x_whole, y_whole);
                    const double from_split = along_of(x_split, y_split);
                    int passes;
                    ASSERT_EQ(move_viewer(&whole.sectors[0], &x_whole, &y_whole, dx, dy, &passes), &whole.sectors[0]);
                    in = move_viewer(in, &x_split, &y_split, dx, dy, &passes);
                    const double advance = std::fabs((along_of(x_split, y_split) - from_split) -
                                                     (along_of(x_whole, y_whole) - from_whole));
                    const double apart = std::fabs(side_of(x_split, y_split) - side_of(x_whole, y_whole));
                    most_advance = std::max(most_advance, advance);
                    most_apart = std::max(most_apart, apart);
                    most_lines_apart = std::max(most_lines_apart, lines_apart);
                    ASSERT_LE(advance, 4) << "step " << i << ": (" << x_split << ", " << y_split << ") split, ("
                                            << x_whole << ", " << y_whole << ") whole";
                    ASSERT_LE(apart, lines_apart + 4) << "step " << i << ": (" << x_split << ", " << y_split
                                                      << ") split, (" << x_whole << ", " << y_whole << ") whole";
                    if (cut == SPLIT && (dir.p == 0 || dir.q == 0)) {
                        ASSERT_EQ(x_split, x_whole) << "step " << i;
                        ASSERT_EQ(y_split, y_whole) << "step " << i;
                    }
                    steps_taken++;
                }
                // The whole along-wall part of every step: six units past the
                // joint, along the second piece.
                const double reached = (x_split / 65536.0) * ux + (y_split / 65536.0) * uy;
                EXPECT_NEAR(reached, along + count * 0.25 * std::cos(t), 0.01);
                EXPECT_GT(reached, joint + 5.9);
                EXPECT_EQ(in, &split.sectors[cut == SPLIT ? 0 : 1]);
            }
        }
    }
    std::printf("[ split    ] %d steps: a step's advance along the split wall at most %.2f / 65536 from the "
                "whole wall's, its distance from the line at most %.2f / 65536 apart (the lines as stored %.2f)\n",
                steps_taken, most_advance, most_apart, most_lines_apart);
}

}  // namespace
