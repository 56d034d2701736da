// Unfilled columns: straight corridors of many sectors and the rows of
// levels/grid.toml, viewed along their length, leave no run of unfilled
// columns wider than a corner seam of two, and the columns cast again to
// close such runs show the wall the ray meets; the joints where walls run
// straight on, at doorways and split walls, seam no wider than corners;
// and a seam column is never drawn from a slot an earlier frame filled,
// however long the run.

#include <gtest/gtest.h>

#include <allegro.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "level.h"
#include "scene.h"
#include "soak.h"

namespace {

// The doorway level is swept on a grid this fine: a quarter of the views
// under the sanitizers, which make each one slow.
#ifdef PORTALWALK_SANITIZE
constexpr double DOORWAYS_STEP = 0.5;
#else
constexpr double DOORWAYS_STEP = 0.25;
#endif

using soak::gaps_now;

// A straight corridor of unit-long sectors along +y: sector i covers x in
// 0..width and y in i..i+1, its walls at y = i and y = i + 1 portals to
// its neighbours (solid at the two ends, brick), its walls at x = 0
// (brickd) and x = width (weirdo) solid.
struct Corridor {
    std::vector<Sector> sectors;
    std::vector<Wall> walls;
    double width;
};

void build_corridor(Corridor *k, int count, double width)
{
    k->width = width;
    k->sectors.assign(static_cast<size_t>(count), Sector{});
    k->walls.assign(static_cast<size_t>(count) * 4, Wall{});
    const fixed w = fx::ftofix(width);
    for (int i = 0; i < count; i++) {
        const Vertex v[4] = {{0, fx::itofix(i)}, {w, fx::itofix(i)}, {w, fx::itofix(i + 1)}, {0, fx::itofix(i + 1)}};
        Sector *s = &k->sectors[static_cast<size_t>(i)];
        s->walls = &k->walls[static_cast<size_t>(i) * 4];
        s->count = 4;
        Sector *before = i > 0 ? s - 1 : nullptr;
        Sector *after = i + 1 < count ? s + 1 : nullptr;
        make_wall(&s->walls[0], &brick_texture, &v[0], &v[1], before);
        make_wall(&s->walls[1], &weirdo_texture, &v[1], &v[2], nullptr);
        make_wall(&s->walls[2], &brick_texture, &v[2], &v[3], after);
        make_wall(&s->walls[3], &brickd_texture, &v[3], &v[0], nullptr);
        sort_walls(s);
    }
}

// Column c's ray from (x, y) at view angle `angle`, followed in floating
// point to the corridor's walls: the wall's texture slot and the height
// the column should show, 600 over the depth along the view direction.
// The ray's heading is the whole step the renderer casts.  *clear is
// false when another wall is met within 1% of the same distance (a
// corner, where either may be drawn).
BITMAP **trace_corridor(const Corridor &k, double x, double y, int angle, int c, double *height, bool *clear)
{
    const double step = 2 * 3.14159265358979323846 / ANGLE_STEPS;
    const double heading = (angle + main_view.col_angle[c] - ANGLE_STEPS / 2) * step;
    const double dx = std::sin(heading);
    const double dy = std::cos(heading);
    const double length = static_cast<double>(k.sectors.size());
    struct Meet {
        double at;
        BITMAP **slot;
    } meets[] = {{dx < 0 ? -x / dx : 1e300, &brickd_texture},
                 {dx > 0 ? (k.width - x) / dx : 1e300, &weirdo_texture},
                 {dy < 0 ? -y / dy : 1e300, &brick_texture},
                 {dy > 0 ? (length - y) / dy : 1e300, &brick_texture}};
    std::sort(std::begin(meets), std::end(meets), [](const Meet &a, const Meet &b) { return a.at < b.at; });
    const double turn = std::atan(1.5 * (c / static_cast<double>(main_view.width) - 0.5));
    *height = main_view.height / (meets[0].at * std::cos(turn));
    *clear = meets[1].at > meets[0].at * 1.01;
    return meets[0].slot;
}

// The widest run over a sweep, and where it was met.
struct Widest {
    int columns = 0;
    std::string where;

