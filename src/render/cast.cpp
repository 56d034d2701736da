// cast.cpp: the front-to-back portal traversal.  For each open screen
// column it finds the nearest wall and draws its piece, which closes the
// column.
//
// The first wall drawn into a column in a frame keeps it.  A sector's
// solid walls are cast before any of its portals is followed, and a sector
// seen through a portal is worked only in the columns where the portal was
// seen, so nearer walls always come first and no depth test is needed.
//
// Two tests say whether a column's ray meets a wall.  The traversal's own
// (column_hits) measures the ray against the wall's angle, which is its
// direction cut to a whole step, so each wall is cast as if turned by up
// to a step about the foot of the perpendicular from the viewer.  Beside a
// corner that leaves a sliver of rays, a column or two, that neither wall
// claims: the corner seams, drawn from a neighbouring column.  But a wall
// seen at a grazing angle, such as a side wall far down a corridor, turned
// by a step, has the ray meet it a long way from where the ray really
// does: a ray at angle a to a wall whose line is p from the viewer meets
// it p / tan(a) along from the foot of the perpendicular, and that moves
// by p / sin(a)^2 per radian of turn: several units at 50 units' range in
// a corridor one wide.  When that is beyond the part
// of the wall in the sector the ray has reached, the portals, seen head on
// and hardly moved by their own turn, have already let the ray go no
// further, and no wall takes the column.  Far down a corridor each column
// is within a step of many corners, and such columns join into runs of
// tens of columns.  So after the traversal, mend_wide_gaps casts every
// run of more than two unfilled columns again with the exact test
// (column_meets), which meets each wall's line along the ray's direction
// vector itself: every wall alike, no turn, and the portal that passes a
// ray and the wall beyond that meets it agree.

#include "render.h"

#include <algorithm>

// Where a wall lies relative to the viewer.  p is the offset of the wall's
// line along its inward normal (p <= 0: the viewer is on the inner side);
// a0 is where the wall's start lies along the wall, counted from the foot
// of the perpendicular from the viewer.
struct WallView {
    fixed p;
    fixed a0;
};

static WallView view_wall(const Wall *wall, const Viewer *viewer)
{
    WallView v;
    v.p = wall_side(wall, viewer->x, viewer->y);
    v.a0 = wall_start_along(wall, viewer->x, viewer->y);
    return v;
}

// The visibility test of one column.  On a hit, *r is the ray's angle from
// the direction straight toward the wall's line and *s where the ray meets
// the wall, counted from its start.
static inline bool column_hits(const Frame *frame, const Wall *wall, const WallView &v, int angle, int c, int *r,
                               fixed *s)
{
    if (column_closed(frame, c)) {
        return false;
    }
    const int ray = (angle + frame->view->col_angle[c] - wall->angle) & ANGLE_MASK;
    // Rays from -2047 to +2046 steps head toward the line; the window is
    // not symmetric, and the tangents at +-2048 are never read.
    if (static_cast<unsigned>((ray + 2047) & ANGLE_MASK) >= 4094u) {
        return false;
    }
    const fixed h = fx::fixmul(v.p, tan_table[ray & 0xFFF]);
    if (h < v.a0) {
        return false;
    }
    // The exact difference: h may be saturated and a0 negative.
    if (static_cast<int64_t>(h) - v.a0 > wall->length) {
        return false;
    }
    *r = ray;
    *s = h - v.a0;
    return true;
}

// ---------------------------------------------------------------------------
// The exact cast, for the runs the traversal left unfilled.
// ---------------------------------------------------------------------------

// How far, in raw units, a ray may pass beyond a wall's end, or beyond its
// line, and still meet it: the rounding of the side and along values (a
// floored product or two each) and of the stored direction.  With it, a
// ray through the corner where two walls meet, or a wall and a portal,
// meets at least one of them.
static const int64_t END_SLACK = 16;
static const int64_t LINE_SLACK = 16;

