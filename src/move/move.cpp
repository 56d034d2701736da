// move.cpp: one step of the viewer's point, in passes.  Each pass finds the
// nearest wall that the step meets, among the walls of the current sector
// and the solid walls of the sectors that lie within the clearance of the
// step across portals; a portal carries the rest of the step into the
// neighbour, a solid wall stops the point on its clearance line and keeps
// only the step's component along the wall, and the cap of a door post
// does the same round the post.  A portal that may not be walked through
// (heights) is a solid wall here.  The end of the step is then checked
// exactly and settled when it breaks the clearance (below); the eye
// follows the floor.

#include "move.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

// Whether the viewer may walk through a portal of `from` into `to`: the
// floor beyond at most STEP_HEIGHT above this one, and the opening, the
// lower ceiling less the higher floor, at least VIEWER_HEIGHT.  Stepping
// down is allowed from any height.  A portal that may not be walked
// through holds the viewer off as a solid wall does.  In a world of
// floors 0 and ceilings 1 every portal may be.
static bool passable(const Sector *from, const Sector *to)
{
    return to->floor - from->floor <= STEP_HEIGHT &&
           std::min(from->ceiling, to->ceiling) - std::max(from->floor, to->floor) >= VIEWER_HEIGHT;
}

// Whether a wall of `s` lets the point through: a portal that may be
// walked through.
static bool open_from(const Sector *s, const Wall *w)
{
    return w->is_portal == 1 && passable(s, w->neighbour);
}

// A wall takes part in a pass only while the foot of the perpendicular
// from the point lies less than WALL_CLEARANCE beyond either end.
static bool beside(const Wall *w, fixed a)
{
    return a <= -WALL_CLEARANCE || a >= w->length + WALL_CLEARANCE;
}

// A door post is an end of a solid wall where the wall runs straight on
// into a portal of its sector (Wall::posts): nothing meets the wall there
// to hold the point off its end, as the wall at a corner does, and the
// doorway lets the point come at the post from every side.  So the post
// keeps the point WALL_CLEARANCE off all round, its cap, and beyond the
// post the cap holds the point in place of the wall's band.  Past the
// post means beyond that end of the wall.
static bool past_post(const Wall *w, fixed a)
{
    return ((w->posts & POST_START) != 0 && a < 0) || ((w->posts & POST_END) != 0 && a > w->length);
}

static fixed root_of(int64_t square)
{
    int64_t r = 0;
    for (int64_t bit = int64_t{1} << 62; bit > 0; bit >>= 2) {
        if (square >= r + bit) {
            square -= r + bit;
            r = (r >> 1) + bit;
        } else {
            r >>= 1;
        }
    }
    return static_cast<fixed>(r);
}

