// soak.h: what the walks share: levels written from text, the shipped
// ones and one at the coordinate bound, held keys run through the frame
// loop's key handling, scripted or from a random stream, the side value
// of a point for a wall without rounding and how far past the wall it may
// lie, and the unfilled columns of the frame just drawn.

#ifndef PORTALWALK_SOAK_H
#define PORTALWALK_SOAK_H

#include <allegro.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "app.h"
#include "keys.h"
#include "render.h"
#include "world.h"

namespace soak {

// Side value of a point for a wall, in map units, without rounding:
// negative on the sector's side, positive beyond the line.
inline double side_of(const Wall &w, fixed x, fixed y)
{
    const int64_t v = static_cast<int64_t>(w.y - y) * w.ux - static_cast<int64_t>(w.x - x) * w.uy;
    return static_cast<double>(v) / 4294967296.0;
}

// Longest a point may lie past a portal line of the sector it is in.  A
// push back out of a clearance band runs back along the line of the step
// and may carry the point across the portal it has just crossed (up to
// 0.042 units seen in random walks); the next step that goes on outward
// crosses the portal.  Walls across a portal within the clearance are
// tested before the crossing, so the band of a wall of the next sector is
// met from this side of the portal, and a nearly parallel step is pulled
// across the band rather than pushed back along its own line: neither
// makes a long push back any more.
constexpr double PORTAL_OVERSHOOT = 0.05;

// The middle of a sector: the mean of its walls' start points, in map
// units.
struct Point {
    double x;
    double y;
};

inline Point middle_of(const Sector &sector)
{
    Point m = {0, 0};
    for (int w = 0; w < sector.count; w++) {
        m.x += sector.walls[w].x / 65536.0 / sector.count;
        m.y += sector.walls[w].y / 65536.0 / sector.count;
    }
    return m;
}

// How far past a wall's line the point may lie, in its sector: up to
// PORTAL_OVERSHOOT past a portal's, not at all past a solid wall's, but
// where the solid wall runs straight on into a doorway and the point lies
// before the doorway, where the line is the portal's too.
inline double allowed_past(const Sector &sector, const Wall &w, fixed x, fixed y)
{
    if (w.is_portal != 0) {
        return PORTAL_OVERSHOOT;
    }
    for (int i = 0; i < sector.count; i++) {
        const Wall &p = sector.walls[i];
        const bool same_line = p.is_portal != 0 && std::abs(p.ux - w.ux) <= 2 && std::abs(p.uy - w.uy) <= 2 &&
                               std::fabs(side_of(p, x, y) - side_of(w, x, y)) < 1.0 / 4096;
        const double along = (static_cast<double>(x - p.x) * p.ux + static_cast<double>(y - p.y) * p.uy) / 4294967296.0;
        if (same_line && along >= 0 && along <= p.length / 65536.0) {
            return PORTAL_OVERSHOOT;
        }
    }
    return 0.0;
}

// A shipped level's path.
inline std::string level_path(const char *name)
{
    return std::string(LEVEL_DIR) + "/" + name;
}

// Two halves of the square from -8192 to 8192, joined along x = 0.
inline const char *const AT_THE_BOUND = R"(textures = { stone = "brick.pcx" }
vertices = [[-8192, -8192], [0, -8192], [8192, -8192], [8192, 8192], [0, 8192], [-8192, 8192]]
start = { sector = 1, x = -8191, y = 0, heading = 90 }

[[sector]]
walls = [[1, 2, "stone"], [2, 5, "stone", 2], [5, 6, "stone"], [6, 1, "stone"]]

[[sector]]
walls = [[2, 3, "stone"], [3, 4, "stone"], [4, 5, "stone"], [5, 2, "stone", 1]]
)";

// A room whose slanted wall from (8, 0) to (16, 12) is split at points
// written in decimals, which rounding to 1/65536 puts a part of that unit
// off its line: at (9.333333, 2) and (12, 6) round a doorway into a room
// beyond, and at (13.333333, 8), where two solid pieces meet turning
// right by 0.28 of the unit.
inline const char *const SLANTED_SPLITS = R"(textures = { stone = "brick.pcx" }
vertices = [[0, 0], [8, 0], [9.333333, 2], [12, 6], [13.333333, 8], [16, 12], [0, 12], [15, 4], [12.333333, 0]]
start = { sector = 1, x = 4, y = 6, heading = 90 }

[[sector]]
walls = [[1, 2, "stone"], [2, 3, "stone"], [3, 4, "stone", 2], [4, 5, "stone"], [5, 6, "stone"], [6, 7, "stone"],
         [7, 1, "stone"]]

[[sector]]
walls = [[4, 3, "stone", 1], [3, 9, "stone"], [9, 8, "stone"], [8, 4, "stone"]]
)";

// Writes a level's text to a file of the given name in a fresh folder
// and returns its path.
inline std::string write_level(const char *name, const std::string &text)
{
    char folder[] = "/tmp/pw_walk_XXXXXX";
    const std::string path = std::string(mkdtemp(folder)) + "/" + name;
    std::ofstream(path) << text;
    return path;
}

// Holds exactly the given keys and runs one frame's key handling.
inline void press(const std::vector<int> &held)
{
    apply_keys(key_record(held).keys);
}

// A part of a scripted walk: keys held for a number of frames.
struct Hold {
    int frames;
    std::vector<int> held;
};