// The exact visibility test of one column.  The ray's direction d is the
// tables' sine and cosine of its heading; along and toward are d against
// the wall's direction and its outward normal, 2^30 to one.  The ray meets
// the wall's line at h = -p along / toward from the foot of the
// perpendicular, when toward > 0.  The products stay within 2^62 for any
// 16.16 values.  On a hit, *s is where the ray meets the wall, counted
// from its start, and *cosine is toward, the cosine of the ray against the
// normal.
static inline bool column_meets(const Frame *frame, const Wall *wall, const WallView &v, int angle, int c,
                                fixed *s, int64_t *cosine)
{
    if (column_closed(frame, c)) {
        return false;
    }
    const int heading = (angle + frame->view->col_angle[c] - ANGLE_STEPS / 2) & ANGLE_MASK;
    const int64_t dx = heading_sin(heading);
    const int64_t dy = heading_cos(heading);
    const int64_t along = (dx * wall->ux + dy * wall->uy) >> 2;
    const int64_t toward = (dx * wall->uy - dy * wall->ux) >> 2;
    if (toward <= 0) {
        return false;  // parallel to the line, or heading away from it
    }
    // h * toward, against the wall's extent times toward, each end widened
    // by the slack; LINE_SLACK moves the line, so it widens h by
    // LINE_SLACK * |along| / toward.
    const int64_t h_toward = -static_cast<int64_t>(v.p) * along;
    const int64_t widen = LINE_SLACK * (along < 0 ? -along : along);
    if (h_toward < (static_cast<int64_t>(v.a0) - END_SLACK) * toward - widen ||
        h_toward > (static_cast<int64_t>(v.a0) + wall->length + END_SLACK) * toward + widen) {
        return false;
    }
    const int64_t at = (h_toward - static_cast<int64_t>(v.a0) * toward) / toward;
    *s = static_cast<fixed>(std::min<int64_t>(std::max<int64_t>(at, 0), wall->length));
    *cosine = toward;
    return true;
}

// ---------------------------------------------------------------------------
// Casting by either test.  The angle test is the traversal's own and the
// frame's hottest path; the exact one serves mend_wide_gaps.  Each is
// compiled on its own, so the choice costs nothing in the loops.
// ---------------------------------------------------------------------------

// A column's ray meeting a wall: where along the wall, counted from its
// start, and what the height needs.
struct Hit {
    fixed s;
    int r;           // angle test: the ray's angle from the wall's normal
    int64_t toward;  // exact test: the ray's cosine against the normal, 2^30 to one
};

template <bool EXACT>
static inline bool meets(const Frame *frame, const Wall *wall, const WallView &v, int angle, int c, Hit *hit)
{
    if constexpr (EXACT) {
        return column_meets(frame, wall, v, angle, c, &hit->s, &hit->toward);
    } else {
        return column_hits(frame, wall, v, angle, c, &hit->r, &hit->s);
    }
}

// The projected height of a hit in column c of the plain world: the focal
// length over the hit's depth along the view direction,
// -p cos(turn) / cos(r).
template <bool EXACT>
static inline fixed hit_height(const View *view, const WallView &v, int c, const Hit &hit, fixed screen_h)
{
    const fixed z = fx::fixmul(v.p, view->col_cos[c]);
    if constexpr (EXACT) {
        // screen_h toward / z, with toward 2^30 to one.
        return z > 0 ? fx::saturate(static_cast<int64_t>(screen_h) * hit.toward / (static_cast<int64_t>(z) << 14))
                     : fx::FIX_MAX;
    } else {
        return fx::fixdiv(fx::fixmul(screen_h, cos_table[hit.r]), z);
    }
}

// In a world of heights, the projected height of a wall in each column
// comes from the wall's line and the column's ray as it is on the view
// plane, not from the ray's angle.  A ray along the view direction f plus
// x times the vector r beside it (x the column's tangent, col_tan) meets a
// line whose outward normal is n, d from the viewer, at depth
// d / (n.f + x n.r); so the height, focal (n.f + x n.r) / d, is a base
// plus x times a slope, and along a wall it rises or falls steadily from
// column to column.  Taken from the ray's angle, cut to a whole step, it
// would follow that step's cosine: drifting within the columns of one
// step and going back where the next step begins, so that the wall's
// edges and the lines on it, rows apart, would step up and back down.
// The plain world keeps its heights as they always were.
//
// base and slope carry `shift` bits below the 16.16 height: 16 as a rule,
// fewer for a line within a few hundredths of a unit of the viewer, so
// that base plus slope times any tangent stays within 63 bits.
struct WallScale {
    int64_t base;
    int64_t slope;
    int shift;
};

