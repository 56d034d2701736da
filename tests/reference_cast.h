// reference_cast.h: the caster as it was before each wall's columns were
// narrowed: every wall tested against every open column of its sector's
// span, by the same two tests.  Kept here, in the tests alone, as the
// reference the renderer's frames must match slot for slot and byte for
// byte.  It writes the renderer's own column buffer and per-frame state.

#ifndef PORTALWALK_REFERENCE_CAST_H
#define PORTALWALK_REFERENCE_CAST_H

#include <algorithm>
#include <cstdint>

#include "app.h"
#include "render.h"

namespace reference {

struct WallView {
    fixed p;
    fixed a0;
};

inline WallView view_wall(const Wall *wall, fixed vx, fixed vy)
{
    WallView v;
    v.p = wall_side(wall, vx, vy);
    v.a0 = fx::fixmul(wall->x - vx, wall->ux) + fx::fixmul(wall->y - vy, wall->uy);
    return v;
}

inline bool column_hits(const Wall *wall, const WallView &v, int angle, int c, int *r, fixed *s)
{
    if (column_slots[c].stamp == frame_stamp) {
        return false;
    }
    const int ray = (angle + col_angle[c] - wall->angle) & ANGLE_MASK;
    if (static_cast<unsigned>((ray + 2047) & ANGLE_MASK) >= 4094u) {
        return false;
    }
    const fixed h = fx::fixmul(v.p, tan_table[ray & 0xFFF]);
    if (h < v.a0) {
        return false;
    }
    if (static_cast<int64_t>(h) - v.a0 > wall->length) {
        return false;
    }
    *r = ray;
    *s = h - v.a0;
    return true;
}

const int64_t END_SLACK = 16;
const int64_t LINE_SLACK = 16;

inline bool column_meets(const Wall *wall, const WallView &v, int angle, int c, fixed *s, int64_t *cosine)
{
    if (column_slots[c].stamp == frame_stamp) {
        return false;
    }
    const int heading = (angle + col_angle[c] - ANGLE_STEPS / 2) & ANGLE_MASK;
    const int64_t dx = cos_table[(ANGLE_STEPS / 4 - heading) & ANGLE_MASK];
    const int64_t dy = cos_table[heading];
    const int64_t along = (dx * wall->ux + dy * wall->uy) >> 2;
    const int64_t toward = (dx * wall->uy - dy * wall->ux) >> 2;
    if (toward <= 0) {
        return false;
    }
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

struct Hit {
    fixed s;
    int r;
    int64_t toward;
};

template <bool EXACT>
bool meets(const Wall *wall, const WallView &v, int angle, int c, Hit *hit)
{
    if constexpr (EXACT) {
        return column_meets(wall, v, angle, c, &hit->s, &hit->toward);
    } else {
        return column_hits(wall, v, angle, c, &hit->r, &hit->s);
    }
}

template <bool EXACT>
fixed hit_height(const WallView &v, int c, const Hit &hit, fixed screen_h)
{
    const fixed z = fx::fixmul(v.p, col_cos[c]);
    if constexpr (EXACT) {
        return z > 0 ? fx::saturate(static_cast<int64_t>(screen_h) * hit.toward / (static_cast<int64_t>(z) << 14))
                     : fx::FIX_MAX;
    } else {
        return fx::fixdiv(fx::fixmul(screen_h, cos_table[hit.r]), z);
    }
}

// Every open column of first..last, one after another.
template <bool EXACT>
void cast_wall(const Wall *wall, int angle, fixed vx, fixed vy, int first, int last)
{
    const int c0 = std::max(first, open_left);
    const int c1 = std::min(last, open_right);
    const WallView v = view_wall(wall, vx, vy);
    if (v.p > 0) {
        return;
    }
    const fixed screen_h = fx::itofix(view_height);
    for (int c = c0; c <= c1; c++) {
        Hit hit;
        if (!meets<EXACT>(wall, v, angle, c, &hit)) {
            continue;
        }
        ColumnSlot *slot = &column_slots[c];
        slot->stamp = frame_stamp;
        slot->height = hit_height<EXACT>(v, c, hit, screen_h);
        slot->texture = wall->texture;
        slot->tex_column = (hit.s >> 10) & 0x3F;
        if (c == open_left) {
            open_left = c + 1;
        }
    }
    while (open_right >= 0 && column_slots[open_right].stamp == frame_stamp) {
        open_right--;
    }
}

template <bool EXACT>
bool portal_span(const Wall *wall, int angle, fixed vx, fixed vy, int first, int last)
{
    const int c0 = std::max(first, open_left);
    const int c1 = std::min(last, open_right);
    const WallView v = view_wall(wall, vx, vy);
    if (v.p > 0) {
        return false;
    }
    span_first = c0;
    span_last = -1;
    for (int c = c0; c <= c1; c++) {
        Hit hit;
        if (meets<EXACT>(wall, v, angle, c, &hit)) {
            if (span_last < 0) {
                span_first = c;
            }
            span_last = c;
        }
    }
    return span_last >= 0;
}

inline int path_length;

template <bool EXACT>
void sector_by(const Sector *sector, int angle, fixed vx, fixed vy, int first, int last)
{
    int k = sector->count - 1;
    while (k >= 0 && sector->walls[k].is_portal == 0) {
        cast_wall<EXACT>(&sector->walls[k], angle, vx, vy, first, last);
        k--;
    }
    if (path_length >= MAX_SECTORS - 1) {
        return;
    }
    path_length++;
    for (int i = k; i >= 0; i--) {
        const Wall *portal = &sector->walls[i];
        if (portal_span<EXACT>(portal, angle, vx, vy, first, last)) {
            sector_by<EXACT>(portal->neighbour, angle, vx, vy, span_first, span_last);
            if constexpr (!EXACT) {
                sectors_drawn++;
            }
        }
    }
    path_length--;
}

inline void render_sector(const Sector *sector, int angle, fixed vx, fixed vy, int first, int last)
{
    sector_by<false>(sector, angle, vx, vy, first, last);
}

inline void mend_wide_gaps(const Sector *sector, int angle, fixed vx, fixed vy)
{
    int c = 0;
    while (c < view_width) {
        if (column_slots[c].stamp == frame_stamp) {
            c++;
            continue;
        }
        int last = c;
        while (last + 1 < view_width && column_slots[last + 1].stamp != frame_stamp) {
            last++;
        }
        if (last - c + 1 > 2) {
            sector_by<true>(sector, angle, vx, vy, c, last);
        }
        c = last + 1;
    }
}

// The sector draw_walls starts the traversal from: the one beyond a
// portal whose line the point lies past, else the viewer's own.
inline const Sector *drawing_sector(const Sector *sector, fixed x, fixed y)
{
    for (int i = 0; i < sector->count && sector->walls[i].is_portal != 0; i++) {
        if (wall_side(&sector->walls[i], x, y) > 0) {
            return sector->walls[i].neighbour;
        }
    }
    return sector;
}

// The column slots of draw_walls, cast by the reference caster.
inline void cast_view(const Sector *sector, int angle, fixed x, fixed y)
{
    sectors_drawn = 1;
    begin_frame();
    const Sector *first = drawing_sector(sector, x, y);
    reference::render_sector(first, angle, x, y, 0, view_width - 1);
    reference::mend_wide_gaps(first, angle, x, y);
}

}  // namespace reference

#endif