    void add(int run, const std::string &at)
    {
        if (run > columns) {
            columns = run;
            where = at;
        }
    }
};

using Gaps = Scene;

// Viewpoints across the corridor's width, at its near end, a third of the
// way along and at its far end, looking up and down it with the corridor
// anywhere from the view's middle to its edge.  Every frame is drawn as the
// program draws it; in every fourth, the columns that the traversal alone
// leaves in runs of more than two are held against the corridor followed
// in floating point: the wall the ray meets, and its height to within 4%
// and a pixel (the tables' sine and cosine of a ray one step off the
// corridor's axis are 2% off in its slope).
TEST_F(Gaps, StraightCorridorsLeaveNoRunWiderThanTwo)
{
    const struct {
        int sectors;
        double width;
    } corridors[] = {{50, 1.0}, {500, 1.0}, {4095, 1.0}, {50, 0.25}, {500, 0.25}, {4095, 0.25}, {500, 4.0}};
    for (const auto &kind : corridors) {
        Corridor k;
        build_corridor(&k, kind.sectors, kind.width);
        Widest widest;
        int frames = 0;
        int mended = 0;
        int failures = 0;
        const double along[] = {0.5, kind.sectors / 3 + 0.37, kind.sectors - 0.5};
        for (double y : along) {
            const Sector *in = &k.sectors[static_cast<size_t>(y)];
            for (double across : {0.1, 0.5, 0.83}) {
                const double x = across * kind.width;
                const fixed vx = fx::ftofix(x);
                const fixed vy = fx::ftofix(y);
                for (int axis : {0, 4096}) {
                    for (int turn = -768; turn <= 768; turn += 48) {
                        const int angle = (axis + turn) & ANGLE_MASK;
                        char at[96];
                        std::snprintf(at, sizeof at, "(%g, %g) heading %d", x, y, angle);
                        draw_walls(target, in, angle, vx, vy);
                        widest.add(gaps_now().widest, at);
                        if (frames++ % 4 != 0) {
                            continue;
                        }
                        // The traversal alone, then the runs cast again.
                        open_frame_for_casting();
                        render_sector(in, angle, vx, vy, 0, main_view.width - 1);
                        std::vector<char> wide(static_cast<size_t>(main_view.width), 0);
                        soak::for_each_unfilled_run([&wide](int first, int last) {
                            if (last - first + 1 > 2) {
                                std::fill(wide.begin() + first, wide.begin() + last + 1, 1);
                            }
                        });
                        mend_wide_gaps(in, angle, vx, vy);
                        for (int c = 0; c < main_view.width; c++) {
                            if (wide[static_cast<size_t>(c)] == 0 || !closed_at(c)) {
                                continue;
                            }
                            mended++;
                            double height;
                            bool clear;
                            BITMAP **slot = trace_corridor(k, x, y, angle, c, &height, &clear);
                            const double got = piece_at(c).height / 65536.0;
                            const bool right = (!clear || piece_at(c).texture == slot) &&
                                               std::fabs(got - height) <= 1 + 0.04 * height;
                            EXPECT_TRUE(right) << kind.sectors << " sectors, " << kind.width << " wide, at "
                                               << at << " column " << c << ": height " << got << ", "
                                               << height << " expected";
                            failures += right ? 0 : 1;
                            ASSERT_LT(failures, 10) << "giving up";
                        }
                    }
                }
            }
        }
        std::printf("[ corridor ] %d sectors, %g wide: %d frames, widest unfilled run %d at %s; "
                    "%d columns cast again checked\n",
                    kind.sectors, kind.width, frames, widest.columns, widest.where.c_str(), mended);
        EXPECT_LE(widest.columns, 2) << kind.sectors << " sectors, " << kind.width << " wide, at "
                                     << widest.where;
    }
}

// Down the rows and columns of the grid of rooms, from rooms at its edges
// and in its middle, from points about each room's middle.
TEST_F(Gaps, GridRowsLeaveNoRunWiderThanTwo)
{
    BITMAP *slots[LEVEL_MAX_TEXTURES] = {};
    for (BITMAP *&s : slots) {
        s = texture;
    }
    Level grid = {};
    char error[512] = "";
    ASSERT_TRUE(load_level(LEVEL_DIR "/grid.toml", slots, &grid, error, sizeof error)) << error;
    const int columns = 32;
    const int spacing = 12;
    Widest widest;
    int frames = 0;
    for (int i : {0, 13, 31}) {
        for (int j : {0, 16, 31}) {
            const Sector *room = &grid.sectors[j * columns + i];
            for (double dx : {-1.5, 0.0, 0.7}) {
                for (double dy : {-0.6, 0.0, 1.3}) {
                    const double x = spacing * (i - columns / 2) + dx;
                    const double y = spacing * (j - columns / 2) + dy;
                    for (int axis : {0, 2048, 4096, 6144}) {
                        for (int turn = -256; turn <= 256; turn += 32) {
                            const int angle = (axis + turn) & ANGLE_MASK;
                            draw_walls(target, room, angle, fx::ftofix(x), fx::ftofix(y));
                            frames++;
                            char at[96];
                            std::snprintf(at, sizeof at, "(%g, %g) heading %d", x, y, angle);
                            widest.add(gaps_now().widest, at);
                        }
                    }
                }
            }
        }
    }
    free_level(&grid);
    std::printf("[ grid     ] %d frames, widest unfilled run %d at %s\n", frames, widest.columns,
                widest.where.c_str());
    EXPECT_LE(widest.columns, 2) << widest.where;
}

// ---------------------------------------------------------------------------
// Joints: where a wall runs straight on, split in two or into a doorway.
// ---------------------------------------------------------------------------

// The unfilled runs of a sweep of views over a level: the widest, and the
// widest whose columns look at one of the given points (the rays of the
// columns on either side of the run pass either side of it, or through
// it; a seam at a corner seen past the point along the same rays counts
// too), with where each was met.
struct Sweep {
    int views = 0;
    long unfilled = 0;       // columns
    long joint_columns = 0;  // of them, in runs at a joint
    Widest widest;
    Widest at_joint;
};

// The heading of column c's ray, in angle steps, as the renderer casts it.
int ray_heading(int angle, int c)
{
    return angle + main_view.col_angle[c] - ANGLE_STEPS / 2;
}

// Whether the point lies between the rays of columns c0 and c1 (c0 < c1),
// seen from (x, y).
bool between_rays(int angle, int c0, int c1, double x, double y, double px, double py)
{
    const double step = 2 * 3.14159265358979323846 / ANGLE_STEPS;
    const double at = std::atan2(px - x, py - y) / step;  // the point's heading in steps
    const double a = ray_heading(angle, c0);
    const double b = ray_heading(angle, c1);
    // Round the turn so that the point's heading lies nearest a.
    const double turned = at + ANGLE_STEPS * std::round((a - at) / ANGLE_STEPS);
    return (turned - a) * (turned - b) <= 0;
}

// Views from points on a grid of `spacing` units over every sector, kept
// WALL_CLEARANCE off every solid wall, each at `headings` headings.
Sweep sweep_level(const Level &level, double spacing, int headings,
                  const std::vector<std::pair<double, double>> &joints)
{
    Sweep out;
    const double clearance = WALL_CLEARANCE / 65536.0;
    for (int s = 0; s < level.sector_count; s++) {
        const Sector &sector = level.sectors[s];
        double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
        for (int w = 0; w < sector.count; w++) {
            x0 = std::min(x0, sector.walls[w].x / 65536.0);
            x1 = std::max(x1, sector.walls[w].x / 65536.0);
            y0 = std::min(y0, sector.walls[w].y / 65536.0);
            y1 = std::max(y1, sector.walls[w].y / 65536.0);
        }
        for (double x = x0 + spacing / 2; x < x1; x += spacing) {
            for (double y = y0 + spacing / 2; y < y1; y += spacing) {
                const fixed vx = fx::ftofix(x);
                const fixed vy = fx::ftofix(y);
                bool inside = true;
                for (int w = 0; w < sector.count; w++) {
                    const Wall &wall = sector.walls[w];
                    inside = inside && wall_side(&wall, vx, vy) < 0;
                }
                for (int t = 0; t < level.sector_count && inside; t++) {
                    for (int w = 0; w < level.sectors[t].count; w++) {
                        const Wall &wall = level.sectors[t].walls[w];
                        const double ax = wall.x / 65536.0;
                        const double ay = wall.y / 65536.0;
                        const double ux = wall.ux / 65536.0;
                        const double uy = wall.uy / 65536.0;
                        const double along =
                            std::min(std::max((x - ax) * ux + (y - ay) * uy, 0.0), wall.length / 65536.0);
                        if (wall.is_portal == 0 && std::hypot(x - ax - along * ux, y - ay - along * uy) < clearance) {
                            inside = false;
                        }
                    }
                }
                if (!inside) {
                    continue;
                }
                for (int h = 0; h < headings; h++) {
                    const int angle = h * ANGLE_STEPS / headings;
                    // The frame's fill, as draw_walls makes it from a point
                    // inside the sector, without the drawing.
                    open_frame_for_casting();
                    render_sector(&sector, angle, vx, vy, 0, main_view.width - 1);
                    mend_wide_gaps(&sector, angle, vx, vy);
                    out.views++;
                    char where[96];
                    std::snprintf(where, sizeof where, "(%g, %g) heading %d in sector %d", x, y, angle, s + 1);
                    soak::for_each_unfilled_run([&](int c, int last) {
                        const int run = last - c + 1;
                        out.unfilled += run;
                        out.widest.add(run, where);
                        bool at_joint = false;
                        for (const auto &j : joints) {
                            at_joint = at_joint || between_rays(angle, std::max(c - 1, 0),
                                                                std::min(last + 1, main_view.width - 1), x, y, j.first,
                                                                j.second);
                        }
                        if (at_joint) {
                            out.joint_columns += run;
                            out.at_joint.add(run, where);
                        }
                    });
                }
            }
        }
    }
    return out;
}

// A sweep over levels/doorways.toml, whose walls run straight on at the
// door posts of its four doorways and where the wall at y = 0 is split,
// and over a slanted wall split at points written in decimals, a part of
// 1/65536 off its line (soak.h): no run of unfilled columns at a joint is
// wider than the widest corner seam of the same sweep over the shipped
// levels of two rooms and of the ring, which have corners but no joints;
// and none anywhere is wider than two columns, so every column is filled
// or drawn from a neighbour.
TEST_F(Gaps, JointsOfTheDoorwayLevelSeamNoWiderThanCorners)
{
    BITMAP *slots[LEVEL_MAX_TEXTURES] = {};
    for (BITMAP *&s : slots) {
        s = texture;
    }
    const auto swept = [&](const std::string &path, double spacing,
                           const std::vector<std::pair<double, double>> &joints) {
        Level shipped = {};
        char error[512] = "";
        EXPECT_TRUE(load_level(path.c_str(), slots, &shipped, error, sizeof error)) << error;
        const Sweep s = sweep_level(shipped, spacing, 64, joints);
        free_level(&shipped);
        return s;
    };
    Sweep corners;
    for (const char *file : {"two-rooms.toml", "ring.toml"}) {
        const Sweep s = swept(soak::level_path(file), 0.5, {});
        corners.views += s.views;
        corners.unfilled += s.unfilled;
        corners.widest.add(s.widest.columns, std::string(file) + " " + s.widest.where);
    }
    const Sweep doorways = swept(soak::level_path("doorways.toml"), DOORWAYS_STEP,
                                 {{5, 0}, {10, 3}, {10, 5}, {6, 8}, {4, 8}, {4, 14}, {6, 14}, {17, 5}, {15, 7}});
    const Sweep slanted = swept(soak::write_level("slanted.toml", soak::SLANTED_SPLITS), 0.5,
                                {{9.333333, 2}, {12, 6}, {13.333333, 8}});
    std::printf("[ corners  ] two-rooms and ring: %d views, %ld columns unfilled, widest seam %d at %s\n",
                corners.views, corners.unfilled, corners.widest.columns, corners.widest.where.c_str());
    for (const auto &[name, sweep] : {std::pair<const char *, const Sweep &>{"doorways", doorways},
                                      std::pair<const char *, const Sweep &>{"slanted splits", slanted}}) {
        std::printf("[ joints   ] %s: %d views, %ld columns unfilled (%ld in runs at a joint), widest run %d "
                    "at %s, widest at a joint %d at %s\n",
                    name, sweep.views, sweep.unfilled, sweep.joint_columns, sweep.widest.columns,
                    sweep.widest.where.c_str(), sweep.at_joint.columns, sweep.at_joint.where.c_str());
        EXPECT_GT(sweep.views, 10000) << name;
        EXPECT_GT(sweep.at_joint.columns, 0) << name << ": no seam at a joint: the sweep does not look at them";
        EXPECT_LE(sweep.at_joint.columns, corners.widest.columns) << name << " " << sweep.at_joint.where;
        EXPECT_LE(sweep.widest.columns, 2) << name << " " << sweep.widest.where;
    }
}

// The built-in level too: out of 725,274 views on a grid over all six
// sectors, these four in the hall left a run of three columns unfilled
// beside its corners at (-5, 2) and (-5, -2).  Every other view of that
// sweep is drawn exactly as before, pixel for pixel.
TEST_F(Gaps, HallViewsOfTheBuiltInLevelLeaveNoRunWiderThanTwo)
{
    const struct {
        fixed x, y;
        int angle;
    } views[] = {{-418120, 234815, 7289}, {-403046, 69009, 592}, {-387973, -96797, 555}, {-387973, -81723, 7326}};
    for (const auto &v : views) {
        draw_walls(target, &built_in_sectors()[1], v.angle, v.x, v.y);
        EXPECT_LE(gaps_now().widest, 2) << "(" << v.x << ", " << v.y << ") heading " << v.angle;
    }
}

// ---------------------------------------------------------------------------
// Over time.
// ---------------------------------------------------------------------------

// From the start point turned to heading 1000, column 390 is a corner
// seam, left unfilled in every frame.  Every slot first holds a tall strip
// of a colour no texture has, stamped by the frame before; then the viewer
// stands still for 600 frames, more than twice round the eight-bit stamp.
// Every frame is the first one again, pixel for pixel, and no column shows
// the old strip.
TEST_F(Gaps, StandingStillAtASeamDrawsNoSlotOfAnEarlierFrame)
{
    const int stale_color = 5;
    BITMAP *stale_image = create_bitmap_ex(8, 64, 64);
    BITMAP *first = create_bitmap_ex(8, main_view.width, main_view.height);
    ASSERT_NE(stale_image, nullptr);
    ASSERT_NE(first, nullptr);
    clear_to_color(stale_image, stale_color);
    soak::stale_pieces(&stale_image);
    int stale_columns = 0;
    int changed = 0;
    for (int f = 0; f < 600; f++) {
        render_view(target, start, 1000, 0, 0);
        for (int c = 0; c < main_view.width; c++) {
            stale_columns += target->line[main_view.height / 2][c] == stale_color ? 1 : 0;
        }
        if (f == 0) {
            ASSERT_FALSE(closed_at(390)) << "no seam at column 390";
            blit(target, first, 0, 0, 0, 0, main_view.width, main_view.height);
            continue;
        }
        for (int y = 0; y < main_view.height; y++) {
            if (std::memcmp(target->line[y], first->line[y], static_cast<size_t>(main_view.width)) != 0) {
                changed++;
                break;
            }
        }
    }
    destroy_bitmap(first);
    destroy_bitmap(stale_image);
    EXPECT_EQ(stale_columns, 0) << "columns drawn from a slot of an earlier frame";
    EXPECT_EQ(changed, 0) << "frames unlike the first";
}

}  // namespace