static WallScale wall_scale(const View *view, const Wall *wall, const WallView &v, int angle)
{
    const int64_t sine = heading_sin(angle);
    const int64_t cosine = heading_cos(angle);
    // n = (uy, -ux), f = (sin, cos), r = (-cos, sin): n.f and n.r, 2^32 to
    // one.
    const int64_t nf = sine * wall->uy - cosine * wall->ux;
    const int64_t nr = -(cosine * wall->uy + sine * wall->ux);
    const int64_t d = std::max<int64_t>(-static_cast<int64_t>(v.p), 1);
    WallScale s;
    s.base = static_cast<int64_t>(view->focal) * nf / d;
    s.slope = static_cast<int64_t>(view->focal) * nr / (d << 16);
    s.shift = 16;
    while (s.slope > INT32_MAX || s.slope < -INT32_MAX || s.base > (int64_t{1} << 61) ||
           s.base < -(int64_t{1} << 61)) {
        s.base >>= 1;
        s.slope >>= 1;
        s.shift--;
    }
    return s;
}

// The projected height in column c: never below 0, saturated above.
static inline fixed scale_at(const View *view, const WallScale &s, int c)
{
    const int64_t h = (s.base + s.slope * view->col_tan[c]) >> s.shift;
    return static_cast<fixed>(std::clamp<int64_t>(h, 0, fx::FIX_MAX));
}

// ---------------------------------------------------------------------------
// The columns a wall can cover.
//
// A sector's span may be the whole view, and a round room has many walls,
// each seen in a few columns or none; testing every column against every
// wall would cost walls times columns.  So each wall's columns are first
// narrowed to a range found by halving, from the same quantities the test
// of one column uses.
//
// From column to column, left to right, the ray turns the same way (the
// column angles never rise), and in every view less than half a turn, so
// the ray's angle from the wall's outward normal, r, taken on from the
// range's first column without wrapping, falls steadily.  Against a wall
// seen from its front, each column's ray then falls in one of three
// classes that follow each other in this order:
//   BEFORE  it passes the wall's start side: it heads away from the line
//           beyond r's upper end, or meets the line short of the start;
//   MEETS   the test of the column, the filled check aside, passes;
//   PAST    it meets the line beyond the end, or heads away beyond r's
//           lower end.
// Where the ray meets the line moves toward the wall's end as r falls: the
// angle test reads it as p * tan(r), the tangents rising with r and p <= 0;
// the exact test as -p * along / toward, the ray's direction vectors
// turning the same way from one whole step to the next by far more than
// their rounding.  So the columns that can pass lie between the first not
// BEFORE and the last not PAST, and only those are tested.
//
// The exact test widens each end by LINE_SLACK * |along| / toward.  That
// keeps the order only while the viewer is at least LINE_SLACK from the
// line (-p >= LINE_SLACK); nearer, or in a view so wide that r's range
// comes within a few steps of a half turn, every column is tested.
// ---------------------------------------------------------------------------

enum Side { BEFORE, MEETS, PAST };

// Spans of fewer columns than this are tested whole.
static const int NARROW_FROM = 4;

// The bounds of r, in steps, within which a column's ray may meet a wall:
// the angle test's own window; and for the exact test, which measures the
// ray against the wall's direction rather than its whole-step angle (at
// most a step apart), a step more each way, beyond which the ray heads
// away from the line by far more than the rounding of the tables.
template <bool EXACT>
struct RayWindow {
    static const int HIGH = EXACT ? 2049 : 2046;
    static const int LOW = EXACT ? -2049 : -2047;
};