// The cap of the post at (px, py), met by a step that comes nearer the
// post than WALL_CLEARANCE anywhere along it: a wall through the post,
// square to the line from the post to the point, whose clearance line
// touches the cap there; the point stops on it and slides along it, round
// the post.  The rules are a solid wall's, below: a nearly parallel step
// is passed over unless it ends more than PARALLEL_SLACK inside, and then
// pulled out.  Fills *cap and returns the fraction, or 0x10000 when the
// step keeps clear of the cap or meets nothing.
static fixed post_cap(fixed px, fixed py, fixed x, fixed y, fixed dx, fixed dy, Wall *cap, bool *parallel)
{
    const int64_t c = WALL_CLEARANCE;
    const int64_t rx = static_cast<int64_t>(x) - px;
    const int64_t ry = static_cast<int64_t>(y) - py;
    // Far from the post, or the step's nearest point to it clear of the cap.
    const int64_t reach = c + std::max(std::abs(static_cast<int64_t>(dx)), std::abs(static_cast<int64_t>(dy)));
    if (rx <= -reach || rx >= reach || ry <= -reach || ry >= reach) {
        return 0x10000;
    }
    const int64_t toward = -(rx * dx + ry * dy);  // how far the step closes on the post, times its length
    const int64_t length = static_cast<int64_t>(dx) * dx + static_cast<int64_t>(dy) * dy;
    int64_t nx = rx;
    int64_t ny = ry;
    if (toward > 0 && length > 0) {
        // Where the step comes nearest: `part` of `length` along it.  A
        // step grown by a push back may be long, so the products are wide.
        const wide part = std::min(toward, length);
        nx = rx + static_cast<int64_t>(dx * part / length);
        ny = ry + static_cast<int64_t>(dy * part / length);
    }
    if (nx * nx + ny * ny >= c * c) {
        return 0x10000;
    }
    const fixed r = root_of(rx * rx + ry * ry);
    if (r == 0) {
        return 0x10000;  // on the post itself: no way out is better than another
    }
    *cap = Wall{};
    cap->x = px;
    cap->y = py;
    cap->ux = fx::fixdiv(static_cast<fixed>(ry), r);  // the inward normal (-uy, ux) points from the
    cap->uy = -fx::fixdiv(static_cast<fixed>(rx), r);  // post to the point
    const fixed s0 = wall_side(cap, x, y);
    const fixed s1 = wall_side(cap, x + dx, y + dy);
    const fixed change = s1 - s0;
    *parallel = change <= MIN_SIDE_CHANGE && change >= -MIN_SIDE_CHANGE;
    if (*parallel) {
        return change <= 0 || s1 + WALL_CLEARANCE <= PARALLEL_SLACK ? 0x10000 : 0;
    }
    if (s1 + WALL_CLEARANCE <= 0) {
        return 0x10000;
    }
    return fx::fixdiv(-(s0 + WALL_CLEARANCE), change);
}

// A gathering of the sectors near a step or a point lists each of them
// once, however many meet there: it takes a number of its own and marks
// each sector it lists with it (Sector::gathered), so that whether a
// sector is listed is one comparison, not a search of the list.  A level
// is moved through by one thread at a time, but the reader checks the
// start of a level read again while the frame loop moves through the old
// one, so the numbers come from one count for all threads and never meet
// a mark of another gathering.
static std::atomic<uint64_t> gatherings{0};

static uint64_t new_gathering()
{
    return gatherings.fetch_add(1, std::memory_order_relaxed) + 1;
}

static bool listed(const Sector *s, uint64_t gathering)
{
    return s->gathered == gathering;
}

// Adds the sector to the list, marked, unless it is listed already.
static void list_sector(Sector *s, uint64_t gathering, Sector **list, int *count)
{
    if (!listed(s, gathering) && *count < NEAR_SECTORS) {
        s->gathered = gathering;
        list[(*count)++] = s;
    }
}

// The sectors whose solid walls a pass tests: the current sector first,
// then, breadth first, every sector across a portal of one already found
// whose segment the step comes within WALL_CLEARANCE of.  Within means:
// the foot of the perpendicular from the start or from the end of the step
// is not beside the portal, and the side values of the two ends span some
// of the open strip from -WALL_CLEARANCE to +WALL_CLEARANCE about its
// line.  A solid wall nearer the step than the clearance lies in one of
// these: the line from the step to the nearest spot of the wall runs
// through them, crossing each portal within the clearance.  Every such
// sector is listed, however many meet at a point, marked with the
// gathering returned: a level has at most NEAR_SECTORS sectors, so its
// list never fills (the bound keeps a world made by hand in the array).
static uint64_t near_sectors(Sector *sector, fixed x, fixed y, fixed dx, fixed dy, Sector **near, int *count)
{
    const uint64_t gathering = new_gathering();
    *count = 0;
    list_sector(sector, gathering, near, count);
    for (int k = 0; k < *count; k++) {
        const Sector *s = near[k];
        for (int i = 0; i < s->count; i++) {
            const Wall *w = &s->walls[i];
            if (!open_from(s, w)) {
                continue;
            }
            const fixed s0 = wall_side(w, x, y);
            const fixed s1 = wall_side(w, x + dx, y + dy);
            if ((beside(w, wall_along(w, x, y)) && beside(w, wall_along(w, x + dx, y + dy))) ||
                std::max(s0, s1) <= -WALL_CLEARANCE || std::min(s0, s1) >= WALL_CLEARANCE) {
                continue;
            }
            list_sector(w->neighbour, gathering, near, count);
        }
    }
    return gathering;
}

