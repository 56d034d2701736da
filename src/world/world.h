// world.h: the map records and the fixed-point rules they are built with.
// Levels, the built-in one among them, are read into these records by
// src/level.
//
// Coordinates and lengths are 16.16 `fixed` map units (0x10000 = 1.0).
// Angles are integers, ANGLE_STEPS to a turn.  Every sector is convex and
// its walls run counter-clockwise (x right, y up), so the interior lies on
// the left of each wall; portal walls come before solid walls in a
// sector's array.

#ifndef PORTALWALK_WORLD_H
#define PORTALWALK_WORLD_H

#include <cstdint>

#include <allegro/fixed.h>

// ---------------------------------------------------------------------------
// Fixed-point arithmetic.
//
// The results of the world, the renderer and movement depend bit for bit on
// these rounding rules: a product is floored, a quotient is truncated toward
// zero, and both saturate to +-0x7FFFFFFF.  The library's own fixmul and
// fixdiv on this platform round differently, so they are never used; these
// are, everywhere.
// ---------------------------------------------------------------------------

namespace fx {

constexpr fixed FIX_MAX = 0x7FFFFFFF;
constexpr fixed FIX_MIN = -0x7FFFFFFF;  // 0x80000001

constexpr fixed saturate(int64_t v)
{
    if (v > FIX_MAX) {
        return FIX_MAX;
    }
    if (v < FIX_MIN) {
        return FIX_MIN;
    }
    return static_cast<fixed>(v);
}

// 64-bit product shifted right by 16: rounds toward minus infinity.
constexpr fixed fixmul(fixed a, fixed b)
{
    return saturate((static_cast<int64_t>(a) * b) >> 16);
}

// Quotient truncated toward zero; a division by zero gives the saturated
// value of the numerator's sign (zero counts as positive).
constexpr fixed fixdiv(fixed a, fixed b)
{
    if (b == 0) {
        return a < 0 ? FIX_MIN : FIX_MAX;
    }
    return saturate(static_cast<int64_t>(a) * 65536 / b);
}

// Rounds to nearest (halves away from zero); saturates beyond +-32767.0.
constexpr fixed ftofix(double v)
{
    if (v > 32767.0) {
        return FIX_MAX;
    }
    if (v < -32767.0) {
        return FIX_MIN;
    }
    return static_cast<fixed>(v * 65536.0 + (v < 0 ? -0.5 : 0.5));
}

constexpr fixed itofix(int v)
{
    return static_cast<fixed>(static_cast<uint32_t>(v) << 16);
}

}  // namespace fx

// A 128-bit integer, for the products of two 64-bit values that exact
// arithmetic needs: a step's sweep, a textured row's point.
__extension__ typedef __int128 wide;

// ---------------------------------------------------------------------------
// Angles.
// ---------------------------------------------------------------------------

constexpr int ANGLE_STEPS = 8192;
constexpr int ANGLE_MASK = 0x1FFF;

// The cosine of every angle, and the tangent of every angle of the first
// half turn, 16.16: filled before main() runs and read-only from then on.
// The renderer and movement read every sine and cosine from here, so that
// they agree to the last bit.
extern fixed cos_table[ANGLE_STEPS];
extern fixed tan_table[ANGLE_STEPS / 2];

// Walking at heading a goes along (sin a, cos a): heading 0 looks along
// +y, a quarter turn (ANGLE_STEPS / 4) along +x.
inline fixed heading_cos(int angle)
{
    return cos_table[angle & ANGLE_MASK];
}

inline fixed heading_sin(int angle)
{
    return cos_table[(ANGLE_STEPS / 4 - angle) & ANGLE_MASK];
}

// ---------------------------------------------------------------------------
// Limits every level keeps.
// ---------------------------------------------------------------------------

// How far the viewer's point keeps off a solid wall's line: 0.3 map units.
constexpr fixed WALL_CLEARANCE = 0x4CCD;

// The most sectors a level may have.  A straight ray crosses each convex
// sector at most once, so no view needs the portal traversal to go deeper
// than this; it never does, whatever the portals say.
constexpr int MAX_SECTORS = 4096;

// ---------------------------------------------------------------------------
// Records.
// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------
// Colours.
// ---------------------------------------------------------------------------

// Palette entries of the ceiling and the floor where a level names none
// (the built-in level's).
constexpr int CEILING_COLOR = 36;
constexpr int FLOOR_COLOR = 2;

// ---------------------------------------------------------------------------
// Heights and light.
// ---------------------------------------------------------------------------

// A sector's floor and ceiling are heights in map units, 16.16; a level
// that sets none has every floor at 0 and every ceiling at 1.
constexpr fixed DEFAULT_FLOOR = 0;
constexpr fixed DEFAULT_CEILING = 0x10000;

// A sector's light: 0 is black, FULL_LIGHT the palette's colours as they
// are.
constexpr int32_t FULL_LIGHT = 255;