// From the start, heading 0, to the far room through every portal.  The
// route: face -x and walk through the middle of W3 into the hall to
// x = -7.5, the middle of the corridors; face +y and walk up through W9
// and W13 into S4; turn toward the far end of S4 and walk along it; face
// down the diagonal W18 (heading 3072) and step through it into S5;
// face -y and run down S5 through W22 into S6.
inline const std::vector<Hold> FAR_ROOM_WALK = {
    {32, {KEY_RSHIFT, KEY_RIGHT}},  // heading 0 - 32 * 64: 6144, facing -x
    {60, {KEY_UP}},                 // 7.5 units: through W3 at x = -5
    {32, {KEY_LSHIFT, KEY_LEFT}},   // back to heading 0, facing +y
    {157, {KEY_UP}},                // 19.6 units: through W9 at y = 10, W13 at y = 19.5
    {57, {KEY_LEFT}},               // heading 1824, along S4 toward (9.5, 22.5)
    {130, {KEY_UP}},                // about 16 units, sliding where S4 narrows
    {39, {KEY_LEFT}},               // heading 3072: (+x, -y), square on to W18
    {20, {KEY_UP}},                 // through W18, then down along W23
    {32, {KEY_LEFT}},               // heading 4096, facing -y
    {170, {KEY_LSHIFT, KEY_UP}},    // 42.5 units: down S5, through W22 at y = -15
};

// Walks the script from where the viewer stands and returns the sectors
// it went through, in order, each stay in one of them once.
inline std::vector<const Sector *> walk(const std::vector<Hold> &script)
{
    std::vector<const Sector *> visited{viewer.sector};
    for (const Hold &part : script) {
        for (int f = 0; f < part.frames; f++) {
            press(part.held);
            if (viewer.sector != visited.back()) {
                visited.push_back(viewer.sector);
            }
        }
    }
    return visited;
}

// Held keys change every 1 to 40 frames: forward more often than not,
// now and then back, turning or strafing, with or without SHIFT.
class KeyStream {
public:
    explicit KeyStream(unsigned seed) : random_(seed) {}

    const char *next()
    {
        if (hold_ == 0) {
            std::fill(std::begin(keys_), std::end(keys_), 0);
            hold_ = 1 + below(40);
            keys_[KEY_UP] = below(10) < 6 ? 1 : 0;
            keys_[KEY_DOWN] = below(10) < 2 ? 1 : 0;
            const unsigned turn = below(6);
            keys_[KEY_LEFT] = turn == 0 || turn == 2 ? 1 : 0;
            keys_[KEY_RIGHT] = turn == 1 || turn == 2 ? 1 : 0;
            if (below(3) == 0) {
                keys_[below(2) != 0 ? KEY_LSHIFT : KEY_RSHIFT] = 1;
            }
            if (below(4) == 0) {
                keys_[below(2) != 0 ? KEY_ALT : KEY_ALTGR] = 1;
            }
        }
        hold_--;
        return keys_;
    }

private:
    unsigned below(unsigned n) { return static_cast<unsigned>(random_() % n); }

    std::mt19937 random_;
    unsigned hold_ = 0;
    char keys_[INPUT_CODES] = {};
};

// Leaves in every column a piece of `image`, 599 rows high, as an earlier
// frame could: no column of the next frame may show it, since a column the
// frame leaves open still holds what an earlier one left.
inline void stale_pieces(BITMAP **image)
{
    for (int c = 0; c < main_view.width; c++) {
        main_columns.columns[c].piece = WallPiece{image, 599 << 16, 0};
    }
}

struct Gaps {
    int columns = 0;  // unfilled columns
    int widest = 0;   // widest run of neighbouring unfilled columns
};

// Calls each(first, last) for every run of neighbouring columns left
// unfilled by the frame just drawn, left to right.
template <typename Each>
void for_each_unfilled_run(Each each)
{
    int first;
    int last;
    for (int c = 0; next_open_run(&main_frame, c, main_view.width - 1, &first, &last); c = last + 1) {
        each(first, last);
    }
}

inline Gaps gaps_now()
{
    Gaps g;
    for_each_unfilled_run([&g](int first, int last) {
        g.columns += last - first + 1;
        g.widest = std::max(g.widest, last - first + 1);
    });
    return g;
}

// A corridor along y of `count` sectors, each `depth` long and `width`
// wide, its cross edges slanting by `skew` over the width (steps met at a
// grazing angle when skew is large), solid at both ends, as a level's
// text; the start in the middle sector, facing along it.
inline std::string corridor_text(size_t count, double depth, double width, double skew)
{
    std::string text = "textures = { stone = \"brick.pcx\" }\nvertices = [";
    for (size_t i = 0; i <= count; i++) {
        const double y = static_cast<double>(i) * depth;
        text += "[0, " + std::to_string(y) + "], [" + std::to_string(width) + ", " + std::to_string(y + skew) + "], ";
    }
    const size_t middle = count / 2;
    text += "]\nstart = { sector = " + std::to_string(middle + 1) + ", x = " + std::to_string(width / 2) +
            ", y = " + std::to_string((static_cast<double>(middle) + 0.5) * depth + skew / 2) + ", heading = 0 }\n";
    for (size_t i = 0; i < count; i++) {
        // Vertices 2i+1 (0, y) and 2i+2 (width, y + skew) below, 2i+3 and
        // 2i+4 above.
        const size_t a = 2 * i + 1;
        const std::string below = i == 0 ? "" : ", " + std::to_string(i);
        const std::string above = i == count - 1 ? "" : ", " + std::to_string(i + 2);
        text += "[[sector]]\nwalls = [[" + std::to_string(a) + ", " + std::to_string(a + 1) + ", \"stone\"" + below +
                "], [" + std::to_string(a + 1) + ", " + std::to_string(a + 3) + ", \"stone\"], [" +
                std::to_string(a + 3) + ", " + std::to_string(a + 2) + ", \"stone\"" + above + "], [" +
                std::to_string(a + 2) + ", " + std::to_string(a) + ", \"stone\"]]\n";
    }
    return text;
}

}  // namespace soak

#endif