// ---------------------------------------------------------------------------
// The end of a step, checked exactly.
//
// The sweep above works with each wall's side values, taken along its
// unit direction cut to 16.16: the line it measures from strays from the
// wall's true line by up to a unit of 1/65536 for every unit along it, a
// quarter unit at the far end of a wall across the level.  And a step
// nearly parallel to a portal passes it over, where two sectors meet a
// third at one corner the walls of one are left out, a push back can
// carry the point back across the portal it has just crossed.  So the end
// of every step is checked against the walls' true end points, in wide
// integers: it must lie in the sector named (or within INSIDE_SLACK of
// it) and at least WALL_CLEARANCE, less SETTLE_SLACK, from every solid
// wall, every portal that may not be walked through and every corner of
// the sectors about it.  An end that is not is settled: pushed straight
// out of what it lies too near, and failing that, taken back along the
// step to the farthest point that passes.  A sound end is left exactly
// as the sweep made it.
// ---------------------------------------------------------------------------

// A wall's segment, its true end points in raw units.
struct Segment {
    int64_t ax, ay, bx, by;
};

// The end of a wall is where the next wall of its sector starts: the
// start nearest the end its unit direction gives.  A test's sector of
// lone walls has no next wall; its walls end where the direction says.
static Segment segment_of(const Sector *s, const Wall *w)
{
    Segment g = {w->x, w->y, static_cast<int64_t>(w->x) + fx::fixmul(w->length, w->ux),
                 static_cast<int64_t>(w->y) + fx::fixmul(w->length, w->uy)};
    const int64_t ex = g.bx;
    const int64_t ey = g.by;
    int64_t best = (w->length >> 13) + 16;  // the stray of the direction, and then some
    for (int i = 0; i < s->count; i++) {
        const Wall *v = &s->walls[i];
        const int64_t d = std::abs(v->x - ex) + std::abs(v->y - ey);
        if (v != w && d <= best && (v->x != w->x || v->y != w->y)) {
            best = d;
            g.bx = v->x;
            g.by = v->y;
        }
    }
    return g;
}

// Twice the area of the triangle of the segment and the point: positive
// on the inner side, the segment's length times the distance from its
// line.
static wide cross_of(const Segment &g, int64_t px, int64_t py)
{
    return static_cast<wide>(g.bx - g.ax) * (py - g.ay) - static_cast<wide>(g.by - g.ay) * (px - g.ax);
}

static int64_t length_squared(const Segment &g)
{
    return (g.bx - g.ax) * (g.bx - g.ax) + (g.by - g.ay) * (g.by - g.ay);
}

constexpr int64_t SETTLE_MARGIN = 4;  // raw units beyond the clearance a pushed point is set
constexpr int SETTLE_PUSHES = 4;      // pushes tried before the step is taken back
constexpr int SETTLE_HALVINGS = 16;   // halvings of the step taken back
constexpr int MAX_HOPS = 16;          // portals a straight line from a step's start may cross

// Past the segment's line by more than INSIDE_SLACK.
static bool outside(const Segment &g, wide cross)
{
    return cross < 0 && cross * cross > static_cast<wide>(INSIDE_SLACK * INSIDE_SLACK) * length_squared(g);
}

// The sector that the point (bx, by) lies in, found along the straight
// line to it from (ax, ay) in sector s, through portals that may be walked
// through; null when the line leaves through any other wall.  At each
// sector the line leaves by the wall whose line it crosses first, which in
// a closed sector it crosses within the wall; a test's sector of lone
// walls is left only through a wall itself.
static Sector *locate(Sector *s, int64_t ax, int64_t ay, int64_t bx, int64_t by)
{
    for (int hop = 0; hop <= MAX_HOPS; hop++) {
        const Wall *exit = nullptr;
        wide exit_num = 0;  // the fraction of the line where it leaves, exit_num / exit_den
        wide exit_den = 1;
        for (int i = 0; i < s->count; i++) {
            const Wall *w = &s->walls[i];
            const Segment g = segment_of(s, w);
            const wide cb = cross_of(g, bx, by);
            if (!outside(g, cb)) {
                continue;
            }
            const wide ca = std::max(cross_of(g, ax, ay), wide{0});
            // Where along the wall the line crosses it, times ca - cb.
            const int64_t vx = g.bx - g.ax;
            const int64_t vy = g.by - g.ay;
            const wide along = (ca - cb) * ((ax - g.ax) * vx + (ay - g.ay) * vy) + ca * ((bx - ax) * vx + (by - ay) * vy);
            if (along < 0 || along > (ca - cb) * length_squared(g)) {
                continue;
            }
            if (exit == nullptr || ca * exit_den < exit_num * (ca - cb)) {
                exit = w;
                exit_num = ca;
                exit_den = ca - cb;
            }
        }
        if (exit == nullptr) {
            return s;
        }
        if (!open_from(s, exit)) {
            return nullptr;
        }
        s = exit->neighbour;
    }
    return nullptr;
}