// The viewer is VIEWER_HEIGHT tall and its eye EYE_HEIGHT above the floor
// it stands on.  It steps up at most STEP_HEIGHT onto a floor beyond a
// portal, and only where the opening there (the lower ceiling less the
// higher floor) is at least VIEWER_HEIGHT.  The eye follows the floor by at
// most EYE_FOLLOW a frame, but never comes nearer than EYE_MARGIN to the
// floor or the ceiling of the viewer's sector.
constexpr fixed VIEWER_HEIGHT = 0xA000;  // 0.625
constexpr fixed EYE_HEIGHT = 0x8000;     // 0.5
constexpr fixed STEP_HEIGHT = 0x4000;    // 0.25
constexpr fixed EYE_FOLLOW = 0x2000;     // 0.125
constexpr fixed EYE_MARGIN = 0x1000;     // 0.0625

// ---------------------------------------------------------------------------
// Records.
// ---------------------------------------------------------------------------

struct BITMAP;
struct Sector;

struct Vertex {
    fixed x;
    fixed y;
};

struct Wall {
    fixed x;             // start point
    fixed y;
    fixed ux;            // unit direction from start to end
    fixed uy;
    int32_t angle;       // direction of (ux, uy), from +x toward -y; the
                         // heading of the wall's inward normal
    fixed length;
    int32_t is_portal;   // 1 when neighbour is set, else 0
    int32_t posts;       // of a solid wall, the ends that are door posts:
                         // POST_START, POST_END; the wall runs straight on
                         // there into a portal of its sector
    BITMAP **texture;    // texture slot; the bitmap is read through it
    Sector *neighbour;   // sector beyond a portal; null for a solid wall
};

// A sector made without naming its heights, light and colours has those
// of today's plain world: floor 0, ceiling 1, full light, the default
// colours.  A floor or ceiling with a texture slot is drawn with that
// texture, aligned to the world, in place of its colour.
struct Sector {
    Wall *walls;
    int32_t count;
    fixed floor = DEFAULT_FLOOR;              // height of the floor, map units
    fixed ceiling = DEFAULT_CEILING;          // height of the ceiling
    int32_t light = FULL_LIGHT;               // 0 .. FULL_LIGHT
    int32_t floor_color = FLOOR_COLOR;        // palette entries
    int32_t ceiling_color = CEILING_COLOR;
    BITMAP **floor_texture = nullptr;         // texture slots; null: the colour
    BITMAP **ceiling_texture = nullptr;
    uint64_t gathered = 0;                    // movement's: the last gathering of the
                                              // sectors near a step that listed it
};

// Where the viewer stands and looks: a point in a sector, a heading, the
// height of the eye and how far it looks up or down.
struct Viewer {
    Sector *sector;
    fixed x;
    fixed y;
    int angle;  // heading, 0 .. ANGLE_MASK
    fixed eye;  // height of the eye, map units: EYE_HEIGHT above the
                // floor once it has settled
    int look;   // how far the view is turned up, -LOOK_LIMIT .. LOOK_LIMIT:
                // looking up moves the horizon down the screen, by half
                // the view's height at LOOK_LIMIT; 0 level
};

constexpr int LOOK_LIMIT = 256;

// Wall::posts.  make_wall leaves it 0; the level reader sets it.
constexpr int32_t POST_START = 1;
constexpr int32_t POST_END = 2;

// Signed distance of the point (x, y) from the wall's line: negative on
// the inner side (the sector's), zero on the line, positive beyond it.
// Wall minus point, as written: fixmul floors, so the arrangement of the
// operands sets the low bits, and renderer and movement must agree.
inline fixed wall_side(const Wall *wall, fixed x, fixed y)
{
    return fx::fixmul(wall->y - y, wall->ux) - fx::fixmul(wall->x - x, wall->uy);
}

// Where the point (x, y) lies along the wall: the distance from the wall's
// start to the foot of the perpendicular from the point, 0 at the start,
// the length at the end, negative before the start.  Point minus wall, as
// written: movement and the level reader's start check take it so, and
// the low bits depend on it, as with wall_side.
inline fixed wall_along(const Wall *wall, fixed x, fixed y)
{
    return fx::fixmul(x - wall->x, wall->ux) + fx::fixmul(y - wall->y, wall->uy);
}

// The other way round: where the wall's start lies along the wall, counted
// from the foot of the perpendicular from (x, y); wall minus point, as the
// renderer takes it.  It is wall_along negated, but for the low bits:
// each product floors toward minus infinity whichever way round it is
// taken, so this one is -wall_along less 0, 1 or 2, and neither stands in
// for the other.
inline fixed wall_start_along(const Wall *wall, fixed x, fixed y)
{
    return fx::fixmul(wall->x - x, wall->ux) + fx::fixmul(wall->y - y, wall->uy);
}

// Fills every field of `wall` from its two end points.  Floating point is
// used here, once per wall, so that the per-frame code never needs it.
void make_wall(Wall *wall, BITMAP **texture, const Vertex *start, const Vertex *end,
               Sector *neighbour);

// Three-way order that puts portal walls before solid walls.
int wall_order(const Wall *first, const Wall *second);

// Sorts a sector's walls so that its portals lead the array.
void sort_walls(Sector *sector);

#endif
