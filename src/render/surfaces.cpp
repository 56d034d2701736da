// surfaces.cpp: drawing a world of heights and light, one column at a
// time: a sector's ceiling and floor, its walls at their heights, the wall
// above and below a portal's opening, and the window the opening leaves
// for the sectors beyond.  Everything is drawn through the light table.
//
// A point at height z seen at depth d is drawn at row
// horizon - (z - eye) * focal / d; a hit's projected height `scale` is
// focal / d, pixels a unit of height.  A texture is one image a unit of
// height, aligned to the world's heights: the texel at height z is row
// frac(z) * 64 of its column, from the bottom, so that walls line up
// across steps.
//
// A textured ceiling or floor is aligned to the world, 64 texels a unit
// as walls are: the point (x, y) shows the texture's texel in column
// floor(64 x) mod 64 and row floor(64 y) mod 64 of its image, which is
// line[row][column] of its bitmap (a wall reads the same bitmap turned on
// its side, a line a column along the wall).  Its rows are drawn as
// spans, each row one depth, its point stepped along the row column by
// column; each row is lit and faded as a wall at that depth is.
//
// The plain world (a frame without shading) never comes here: its walls
// are drawn as they always were, by draw_piece, on a background painted
// beforehand.

#include "render.h"

#include <allegro.h>

#include <algorithm>
#include <cstring>

void set_fade(Shading *shading, fixed fade)
{
    shading->fade = fade;
    for (int i = 0; i < FADE_NEAR; i++) {
        const int64_t d = static_cast<int64_t>(i) << 12;
        shading->fade_near[i] = fade > 0 ? static_cast<int32_t>((int64_t{0x10000} * fade) / (fade + d)) : 0x10000;
    }
    for (int i = 0; i < FADE_FAR; i++) {
        const int64_t d = static_cast<int64_t>(i) << 20;
        shading->fade_far[i] = fade > 0 ? static_cast<int32_t>((int64_t{0x10000} * fade) / (fade + d)) : 0x10000;
    }
}

// The light of a surface of a sector of light `light` at depth d (16.16).
static inline int light_at(const Shading *shading, int light, int64_t d)
{
    if (shading->fade == 0) {
        return light;
    }
    int32_t share;
    if (d < (int64_t{FADE_NEAR} << 12)) {
        share = shading->fade_near[d > 0 ? d >> 12 : 0];
    } else {
        share = shading->fade_far[std::min<int64_t>(d >> 20, FADE_FAR - 1)];
    }
    return static_cast<int>((light * static_cast<int64_t>(share)) >> 16);
}

// The row at which height z is seen in a column of the given scale.
static inline int row_of(const Frame *frame, fixed z, fixed eye, fixed scale)
{
    const int64_t rise = (static_cast<int64_t>(z) - eye) * scale;
    return frame->horizon - static_cast<int>(rise >> 32);
}

// The entry of a faded ceiling or floor `rise` from the eye seen k rows
// from the horizon.
static inline unsigned char faded_entry(const Frame *frame, int64_t rise, int light, int color, int k)
{
    const int64_t d = (rise * frame->view->row_depth[k]) >> 16;
    return frame->shading->light[light_at(frame->shading, light, d)][color];
}

// A row k rows from the horizon of a textured ceiling or floor `rise`
// from the eye: the world point, in 2^-32 of a unit, it shows in column
// 0 of the view's line of tangents, the step from column to column, and
// the light table of its depth.  A column's point is eye + d * (forward
// + t * right), forward (sin, cos) of the heading and right (-cos, sin).
struct FlatRow {
    int64_t x;
    int64_t y;
    int64_t dx;
    int64_t dy;
    const unsigned char *dim;
};