// What the point lies nearest, of all that holds it off: how far inside
// the clearance (raw units, 0 when nowhere) and the point that far out of
// it, straight away from the segment or its end.
struct Breach {
    int64_t depth;
    int64_t out_x;
    int64_t out_y;
    const Sector *sector;  // whose wall or corner that is; null when nothing
    const Wall *wall;
};

// Measures the point against one segment that holds it off.
static void measure(const Segment &g, int64_t px, int64_t py, Breach *b)
{
    const int64_t c = WALL_CLEARANCE;
    const int64_t target = c + SETTLE_MARGIN;
    const int64_t vx = g.bx - g.ax;
    const int64_t vy = g.by - g.ay;
    const int64_t squared = length_squared(g);
    const wide along = static_cast<wide>(px - g.ax) * vx + static_cast<wide>(py - g.ay) * vy;
    if (squared == 0 || along <= 0 || along >= squared) {
        // Nearest one of the ends: out along the line from it.
        const bool first = squared == 0 || along <= 0;
        const int64_t ex = first ? g.ax : g.bx;
        const int64_t ey = first ? g.ay : g.by;
        const int64_t rx = px - ex;
        const int64_t ry = py - ey;
        if (std::abs(rx) >= c || std::abs(ry) >= c || rx * rx + ry * ry >= c * c) {
            return;
        }
        const int64_t r = root_of(rx * rx + ry * ry);
        if (c - r <= b->depth) {
            return;
        }
        b->depth = c - r;
        if (r == 0) {
            if (squared == 0) {
                b->out_x = px + target;  // a segment of no length: any way out
                b->out_y = py;
                return;
            }
            const int64_t length = root_of(squared);
            b->out_x = ex - target * vy / length;
            b->out_y = ey + target * vx / length;
            return;
        }
        b->out_x = ex + rx * target / r;
        b->out_y = ey + ry * target / r;
        return;
    }
    const wide cross = cross_of(g, px, py);
    if (cross >= 0 && cross * cross >= static_cast<wide>(c * c) * squared) {
        return;
    }
    const int64_t length = root_of(squared);
    // Either side of the line: a wall of a sector near the point's may
    // have the point beyond it, where the point's own sector lies across
    // the same line.  Out along the normal (-vy, vx), or against it when
    // the point lies beyond, to the target distance.
    const int64_t distance = static_cast<int64_t>((cross < 0 ? -cross : cross) / length);
    if (c - distance <= b->depth) {
        return;
    }
    b->depth = c - distance;
    const int64_t move = cross < 0 ? distance - target : target - distance;
    b->out_x = px - move * vy / length;
    b->out_y = py + move * vx / length;
}

