// reference_cast.h: the caster as it was before each wall's columns were
// narrowed and before a column became a window: every wall tested against
// every open column of its sector's span, by the same two tests, into a
// slot per column, and the slots drawn after the traversal.  Kept here, in
// the tests alone, as the reference the renderer's frames must match slot
// for slot and byte for byte.  It keeps its own slots and per-frame state
// and reads only the view's tables.

#ifndef PORTALWALK_REFERENCE_CAST_H
#define PORTALWALK_REFERENCE_CAST_H

#include <algorithm>
#include <cstdint>
#include <vector>

#include "app.h"
#include "render.h"

namespace reference {

// What is drawn in one screen column.
struct Slot {
    BITMAP **texture;
    fixed height;
    int32_t tex_column;
    bool filled;  // this frame
};

// The reference's frame: its slots, the open range, the last portal's
// span, the sectors counted and the path's length.
struct State {
    std::vector<Slot> slots;
    int open_left = 0;
    int open_right = -1;
    int span_first = 0;
    int span_last = -1;
    int sectors_drawn = 0;
    int path_length = 0;
};

inline State state;

// Opens a frame over main_view: every slot unfilled, the whole range open.
inline void begin_frame()
{
    state.slots.assign(static_cast<size_t>(main_view.width), Slot{nullptr, 0, 0, false});
    state.open_left = 0;
    state.open_right = main_view.width - 1;
}

struct WallView {
    fixed p;
    fixed a0;
};

inline WallView view_wall(const Wall *wall, fixed vx, fixed vy)
{
    WallView v;
    v.p = wall_side(wall, vx, vy);
    v.a0 = wall_start_along(wall, vx, vy);
    return v;
}

inline bool column_hits(const Wall *wall, const WallView &v, int angle, int c, int *r, fixed *s)
{
    if (state.slots[static_cast<size_t>(c)].filled) {
        return false;
    }
    const int ray = (angle + main_view.col_angle[c] - wall->angle) & ANGLE_MASK;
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
    if (state.slots[static_cast<size_t>(c)].filled) {
        return false;
    }
    const int heading = (angle + main_view.col_angle[c] - ANGLE_STEPS / 2) & ANGLE_MASK;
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
    const fixed z = fx::fixmul(v.p, main_view.col_cos[c]);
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
    const int c0 = std::max(first, state.open_left);
    const int c1 = std::min(last, state.open_right);
    const WallView v = view_wall(wall, vx, vy);
    if (v.p > 0) {
        return;
    }
    const fixed screen_h = fx::itofix(main_view.height);
    for (int c = c0; c <= c1; c++) {
        Hit hit;
        if (!meets<EXACT>(wall, v, angle, c, &hit)) {
            continue;
        }
        Slot *slot = &state.slots[static_cast<size_t>(c)];
        slot->filled = true;
        slot->height = hit_height<EXACT>(v, c, hit, screen_h);
        slot->texture = wall->texture;
        slot->tex_column = (hit.s >> 10) & 0x3F;
        if (c == state.open_left) {
            state.open_left = c + 1;
        }
    }
    while (state.open_right >= 0 && state.slots[static_cast<size_t>(state.open_right)].filled) {
        state.open_right--;
    }
}

template <bool EXACT>
bool portal_span(const Wall *wall, int angle, fixed vx, fixed vy, int first, int last)
{
    const int c0 = std::max(first, state.open_left);
    const int c1 = std::min(last, state.open_right);
    const WallView v = view_wall(wall, vx, vy);
    if (v.p > 0) {
        return false;
    }
    state.span_first = c0;
    state.span_last = -1;
    for (int c = c0; c <= c1; c++) {
        Hit hit;
        if (meets<EXACT>(wall, v, angle, c, &hit)) {
            if (state.span_last < 0) {
                state.span_first = c;
            }
            state.span_last = c;
        }
    }
    return state.span_last >= 0;
}

template <bool EXACT>
void sector_by(const Sector *sector, int angle, fixed vx, fixed vy, int first, int last)
{
    int k = sector->count - 1;
    while (k >= 0 && sector->walls[k].is_portal == 0) {
        cast_wall<EXACT>(&sector->walls[k], angle, vx, vy, first, last);
        k--;
    }
    if (state.path_length >= MAX_SECTORS - 1) {
        return;
    }
    state.path_length++;
    for (int i = k; i >= 0; i--) {
        const Wall *portal = &sector->walls[i];
        if (portal_span<EXACT>(portal, angle, vx, vy, first, last)) {
            sector_by<EXACT>(portal->neighbour, angle, vx, vy, state.span_first, state.span_last);
            if constexpr (!EXACT) {
                state.sectors_drawn++;
            }
        }
    }
    state.path_length--;
}

inline void render_sector(const Sector *sector, int angle, fixed vx, fixed vy, int first, int last)
{
    sector_by<false>(sector, angle, vx, vy, first, last);
}

inline void mend_wide_gaps(const Sector *sector, int angle, fixed vx, fixed vy)
{
    const int width = main_view.width;
    int c = 0;
    while (c < width) {
        if (state.slots[static_cast<size_t>(c)].filled) {
            c++;
            continue;
        }
        int last = c;
        while (last + 1 < width && !state.slots[static_cast<size_t>(last + 1)].filled) {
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
    state.sectors_drawn = 1;
    begin_frame();
    const Sector *first = drawing_sector(sector, x, y);
    reference::render_sector(first, angle, x, y, 0, main_view.width - 1);
    reference::mend_wide_gaps(first, angle, x, y);
}

// The slots drawn into the target, as the columns were drawn after the
// traversal: each filled slot's strip centred on the middle row, clipped
// to the view; a column no wall filled drawn from the nearest filled one,
// its left neighbour when that one was, else the nearest on either side,
// the left one on a tie; nothing when no column was filled.
inline void draw_columns(BITMAP *target)
{
    const int width = main_view.width;
    const int height = main_view.height;
    const auto draw = [&](const Slot &slot, int c) {
        draw_column(target, slot.texture, c, (height >> 1) - (slot.height >> 17), slot.height >> 16,
                    slot.tex_column, 0, height);
    };
    int c = width - 1;
    while (c >= 0) {
        if (state.slots[static_cast<size_t>(c)].filled) {
            draw(state.slots[static_cast<size_t>(c)], c);
            c--;
            continue;
        }
        const int right = c + 1;
        int first = c;
        while (first > 0 && !state.slots[static_cast<size_t>(first - 1)].filled) {
            first--;
        }
        const int left = first - 1;
        const bool has_right = right < width;
        if (left < 0 && !has_right) {
            return;
        }
        for (int k = c; k >= first; k--) {
            const bool from_left = left >= 0 && (!has_right || k - left <= right - k);
            draw(state.slots[static_cast<size_t>(from_left ? left : right)], k);
        }
        c = first - 1;
    }
}

}  // namespace reference

#endif