static inline FlatRow flat_row(const Frame *frame, int64_t rise, int light, int k)
{
    const View *view = frame->view;
    const int64_t d = (rise * view->row_depth[k]) >> 16;
    const int64_t s = frame->eye_sin;
    const int64_t c = frame->eye_cos;
    const wide across = static_cast<wide>(d) * view->tan_first;
    const wide step = static_cast<wide>(d) * view->tan_step;
    FlatRow row;
    row.x = static_cast<int64_t>(frame->eye_x) * 65536 + d * s - static_cast<int64_t>((across * c) >> 32);
    row.y = static_cast<int64_t>(frame->eye_y) * 65536 + d * c + static_cast<int64_t>((across * s) >> 32);
    row.dx = -static_cast<int64_t>((step * c) >> 32);
    row.dy = static_cast<int64_t>((step * s) >> 32);
    row.dim = frame->shading->light[light_at(frame->shading, light, d)];
    return row;
}

// Columns x0 .. x1 of row y, one row of a textured ceiling or floor.  A
// texel's column and row are bits 26 to 31 of the point's x and y in
// 2^-32 of a unit, so the point is stepped in their low 32 bits alone,
// wrapping as the texture does.
static void texture_span(const Frame *frame, BITMAP *texture, int64_t rise, int light, int y, int x0, int x1)
{
    const int k = y >= frame->horizon ? y - frame->horizon : frame->horizon - 1 - y;
    const FlatRow row = flat_row(frame, rise, light, k);
    uint32_t px = static_cast<uint32_t>(row.x + x0 * row.dx);
    uint32_t py = static_cast<uint32_t>(row.y + x0 * row.dy);
    const uint32_t dx = static_cast<uint32_t>(row.dx);
    const uint32_t dy = static_cast<uint32_t>(row.dy);
    const unsigned char *const *lines = texture->line;
    const unsigned char *dim = row.dim;
    unsigned char *out = frame->target->line[y];
    for (int x = x0; x <= x1; x++) {
        out[x] = dim[lines[py >> 26][px >> 26]];
        px += dx;
        py += dy;
    }
}

// The frame's shades of a faded surface, made when first asked for.
static const FlatShades *flat_shades(Frame *frame, int64_t rise, int light, int color)
{
    const int made = std::min(frame->flat_count, FLAT_SLOTS);
    for (int i = 0; i < made; i++) {
        const FlatShades *f = &frame->flats[i];
        if (f->rise == rise && f->light == light && f->color == color) {
            return f;
        }
    }
    FlatShades *f = &frame->flats[frame->flat_count % FLAT_SLOTS];
    frame->flat_count++;
    f->rise = rise;
    f->light = light;
    f->color = color;
    const int rows = std::min(frame->view->height + 1, FLAT_ROWS);
    for (int k = 0; k < rows; k++) {
        f->entry[k] = faded_entry(frame, rise, light, color, k);
    }
    return f;
}

// Rows y0 .. y1 - 1 of column x in one palette entry, a ceiling or a floor
// `rise` units from the eye (up or down): with fading, each row at its own
// depth.  Drawn down the column at once.
static void paint_flat_now(Frame *frame, int x, int y0, int y1, int color, BITMAP **texture, int light,
                           int64_t rise)
{
    unsigned char *const *rows = frame->target->line;
    const Shading *shading = frame->shading;
    if (texture != nullptr) {
        for (int y = y0; y < y1; y++) {
            texture_span(frame, *texture, rise, light, y, x, x);
        }
        return;
    }
    if (shading->fade == 0) {
        const unsigned char pixel = shading->light[light][color];
        for (int y = y0; y < y1; y++) {
            rows[y][x] = pixel;
        }
        return;
    }
    const int horizon = frame->horizon;
    const int deepest = frame->view->height;
    if (deepest < FLAT_ROWS) {
        const unsigned char *entry = flat_shades(frame, rise, light, color)->entry;
        int y = y0;
        for (; y < std::min(y1, horizon); y++) {
            rows[y][x] = entry[horizon - 1 - y];
        }
        for (; y < y1; y++) {
            rows[y][x] = entry[y - horizon];
        }
        return;
    }
    for (int y = y0; y < y1; y++) {
        const int k = std::min(y >= horizon ? y - horizon : horizon - 1 - y, deepest);
        rows[y][x] = faded_entry(frame, rise, light, color, k);
    }
}