// Measures the point (px, py) of sector u against everything that holds
// it off within the clearance: the solid walls and the portals that may
// not be walked through of u and of the sectors whose portals from u,
// walked through, lie within the clearance.  As in the sweep, a portal of
// such a sector into one of the list is no wall.
static Breach breach_at(Sector *u, int64_t px, int64_t py)
{
    Breach b = {0, px, py, nullptr, nullptr};
    Sector *near[NEAR_SECTORS];
    const uint64_t gathering = new_gathering();
    int count = 0;
    list_sector(u, gathering, near, &count);
    for (int k = 0; k < count; k++) {
        Sector *s = near[k];
        for (int i = 0; i < s->count; i++) {
            const Wall *w = &s->walls[i];
            const Segment g = segment_of(s, w);
            if (w->is_portal == 1) {
                if (open_from(s, w)) {
                    Breach reach = {0, px, py, nullptr, nullptr};
                    measure(g, px, py, &reach);
                    if (reach.depth > 0) {
                        list_sector(w->neighbour, gathering, near, &count);
                    }
                    continue;
                }
                if (k > 0 && listed(w->neighbour, gathering)) {
                    continue;
                }
            }
            const int64_t deepest = b.depth;
            measure(g, px, py, &b);
            if (b.depth != deepest) {
                b.sector = s;
                b.wall = w;
            }
        }
    }
    return b;
}

// Every wall of the sector lies more than the clearance from the point,
// with room for the stray of the sweep's side values: the common end of
// a step in the open, which needs no more.
static bool plainly_clear(const Sector *s, fixed x, fixed y)
{
    for (int i = 0; i < s->count; i++) {
        const Wall *w = &s->walls[i];
        const int64_t reach = std::abs(static_cast<int64_t>(x) - w->x) + std::abs(static_cast<int64_t>(y) - w->y);
        if (static_cast<int64_t>(wall_side(w, x, y)) + WALL_CLEARANCE + 16 + (reach >> 14) > 0) {
            return false;
        }
    }
    return true;
}

// A point plainly clear is not measured further.
bool may_stand(Sector *s, fixed x, fixed y, Standing *standing)
{
    *standing = Standing{1, WALL_CLEARANCE, nullptr, nullptr};
    if (plainly_clear(s, x, y)) {
        return true;
    }
    for (int i = 0; i < s->count; i++) {
        const Segment g = segment_of(s, &s->walls[i]);
        if (outside(g, cross_of(g, x, y))) {
            standing->inside = 0;
            return false;
        }
    }
    const Breach b = breach_at(s, x, y);
    standing->distance = static_cast<fixed>(WALL_CLEARANCE - b.depth);
    standing->sector = b.sector;
    standing->wall = b.wall;
    return b.depth <= SETTLE_SLACK;
}

// The sector of the point, found along the line to it from (x0, y0) in
// `from`, and whether it is sound there: null when not.
static Sector *sound_at(Sector *from, fixed x0, fixed y0, int64_t x, int64_t y)
{
    Sector *u = locate(from, x0, y0, x, y);
    if (u == nullptr || breach_at(u, x, y).depth > SETTLE_SLACK) {
        return nullptr;
    }
    return u;
}

// Settles the end (*x, *y) of a step from (x0, y0) in `from` that the
// sweep left in `named`, and returns its sector: `named` when the point
// may stand there, else the sector it is found in along the step when it
// lies outside `named` and is sound there.
static Sector *settle(Sector *from, fixed x0, fixed y0, Sector *named, fixed *x, fixed *y)
{
    Standing standing;
    if (may_stand(named, *x, *y, &standing)) {
        return named;
    }
    Sector *u = standing.inside != 0 ? nullptr : sound_at(from, x0, y0, *x, *y);
    if (u != nullptr) {
        return u;
    }
    // Pushed out of the deepest breach, again while another is left.
    int64_t qx = *x;
    int64_t qy = *y;
    for (int i = 0; i < SETTLE_PUSHES; i++) {
        Sector *at = locate(from, x0, y0, qx, qy);
        if (at == nullptr) {
            break;
        }
        const Breach b = breach_at(at, qx, qy);
        qx = b.out_x;
        qy = b.out_y;
        if (std::abs(qx) > fx::FIX_MAX || std::abs(qy) > fx::FIX_MAX) {
            break;
        }
        u = sound_at(from, x0, y0, qx, qy);
        if (u != nullptr) {
            *x = static_cast<fixed>(qx);
            *y = static_cast<fixed>(qy);
            return u;
        }
    }
    // Taken back along the step: the farthest of its points found sound,
    // halving the part in doubt.
    const fixed ex = *x;
    const fixed ey = *y;
    fixed good = 0;
    fixed doubt = 0x10000;
    Sector *good_sector = from;
    for (int i = 0; i < SETTLE_HALVINGS; i++) {
        const fixed t = good + (doubt - good) / 2;
        const int64_t tx = x0 + (static_cast<int64_t>(ex - x0) * t >> 16);
        const int64_t ty = y0 + (static_cast<int64_t>(ey - y0) * t >> 16);
        Sector *w = sound_at(from, x0, y0, tx, ty);
        if (w != nullptr) {
            good = t;
            good_sector = w;
        } else {
            doubt = t;
        }
    }
    *x = static_cast<fixed>(x0 + (static_cast<int64_t>(ex - x0) * good >> 16));
    *y = static_cast<fixed>(y0 + (static_cast<int64_t>(ey - y0) * good >> 16));
    return good_sector;
}

