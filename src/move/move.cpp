// move.cpp: one step of the viewer's point, in passes.  Each pass finds the
// nearest wall that the step meets, among the walls of the current sector
// and the solid walls of the sectors that lie within the clearance of the
// step across portals; a portal carries the rest of the step into the
// neighbour, a solid wall stops the point on its clearance line and keeps
// only the step's component along the wall, and the cap of a door post
// does the same round the post.

#include "move.h"

#include <algorithm>
#include <cstdlib>

__extension__ typedef __int128 wide;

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

// The sectors whose solid walls a pass tests: the current sector first,
// then, breadth first, every sector across a portal of one already found
// whose segment the step comes within WALL_CLEARANCE of.  Within means:
// the foot of the perpendicular from the start or from the end of the step
// is not beside the portal, and the side values of the two ends span some
// of the open strip from -WALL_CLEARANCE to +WALL_CLEARANCE about its
// line.  A solid wall nearer the step than the clearance lies in one of
// these: the line from the step to the nearest spot of the wall runs
// through them, crossing each portal within the clearance.  The list ends
// at NEAR_SECTORS; a level would need more than that many sectors within
// the clearance of one point (a fan of slivers) to lose a wall by it.
static int near_sectors(Sector *sector, fixed x, fixed y, fixed dx, fixed dy, Sector **near)
{
    int count = 1;
    near[0] = sector;
    for (int k = 0; k < count; k++) {
        const Sector *s = near[k];
        for (int i = 0; i < s->count && count < NEAR_SECTORS; i++) {
            const Wall *w = &s->walls[i];
            if (w->is_portal != 1) {
                continue;
            }
            const fixed s0 = wall_side(w, x, y);
            const fixed s1 = wall_side(w, x + dx, y + dy);
            if ((beside(w, wall_along(w, x, y)) && beside(w, wall_along(w, x + dx, y + dy))) ||
                std::max(s0, s1) <= -WALL_CLEARANCE || std::min(s0, s1) >= WALL_CLEARANCE) {
                continue;
            }
            if (std::find(near, near + count, w->neighbour) == near + count) {
                near[count++] = w->neighbour;
            }
        }
    }
    return count;
}

Sector *move_viewer(Sector *sector, fixed *x, fixed *y, fixed dx, fixed dy, int *passes_made)
{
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
        // Deep in a sharp corner, a point a unit inside one wall's band can
        // be pushed back along the step by a move that rounds to nothing
        // across the band, slide into the other wall, and come back, with
        // the step growing each round.  After MAX_PASSES passes the rest
        // of the step is dropped and the point stays where the last pass
        // left it, on a clearance line.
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
        const int near_count = near_sectors(sector, *x, *y, dx, dy, near);
        fixed nearest = 0x10000;
        const Wall *hit = nullptr;
        bool parallel_hit = false;
        Wall cap;  // a post's cap, when one is hit
        for (int k = 0; k < near_count; k++) {
            const Sector *s = near[k];
            for (int i = s->count - 1; i >= 0; i--) {
                const Wall *w = &s->walls[i];
                // Only the current sector's portals are crossed.
                if (k > 0 && w->is_portal == 1) {
                    continue;
                }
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
                if (parallel && (w->is_portal == 1 || change <= 0 || s1 + WALL_CLEARANCE <= PARALLEL_SLACK)) {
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
                } else if (w->is_portal == 1) {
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

        if (hit->is_portal == 1) {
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
    return sector;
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
    if (cmd->look == LOOK_UP) {
        viewer->look = std::min(viewer->look + LOOK_STEP, LOOK_LIMIT);
    } else if (cmd->look == LOOK_DOWN) {
        viewer->look = std::max(viewer->look - LOOK_STEP, -LOOK_LIMIT);
    } else if (cmd->look == LOOK_LEVEL) {
        viewer->look = 0;
    }
    return most_passes;
}