// Whether plane p can take column x: it covers no rows there yet.  Columns
// outside its range are marked as covering none as the range grows.
static bool plane_takes(Frame *frame, int p, int x)
{
    FlatPlane *plane = &frame->planes[p];
    const int width = frame->view->width;
    if (x >= plane->first && x <= plane->last) {
        return frame->plane_top[plane_at(width, p, x)] == PLANE_UNSET;
    }
    const int from = x < plane->first ? x + 1 : plane->last + 1;
    const int to = x < plane->first ? plane->first - 1 : x - 1;
    for (int c = from; c <= to; c++) {
        frame->plane_top[plane_at(width, p, c)] = PLANE_UNSET;
    }
    plane->first = std::min(plane->first, x);
    plane->last = std::max(plane->last, x);
    return true;
}

// A ceiling or a floor in rows y0 .. y1 - 1 of column x, `dz` units from
// the eye (up or down), in a colour or a texture, gathered into the
// frame's plane of that surface.  A textured surface's plane is its
// texture's, its height's and its light's, whatever its colour.
static void paint_flat(Frame *frame, int x, int y0, int y1, int color, BITMAP **texture, int light, fixed dz)
{
    if (y0 >= y1) {
        return;
    }
    const int64_t rise = dz < 0 ? -static_cast<int64_t>(dz) : dz;
    const int64_t key_rise = frame->shading->fade == 0 && texture == nullptr ? 0 : rise;
    if (texture != nullptr) {
        color = 0;
    }
    if (frame->plane_top == nullptr || frame->view->height >= FLAT_ROWS) {
        paint_flat_now(frame, x, y0, y1, color, texture, light, rise);
        return;
    }
    int p = frame->plane_hint;
    for (int tried = 0; tried <= frame->plane_count; tried++) {
        if (p < frame->plane_count) {
            const FlatPlane *plane = &frame->planes[p];
            if (plane->rise == key_rise && plane->light == light && plane->color == color &&
                plane->texture == texture && plane_takes(frame, p, x)) {
                break;
            }
        }
        p = tried == 0 ? 0 : p + 1;
        if (p == frame->plane_hint) {
            p++;
        }
    }
    if (p >= frame->plane_count) {
        if (frame->plane_count == FLAT_PLANES) {
            paint_flat_now(frame, x, y0, y1, color, texture, light, rise);
            return;
        }
        p = frame->plane_count++;
        frame->planes[p] = FlatPlane{key_rise, light, color, texture, x, x};
    }
    frame->plane_hint = p;
    const size_t at = plane_at(frame->view->width, p, x);
    frame->plane_top[at] = static_cast<uint16_t>(y0);
    frame->plane_bottom[at] = static_cast<uint16_t>(y1 - 1);
}

// Row y of a plane from column x0 to x1.
static inline void draw_span(Frame *frame, const FlatPlane *plane, int y, int x0, int x1)
{
    if (plane->texture != nullptr) {
        texture_span(frame, *plane->texture, plane->rise, plane->light, y, x0, x1);
        return;
    }
    const Shading *shading = frame->shading;
    unsigned char entry;
    if (shading->fade == 0) {
        entry = shading->light[plane->light][plane->color];
    } else {
        const int k = y >= frame->horizon ? y - frame->horizon : frame->horizon - 1 - y;
        entry = faded_entry(frame, plane->rise, plane->light, plane->color, k);
    }
    std::memset(frame->target->line[y] + x0, entry, static_cast<size_t>(x1 - x0 + 1));
}