// The class of column c, whose ray is r steps from the wall's outward
// normal.  Each condition is the column test's own, written again here:
// made to share one function, the column tests, the frame's hottest
// loop, ran 5 to 8 percent slower.
template <bool EXACT>
static inline Side column_side(const View *view, const Wall *wall, const WallView &v, int angle, int c, int r)
{
    if (r > RayWindow<EXACT>::HIGH) {
        return BEFORE;
    }
    if (r < RayWindow<EXACT>::LOW) {
        return PAST;
    }
    if constexpr (EXACT) {
        const int heading = (angle + view->col_angle[c] - ANGLE_STEPS / 2) & ANGLE_MASK;
        const int64_t dx = heading_sin(heading);
        const int64_t dy = heading_cos(heading);
        const int64_t along = (dx * wall->ux + dy * wall->uy) >> 2;
        const int64_t toward = (dx * wall->uy - dy * wall->ux) >> 2;
        if (toward <= 0) {
            return r > 0 ? BEFORE : PAST;
        }
        const int64_t h_toward = -static_cast<int64_t>(v.p) * along;
        const int64_t widen = LINE_SLACK * (along < 0 ? -along : along);
        if (h_toward < (static_cast<int64_t>(v.a0) - END_SLACK) * toward - widen) {
            return BEFORE;
        }
        if (h_toward > (static_cast<int64_t>(v.a0) + wall->length + END_SLACK) * toward + widen) {
            return PAST;
        }
    } else {
        (void)view;
        (void)angle;
        (void)c;
        const fixed h = fx::fixmul(v.p, tan_table[r & 0xFFF]);
        if (h < v.a0) {
            return BEFORE;
        }
        if (static_cast<int64_t>(h) - v.a0 > wall->length) {
            return PAST;
        }
    }
    return MEETS;
}

// Narrows *c0..*c1 to the columns whose rays can meet a wall seen from its
// front; false when there are none.  Every column between the two is
// tested all the same.
template <bool EXACT>
static bool wall_columns(const View *view, const Wall *wall, const WallView &v, int angle, int *c0, int *c1)
{
    const int32_t *col_angle = view->col_angle;
    int lo = *c0;
    int hi = *c1;
    if (lo > hi) {
        return false;
    }
    // A span of a few columns, as seen far through narrow portals, costs
    // less tested whole than halved.
    if (hi - lo < NARROW_FROM) {
        return true;
    }
    if (EXACT && (v.p > -LINE_SLACK || col_angle[lo] - col_angle[hi] > 4093)) {
        return true;  // not in order: every column is tested
    }
    // r at column lo, from -4096 up, lifted by a turn when below the
    // window so that the window is met, if at all, as r falls from there.
    int r0 = ((angle + col_angle[lo] - wall->angle + ANGLE_STEPS / 2) & ANGLE_MASK) - ANGLE_STEPS / 2;
    if (r0 < RayWindow<EXACT>::LOW) {
        r0 += ANGLE_STEPS;
    }
    const int base = r0 - col_angle[lo];
    const Side first = column_side<EXACT>(view, wall, v, angle, lo, r0);
    const Side last = column_side<EXACT>(view, wall, v, angle, hi, base + col_angle[hi]);
    if (first == PAST || last == BEFORE) {
        return false;
    }
    // The first column not BEFORE: lo when that one is not.  Columns met
    // PAST on the way bound the search for the last one not PAST.
    int past = last == PAST ? hi : hi + 1;
    if (first == BEFORE) {
        int below = lo;
        int above = hi;
        Side at_above = last;
        while (above - below > 1) {
            const int m = below + (above - below) / 2;
            const Side s = column_side<EXACT>(view, wall, v, angle, m, base + col_angle[m]);
            if (s == BEFORE) {
                below = m;
            } else {
                above = m;
                at_above = s;
                if (s == PAST) {
                    past = m;
                }
            }
        }
        if (at_above == PAST) {
            return false;
        }
        lo = above;
    }
    // The last column not PAST: lo is not, past is or lies beyond hi.
    if (past <= hi) {
        int below = lo;
        int above = past;
        while (above - below > 1) {
            const int m = below + (above - below) / 2;
            if (column_side<EXACT>(view, wall, v, angle, m, base + col_angle[m]) == PAST) {
                above = m;
            } else {
                below = m;
            }
        }
        hi = below;
    }
    *c0 = lo;
    *c1 = hi;
    return true;
}