Sector *move_viewer(Sector *sector, fixed *x, fixed *y, fixed dx, fixed dy, int *passes_made)
{
    Sector *const from = sector;
    const fixed x0 = *x;
    const fixed y0 = *y;
    int passes = 0;
    fixed remaining = 0x10000;
    Sector *near[NEAR_SECTORS];

    for (;;) {
        // A pass begins with the end test: a slide that leaves nothing of
        // the step ends the call in the pass after it.
        passes++;
        if (remaining <= MIN_REMAINING || (dx == 0 && dy == 0) || sector->count == 0) {
            break;
        }
        // Wedged where the clearance lines of two walls or two door posts
        // meet, in an acute corner or a doorway too narrow to pass, a step
        // slides along one into the other and back, shrinking only as the
        // cosine of the angle between them each pass: thousands of passes
        // where they meet at a few degrees (the caps of posts 0.5999
        // apart), moving the point by units of 1/65536.  Deep in a sharp
        // corner, a point a unit inside one wall's band can even be pushed
        // back along the step by a move that rounds to nothing across the
        // band, and the step grow each round.  After MAX_PASSES passes
        // the rest of the step is dropped and the point stays where the
        // last pass left it, on a clearance line, for settle to check as
        // every end is checked.  A step across more than MAX_PASSES - 1
        // portals (a fan of slivers) stops there too, and the next goes on.
        if (passes > MAX_PASSES) {
            dx = 0;
            dy = 0;
            break;
        }

        // Walls are visited from the last down, the current sector's
        // before those of the sectors near it, and only a strictly nearer
        // hit is taken: on a tie the wall visited first wins, a solid wall
        // over a portal of the same sector (portals lead the array), and a
        // wall of the current sector over one of a sector near it.  A
        // fraction below 0 (the point already past the line and moving
        // further out) beats any other and pushes the point back.
        int near_count;
        const uint64_t gathering = near_sectors(sector, *x, *y, dx, dy, near, &near_count);
        fixed nearest = 0x10000;
        const Wall *hit = nullptr;
        bool parallel_hit = false;
        bool hit_crosses = false;
        Wall cap;  // a post's cap, when one is hit
        for (int k = 0; k < near_count; k++) {
            const Sector *s = near[k];
            for (int i = s->count - 1; i >= 0; i--) {
                const Wall *w = &s->walls[i];
                // Only the current sector's portals are crossed.  A portal
                // that may not be walked through is a solid wall, but for
                // one of a sector near the current one that leads into a
                // sector of the list (the line the point stands behind).
                if (k > 0 && w->is_portal == 1 && (open_from(s, w) || listed(w->neighbour, gathering))) {
                    continue;
                }
                const bool crosses = k == 0 && open_from(s, w);
                // A post's cap, before anything passes the wall over.
                if (k == 0 && w->posts != 0) {
                    for (int end : {POST_START, POST_END}) {
                        if ((w->posts & end) == 0) {
                            continue;
                        }
                        const fixed at = end == POST_START ? 0 : w->length;
                        Wall c;
                        bool c_parallel = false;
                        const fixed tc = post_cap(w->x + fx::fixmul(at, w->ux), w->y + fx::fixmul(at, w->uy), *x,
                                                  *y, dx, dy, &c, &c_parallel);
                        if (tc < nearest) {
                            nearest = tc;
                            cap = c;
                            hit = &cap;
                            parallel_hit = c_parallel;
                            hit_crosses = false;
                        }
                    }
                }
                // Side values of the start and the end of the step.
                const fixed s0 = wall_side(w, *x, *y);
                const fixed s1 = wall_side(w, *x + dx, *y + dy);
                const fixed a = wall_along(w, *x, *y);

                // A step that changes the side value by MIN_SIDE_CHANGE or
                // less runs parallel to the wall, or nearly; its fraction
                // would be lost in rounding.  It is passed over unless the
                // wall is solid, the step goes outward (s1 > s0) and it
                // ends more than PARALLEL_SLACK inside the clearance line
                // (s1 + WALL_CLEARANCE > PARALLEL_SLACK): such a wall is
                // met at fraction 0 and pulls the point out across its band
                // (below); passed over, steps of a few units each would add
                // up and carry the point through the wall.  The slack
                // leaves alone the slides that end a unit or two inside by
                // rounding.
                const fixed change = s1 - s0;
                const bool parallel = change <= MIN_SIDE_CHANGE && change >= -MIN_SIDE_CHANGE;
                if (parallel && (crosses || change <= 0 || s1 + WALL_CLEARANCE <= PARALLEL_SLACK)) {
                    continue;
                }
                // A wall of the current sector takes part while the foot of
                // the perpendicular from the point lies within
                // WALL_CLEARANCE of its extent (a step shorter than that
                // never crosses a wall that this leaves out).  A solid wall
                // of a sector near the current one holds the point only
                // from its own inner side and only where the step ends: it
                // is passed over while the point lies beyond its line
                // (s0 > 0); while the point lies in its band beyond one of
                // its ends (a < 0 or a > length), where the point may stand
                // more than the clearance from the wall itself and the wall
                // that meets it at that corner holds the point off it; and
                // while the foot from the end of the step lies beside it.
                if (k == 0) {
                    if (beside(w, a)) {
                        continue;
                    }
                } else if (s0 > 0 || (s0 + WALL_CLEARANCE > 0 && (a < 0 || a > w->length)) ||
                           beside(w, wall_along(w, *x + dx, *y + dy))) {
                    continue;
                }
                fixed t;
                if (parallel) {
                    t = 0;
                } else if (crosses) {
                    if (s1 <= 0) {
                        continue;
                    }
                    t = fx::fixdiv(-s0, change);
                } else {
                    if (s1 + WALL_CLEARANCE <= 0) {
                        continue;
                    }
                    t = fx::fixdiv(-(s0 + WALL_CLEARANCE), change);
                }
                // Past a post, the cap holds the point, not the wall: a
                // step that meets the clearance line there and ends there
                // passes the wall over.  One that ends beside the wall
                // stops on its line.
                if (k == 0 && w->posts != 0) {
                    const fixed a1 = wall_along(w, *x + dx, *y + dy);
                    if (past_post(w, a1) && past_post(w, a + fx::fixmul(a1 - a, t))) {
                        continue;
                    }
                }
                if (t < nearest) {
                    nearest = t;
                    hit = w;
                    parallel_hit = parallel;
                    hit_crosses = crosses;
                }
            }
        }
        if (hit == nullptr) {
            break;
        }

        // Move onto the line that was met and shorten the step to what is
        // left of it (it grows when the fraction was negative).  At
        // fraction 0 nothing changes here.
        *x += fx::fixmul(dx, nearest);
        *y += fx::fixmul(dy, nearest);
        const fixed f = 0x10000 - nearest;
        remaining = fx::fixmul(remaining, f);
        dx = fx::fixmul(dx, f);
        dy = fx::fixmul(dy, f);

        if (hit_crosses) {
            sector = hit->neighbour;
            remaining = 0x10000;
        } else {
            // The pull of a nearly parallel step: a point nearer the wall
            // than PARALLEL_MARGIN beyond its clearance line (side value
            // above -(WALL_CLEARANCE + PARALLEL_MARGIN)) moves along the
            // wall's inward normal (-uy, ux) by the difference, k.  The
            // margin covers the rounding of this move and of the slide
            // below, so the slid step ends outside the band and the same
            // wall does not take the next pass.
            if (parallel_hit) {
                const fixed k = wall_side(hit, *x, *y) + WALL_CLEARANCE + PARALLEL_MARGIN;
                if (k > 0) {
                    *x -= fx::fixmul(k, hit->uy);
                    *y += fx::fixmul(k, hit->ux);
                }
            }
            const fixed d = fx::fixmul(dx, hit->ux) + fx::fixmul(dy, hit->uy);
            dx = fx::fixmul(d, hit->ux);
            dy = fx::fixmul(d, hit->uy);
        }
    }

    *x += dx;
    *y += dy;
    *passes_made = passes;
    return settle(from, x0, y0, sector, x, y);
}