// Each plane's rows, swept from column to column: a row's span begins where
// the plane first covers it and ends where it stops.
void draw_flats(Frame *frame)
{
    const int width = frame->view->width;
    int *start = frame->span_start;
    for (int p = 0; p < frame->plane_count; p++) {
        const FlatPlane *plane = &frame->planes[p];
        uint16_t *top = &frame->plane_top[plane_at(width, p, 0)];
        uint16_t *bottom = &frame->plane_bottom[plane_at(width, p, 0)];
        for (int x = plane->first; x <= plane->last + 1; x++) {
            // The rows covered in the column before and in this one, as
            // first .. last; a column covering none is PLANE_UNSET .. 0,
            // below every row and above none, as are those either side of
            // the plane's range (the columns there may be another frame's).
            int t1 = x > plane->first ? top[x - 1] : PLANE_UNSET;
            int b1 = t1 == PLANE_UNSET ? 0 : bottom[x - 1];
            int t2 = x <= plane->last ? top[x] : PLANE_UNSET;
            int b2 = t2 == PLANE_UNSET ? 0 : bottom[x];
            while (t1 < t2 && t1 <= b1) {
                draw_span(frame, plane, t1, start[t1], x - 1);
                t1++;
            }
            while (b1 > b2 && b1 >= t1) {
                draw_span(frame, plane, b1, start[b1], x - 1);
                b1--;
            }
            while (t2 < t1 && t2 <= b2) {
                start[t2] = x;
                t2++;
            }
            while (b2 > b1 && b2 >= t2) {
                start[b2] = x;
                b2--;
            }
        }
    }
}

// Rows y1 - 1 up to y0 of column x from the texture column `source`,
// dimmed through `dim` when DIM.  acc is the lowest row's height in 2^-48
// of a unit, less one, and each row above it is `step` higher; a row shows
// the texel its acc lies in, the 64th of a unit in bits 42 to 47.
template <bool DIM>
static inline void texel_rows(unsigned char *const *rows, int x, int y0, int y1, const unsigned char *source,
                              const unsigned char *dim, uint64_t acc, uint64_t step)
{
    const auto texel = [source, dim](uint64_t a) {
        const unsigned char t = source[(a >> 42) & 63];
        if constexpr (DIM) {
            return dim[t];
        } else {
            (void)dim;
            return t;
        }
    };
    int y = y1 - 1;
    for (; y >= y0 + 3; y -= 4) {
        rows[y][x] = texel(acc);
        rows[y - 1][x] = texel(acc + step);
        rows[y - 2][x] = texel(acc + 2 * step);
        rows[y - 3][x] = texel(acc + 3 * step);
        acc += 4 * step;
    }
    for (; y >= y0; y--) {
        rows[y][x] = texel(acc);
        acc += step;
    }
}

// Rows y0 .. y1 - 1 of column x in texture column tex_column of a wall
// seen at `scale` by an eye at height `eye`.
//
// Each row shows the texel at the height its top edge is seen at,
// eye + (horizon - y) / scale, the height row_of measures rows by: a row
// lies below height z, by row_of, when that height is z or less, and then
// shows the texel below z.  So a line at a height on the wall is drawn on
// the rows where the projection puts it, whatever rows the wall's foot
// and top fall on, and moves only as the projection does.
//
// The heights are counted in 2^-48 of a unit, modulo 2^16 units (a
// texture repeats every unit, and the sums may wrap), from the eye's up
// the rows above the horizon and down the rows below it.  Each is
// reckoned never above the true one, the step rounded down going up and
// up going down, and within 2^-36 of a unit of it; so one less than it
// lies below a texel's lower edge when the true height is at or below
// that edge, as row_of has it, and above the edge when the true height is
// more than 2^-36 above it.
static void paint_wall(const Frame *frame, int x, int y0, int y1, BITMAP **texture, int tex_column, fixed eye,
                       fixed scale, int light)
{
    if (y0 >= y1) {
        return;
    }
    const unsigned char *source = (*texture)->line[tex_column];
    const unsigned char *dim = light >= FULL_LIGHT ? nullptr : frame->shading->light[light];
    // 2^64 / scale a row, rounded up (0 when scale is 1: 2^64 wraps to
    // 0) and down.
    const uint64_t s = static_cast<uint64_t>(std::max(scale, fixed{1}));
    const uint64_t down = UINT64_MAX / s + 1;
    const uint64_t up = down - 1;
    const uint64_t at_eye = (static_cast<uint64_t>(static_cast<uint32_t>(eye)) << 32) - 1;
    const int horizon = frame->horizon;
    // Rows split .. y1 - 1 lie below the horizon, y0 .. split - 1 at it
    // and above.
    const int split = std::clamp(horizon + 1, y0, y1);
    const uint64_t below = at_eye - static_cast<uint64_t>(static_cast<int64_t>(y1 - 1 - horizon)) * down;
    const uint64_t above = at_eye + static_cast<uint64_t>(static_cast<int64_t>(horizon - (split - 1))) * up;
    unsigned char *const *rows = frame->target->line;
    if (dim == nullptr) {
        texel_rows<false>(rows, x, split, y1, source, dim, below, down);
        texel_rows<false>(rows, x, y0, split, source, dim, above, up);
    } else {
        texel_rows<true>(rows, x, split, y1, source, dim, below, down);
        texel_rows<true>(rows, x, y0, split, source, dim, above, up);
    }
}