template <bool EXACT>
static void cast_wall_by(Frame *frame, const Sector *sector, const Wall *wall, const Viewer *viewer, int first,
                         int last)
{
    int c0 = std::max(first, frame->open_left);
    int c1 = std::min(last, frame->open_right);
    const WallView v = view_wall(wall, viewer);
    if (v.p > 0) {
        return;  // seen from behind
    }
    const View *view = frame->view;
    const int angle = viewer->angle;
    if (wall_columns<EXACT>(view, wall, v, angle, &c0, &c1)) {
        const WallScale scale = frame->shading != nullptr ? wall_scale(view, wall, v, angle) : WallScale{};
        for (int c = c0; c <= c1; c++) {
            Hit hit;
            if (!meets<EXACT>(frame, wall, v, angle, c, &hit)) {
                continue;
            }
            Column *column = &frame->columns[c];
            column->piece.texture = wall->texture;
            column->piece.tex_column = (hit.s >> 10) & 0x3F;
            if (frame->shading == nullptr) {
                column->piece.height = hit_height<EXACT>(view, v, c, hit, view->focal);
                queue_piece(frame, &column->piece, c);
                column->top = column->bottom;
            } else {
                column->piece.height = scale_at(view, scale, c);
                draw_solid_column(frame, c, sector, wall, viewer, column->piece.height, column->piece.tex_column);
            }
            if (c == frame->open_left) {
                frame->open_left = c + 1;
            }
        }
    }
    while (frame->open_right >= frame->first && column_closed(frame, frame->open_right)) {
        frame->open_right--;
    }
}

// In a world of heights, the portal's columns first..last: each draws this
// sector's ceiling and floor and the walls above and below the opening,
// and keeps as its window what the opening leaves.
template <bool EXACT>
static void open_portal_by(Frame *frame, const Sector *sector, const Wall *portal, const Viewer *viewer, int first,
                           int last)
{
    const WallView v = view_wall(portal, viewer);
    const WallScale scale = wall_scale(frame->view, portal, v, viewer->angle);
    for (int c = first; c <= last; c++) {
        Hit hit;
        if (meets<EXACT>(frame, portal, v, viewer->angle, c, &hit)) {
            draw_portal_column(frame, c, sector, portal, viewer, scale_at(frame->view, scale, c),
                               (hit.s >> 10) & 0x3F);
        }
    }
    while (frame->open_left <= frame->last && column_closed(frame, frame->open_left)) {
        frame->open_left++;
    }
    while (frame->open_right >= frame->first && column_closed(frame, frame->open_right)) {
        frame->open_right--;
    }
}

template <bool EXACT>
static bool portal_span_by(Frame *frame, const Wall *wall, const Viewer *viewer, int first, int last,
                           int *span_first, int *span_last)
{
    int c0 = std::max(first, frame->open_left);
    int c1 = std::min(last, frame->open_right);
    const WallView v = view_wall(wall, viewer);
    if (v.p > 0) {
        return false;  // seen from behind: the portal we came in by
    }
    const int angle = viewer->angle;
    if (!wall_columns<EXACT>(frame->view, wall, v, angle, &c0, &c1)) {
        return false;
    }
    int seen_first = c0;
    int seen_last = -1;
    for (int c = c0; c <= c1; c++) {
        Hit hit;
        if (meets<EXACT>(frame, wall, v, angle, c, &hit)) {
            if (seen_last < 0) {
                seen_first = c;
            }
            seen_last = c;
        }
    }
    *span_first = seen_first;
    *span_last = seen_last;
    return seen_last >= 0;
}