// The vector of a step at a heading.  The shift comes before the
// negation: -(c >> n) and (-c) >> n differ by one unit when c has low bits
// set.
static void step_vector(int angle, const CommandStep *step, fixed *dx, fixed *dy)
{
    const fixed c = heading_cos(angle) >> step->shift;
    const fixed s = heading_sin(angle) >> step->shift;
    switch (step->way) {
    case STEP_FORWARD:
        *dx = s;
        *dy = c;
        break;
    case STEP_BACK:
        *dx = -s;
        *dy = -c;
        break;
    case STEP_LEFT:
        *dx = c;
        *dy = -s;
        break;
    default:  // STEP_RIGHT
        *dx = -c;
        *dy = s;
        break;
    }
}

// The eye goes toward EYE_HEIGHT above the floor of the viewer's sector,
// by at most EYE_FOLLOW, and settles there exactly.  The lag is only for
// smoothness: run up a stair of short treads, or drop into a hall and walk
// on into a low room, and the eye would be left under the floor or over
// the ceiling, and the view would be all floor or all ceiling.  So it is
// held EYE_MARGIN inside the sector's floor and ceiling, which every
// sector leaves room for (they are at least VIEWER_HEIGHT apart).
static void follow_floor(Viewer *viewer)
{
    const Sector *sector = viewer->sector;
    const fixed target = sector->floor + EYE_HEIGHT;
    const int64_t gap = static_cast<int64_t>(target) - viewer->eye;
    int64_t eye = target;
    if (gap > EYE_FOLLOW) {
        eye = static_cast<int64_t>(viewer->eye) + EYE_FOLLOW;
    } else if (gap < -EYE_FOLLOW) {
        eye = static_cast<int64_t>(viewer->eye) - EYE_FOLLOW;
    }
    const int64_t lowest = static_cast<int64_t>(sector->floor) + EYE_MARGIN;
    const int64_t highest = static_cast<int64_t>(sector->ceiling) - EYE_MARGIN;
    viewer->eye = fx::saturate(std::max(lowest, std::min(eye, highest)));
}