static inline int wall_light(const Frame *frame, const Sector *sector, fixed scale)
{
    return light_at(frame->shading, sector->light, fx::fixdiv(frame->view->focal, std::max(scale, fixed{1})));
}

void draw_solid_column(Frame *frame, int c, const Sector *sector, const Wall *wall, const Viewer *viewer,
                       fixed scale, int tex_column)
{
    Column *column = &frame->columns[c];
    const int top = column->top;
    const int bottom = column->bottom;
    const int yc = row_of(frame, sector->ceiling, viewer->eye, scale);
    const int yf = row_of(frame, sector->floor, viewer->eye, scale);
    paint_flat(frame, c, top, std::min(yc, bottom), sector->ceiling_color, sector->ceiling_texture, sector->light,
               sector->ceiling - viewer->eye);
    paint_wall(frame, c, std::max(yc, top), std::min(yf, bottom), wall->texture, tex_column, viewer->eye, scale,
               wall_light(frame, sector, scale));
    paint_flat(frame, c, std::max(yf, top), bottom, sector->floor_color, sector->floor_texture,
               sector->light, viewer->eye - sector->floor);
    column->top = bottom;
}

void draw_portal_column(Frame *frame, int c, const Sector *sector, const Wall *portal, const Viewer *viewer,
                        fixed scale, int tex_column)
{
    Column *column = &frame->columns[c];
    const Sector *beyond = portal->neighbour;
    const int top = column->top;
    const int bottom = column->bottom;
    const int yc = row_of(frame, sector->ceiling, viewer->eye, scale);
    const int yf = row_of(frame, sector->floor, viewer->eye, scale);
    const int near_light = wall_light(frame, sector, scale);
    paint_flat(frame, c, top, std::min(yc, bottom), sector->ceiling_color, sector->ceiling_texture, sector->light,
               sector->ceiling - viewer->eye);
    int open_top = std::max(top, yc);
    if (beyond->ceiling < sector->ceiling) {
        const int ync = row_of(frame, beyond->ceiling, viewer->eye, scale);
        paint_wall(frame, c, open_top, std::min(ync, bottom), portal->texture, tex_column, viewer->eye, scale,
                   near_light);
        open_top = std::max(open_top, ync);
    }
    paint_flat(frame, c, std::max(yf, top), bottom, sector->floor_color, sector->floor_texture, sector->light,
               viewer->eye - sector->floor);
    int open_bottom = std::min(bottom, yf);
    if (beyond->floor > sector->floor) {
        const int ynf = row_of(frame, beyond->floor, viewer->eye, scale);
        paint_wall(frame, c, std::max(ynf, top), open_bottom, portal->texture, tex_column, viewer->eye, scale,
                   near_light);
        open_bottom = std::min(open_bottom, ynf);
    }
    // The window left for the sectors beyond: closed when the opening is
    // out of sight, every row of the column then drawn.
    column->top = std::min(open_top, bottom);
    column->bottom = std::max(open_bottom, column->top);
}

void fill_open_rows(Frame *frame, int c, int from)
{
    const Column *column = &frame->columns[c];
    unsigned char *const *rows = frame->target->line;
    for (int y = column->top; y < column->bottom; y++) {
        rows[y][c] = from >= 0 ? rows[y][from] : 0;
    }
}