// A path through the portals, as a number: the path to the sector beyond
// `portal` from that of the sector before it.
static uint64_t path_through(uint64_t path, const Wall *portal)
{
    uint64_t h = (path ^ static_cast<uint64_t>(reinterpret_cast<uintptr_t>(portal))) * 0x100000001B3u;
    h ^= h >> 29;
    return h * 0xBF58476D1CE4E5B9u;
}

// Sectors entered by the exact cast are not counted in sectors_drawn.
template <bool EXACT>
static void sector_by(Frame *frame, const Sector *sector, const Viewer *viewer, int first, int last, uint64_t path)
{
    if (frame->entered_count < FRAME_RECORD_MAX) {
        frame->entered[frame->entered_count++] = sector;
    }
    int k = sector->count - 1;
    while (k >= 0 && sector->walls[k].is_portal == 0) {
        cast_wall_by<EXACT>(frame, sector, &sector->walls[k], viewer, first, last);
        k--;
    }
    // A ray crosses each convex sector once, so a path of more than
    // MAX_SECTORS sectors shows nothing a level may hold.  Rays that graze
    // a corner or run along a portal line can pass the same portals again
    // and again; the bound ends them.
    if (frame->path_length >= MAX_SECTORS - 1) {
        return;
    }
    frame->path_length++;
    // Portals lead the array, so every wall from here down is one.
    for (int i = k; i >= 0; i--) {
        const Wall *portal = &sector->walls[i];
        int span_first;
        int span_last;
        if (portal_span_by<EXACT>(frame, portal, viewer, first, last, &span_first, &span_last)) {
            if (frame->looked_count < FRAME_RECORD_MAX) {
                frame->looked[frame->looked_count++] = portal;
            }
            if (frame->shading != nullptr) {
                open_portal_by<EXACT>(frame, sector, portal, viewer, span_first, span_last);
            }
            const uint64_t beyond = path_through(path, portal);
            sector_by<EXACT>(frame, portal->neighbour, viewer, span_first, span_last, beyond);
            if constexpr (!EXACT) {
                frame->sectors_drawn++;
                if (frame->passed_count < FRAME_RECORD_MAX) {
                    frame->passed[frame->passed_count++] = beyond;
                }
            }
        }
    }
    frame->path_length--;
}

void cast_wall(Frame *frame, const Wall *wall, const Viewer *viewer, int first, int last)
{
    cast_wall_by<false>(frame, viewer->sector, wall, viewer, first, last);
    draw_strips(frame);
}

bool portal_span(Frame *frame, const Wall *wall, const Viewer *viewer, int first, int last, int *span_first,
                 int *span_last)
{
    return portal_span_by<false>(frame, wall, viewer, first, last, span_first, span_last);
}

void render_sector(Frame *frame, const Sector *sector, const Viewer *viewer, int first, int last)
{
    sector_by<false>(frame, sector, viewer, first, last, 0);
    draw_strips(frame);
}

// Movement can leave the point a little past a portal line of the sector
// it returns (it puts that right on the next step).  Seen from there the
// portal faces away and would never be entered, leaving every column that
// looks into the sector beyond it unfilled; so the traversal starts from
// the sector beyond instead, and comes back through the twin portal.
const Sector *drawing_sector(const Viewer *viewer)
{
    const Sector *sector = viewer->sector;
    for (int i = 0; i < sector->count && sector->walls[i].is_portal != 0; i++) {
        if (wall_side(&sector->walls[i], viewer->x, viewer->y) > 0) {
            return sector->walls[i].neighbour;
        }
    }
    return sector;
}

void mend_wide_gaps(Frame *frame, const Sector *sector, const Viewer *viewer)
{
    int c = frame->first;
    while (c <= frame->last) {
        if (frame->columns[c].wide_gap == 0) {
            c++;
            continue;
        }
        int last = c;
        while (last + 1 <= frame->last && frame->columns[last + 1].wide_gap != 0) {
            last++;
        }
        sector_by<true>(frame, sector, viewer, c, last, 0);
        c = last + 1;
    }
    draw_strips(frame);
}