// The turn is masked before it is added, so that no amount overflows:
// both sums agree in their low bits.
int apply_command(Viewer *viewer, const Command *cmd)
{
    viewer->angle = (viewer->angle + (cmd->turn & ANGLE_MASK)) & ANGLE_MASK;
    int most_passes = 0;
    for (int i = 0; i < cmd->step_count; i++) {
        fixed dx;
        fixed dy;
        int passes;
        step_vector(viewer->angle, &cmd->steps[i], &dx, &dy);
        viewer->sector = move_viewer(viewer->sector, &viewer->x, &viewer->y, dx, dy, &passes);
        most_passes = std::max(most_passes, passes);
    }
    follow_floor(viewer);
    if (cmd->look == LOOK_UP) {
        viewer->look = std::min(viewer->look + LOOK_STEP, LOOK_LIMIT);
    } else if (cmd->look == LOOK_DOWN) {
        viewer->look = std::max(viewer->look - LOOK_STEP, -LOOK_LIMIT);
    } else if (cmd->look == LOOK_LEVEL) {
        viewer->look = 0;
    }
    const int64_t raised = static_cast<int64_t>(viewer->look) + cmd->look_by;
    viewer->look = static_cast<int>(std::clamp<int64_t>(raised, -LOOK_LIMIT, LOOK_LIMIT));
    return most_passes;
}
