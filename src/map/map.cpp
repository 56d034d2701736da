// map.cpp: drawing a level from above.  Every line is cut to the bitmap
// here, in floating point, before the library draws it: a map zoomed in
// puts far corners millions of pixels away, and the library's own cut
// multiplies coordinates in ints.  Nothing here allocates.

#include "map.h"

#include <allegro.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdio>

static double unit(fixed v)
{
    return v / 65536.0;
}

static int pixel(double v)
{
    return static_cast<int>(std::floor(v + 0.5));
}

// The wall's end, in map units.
static double end_x(const Wall *w)
{
    return unit(w->x) + unit(w->length) * unit(w->ux);
}

static double end_y(const Wall *w)
{
    return unit(w->y) + unit(w->length) * unit(w->uy);
}

MapBounds map_bounds(const Sector *sectors, int count)
{
    MapBounds m = {0, 0, 0, 0};
    bool first = true;
    for (int s = 0; s < count; s++) {
        for (int i = 0; i < sectors[s].count; i++) {
            const double x = unit(sectors[s].walls[i].x);
            const double y = unit(sectors[s].walls[i].y);
            if (first) {
                m = {x, y, x, y};
                first = false;
            }
            m.min_x = std::min(m.min_x, x);
            m.max_x = std::max(m.max_x, x);
            m.min_y = std::min(m.min_y, y);
            m.max_y = std::max(m.max_y, y);
        }
    }
    return m;
}

void map_sector_boxes(const Sector *sectors, int count, MapBounds *boxes)
{
    for (int s = 0; s < count; s++) {
        boxes[s] = map_bounds(&sectors[s], 1);
    }
}

// Cuts the segment to the rectangle lo..hi on both axes (Liang and
// Barsky); false when nothing of it is inside.
static bool cut(double *x0, double *y0, double *x1, double *y1, double lo_x, double lo_y, double hi_x, double hi_y)
{
    if (*x0 >= lo_x && *x0 <= hi_x && *x1 >= lo_x && *x1 <= hi_x && *y0 >= lo_y && *y0 <= hi_y && *y1 >= lo_y &&
        *y1 <= hi_y) {
        return true;  // wholly inside, as most are
    }
    if (std::max(*x0, *x1) < lo_x || std::min(*x0, *x1) > hi_x || std::max(*y0, *y1) < lo_y ||
        std::min(*y0, *y1) > hi_y) {
        return false;  // wholly beyond one side
    }
    const double dx = *x1 - *x0;
    const double dy = *y1 - *y0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {*x0 - lo_x, hi_x - *x0, *y0 - lo_y, hi_y - *y0};
    double a = 0;
    double z = 1;
    for (int i = 0; i < 4; i++) {
        if (p[i] == 0) {
            if (q[i] < 0) {
                return false;
            }
            continue;
        }
        const double r = q[i] / p[i];
        if (p[i] < 0) {
            a = r > a ? r : a;
        } else {
            z = r < z ? r : z;
        }
    }
    if (a > z) {
        return false;
    }
    const double ox = *x0;
    const double oy = *y0;
    *x0 = ox + a * dx;
    *y0 = oy + a * dy;
    *x1 = ox + z * dx;
    *y1 = oy + z * dy;
    return true;
}

// A line one pixel wide between two pixels of the bitmap, stored straight
// into its rows: the map's lines are many and long, and the library's
// call a pixel would cost more than the pixels.  Rows and columns, most of
// a level's walls, are written whole.
static void thin_line(BITMAP *b, int x0, int y0, int x1, int y1, int colour)
{
    const unsigned char c = static_cast<unsigned char>(colour);
    if (y0 == y1) {
        std::memset(b->line[y0] + std::min(x0, x1), c, static_cast<size_t>(std::abs(x1 - x0) + 1));
        return;
    }
    if (x0 == x1) {
        for (int y = std::min(y0, y1); y <= std::max(y0, y1); y++) {
            b->line[y][x0] = c;
        }
        return;
    }
    const int dx = std::abs(x1 - x0);
    const int dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1;
    const int sy = y0 < y1 ? 1 : -1;
    int e = dx + dy;
    for (;;) {
        b->line[y0][x0] = c;
        if (x0 == x1 && y0 == y1) {
            return;
        }
        const int e2 = 2 * e;
        if (e2 >= dy) {
            e += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            e += dx;
            y0 += sy;
        }
    }
}

// A line between two bitmap points, `width` pixels wide (1 or 3).
static void screen_line(BITMAP *b, double x0, double y0, double x1, double y1, int width, int colour)
{
    if (width < 3) {
        // Cut to the bitmap, and the ends held on it against the cut's
        // rounding, so that every pixel is on it.
        if (cut(&x0, &y0, &x1, &y1, -0.5, -0.5, b->w - 0.5, b->h - 0.5)) {
            const int right = b->w - 1;
            const int bottom = b->h - 1;
            thin_line(b, std::clamp(pixel(x0), 0, right), std::clamp(pixel(y0), 0, bottom),
                      std::clamp(pixel(x1), 0, right), std::clamp(pixel(y1), 0, bottom), colour);
        }
        return;
    }
    const double m = 2;  // the cut leaves the library a margin of its own to clip
    if (!cut(&x0, &y0, &x1, &y1, -m, -m, b->w - 1 + m, b->h - 1 + m)) {
        return;
    }
    const int r = 1;
    for (int dx = -r; dx <= r; dx++) {
        for (int dy = -r; dy <= r; dy++) {
            line(b, pixel(x0) + dx, pixel(y0) + dy, pixel(x1) + dx, pixel(y1) + dy, colour);
        }
    }
}

// A wall from map units, solid or in six dashes.
static void wall_line(BITMAP *b, const MapTransform *t, const Wall *w, int width, bool dashed, int colour)
{
    const double x0 = map_screen_x(t, unit(w->x));
    const double y0 = map_screen_y(t, unit(w->y));
    const double x1 = map_screen_x(t, end_x(w));
    const double y1 = map_screen_y(t, end_y(w));
    if (!dashed) {
        screen_line(b, x0, y0, x1, y1, width, colour);
        return;
    }
    const int pieces = 12;
    for (int i = 0; i < pieces; i += 2) {
        const double a = static_cast<double>(i) / pieces;
        const double z = static_cast<double>(i + 1) / pieces;
        screen_line(b, x0 + (x1 - x0) * a, y0 + (y1 - y0) * a, x0 + (x1 - x0) * z, y0 + (y1 - y0) * z, width,
                    colour);
    }
}

// A convex sector's fill, a dot on every fourth pixel of every fourth row,
// those `offset` (0 or 2) past a multiple of four: on those rows, the
// pixels between the leftmost and the rightmost crossing of the row by the
// sector's walls.
static void fill_sector(BITMAP *b, const MapTransform *t, const Sector *sector, int colour, int offset)
{
    const int n = sector->count;
    if (n < 3 || n > MAP_MAX_CORNERS) {
        return;
    }
    double xs[MAP_MAX_CORNERS + 1];
    double ys[MAP_MAX_CORNERS + 1];
    double top = 1e300;
    double bottom = -1e300;
    for (int i = 0; i < n; i++) {
        xs[i] = map_screen_x(t, unit(sector->walls[i].x));
        ys[i] = map_screen_y(t, unit(sector->walls[i].y));
        top = std::min(top, ys[i]);
        bottom = std::max(bottom, ys[i]);
    }
    // The walls' ends are the next walls' starts, whatever order the
    // portals-first sort left them in: a wall is taken from its own ends.
    const int first = ((std::max(offset, static_cast<int>(std::ceil(top))) - offset) & ~3) + offset;
    const int last = std::min(b->h - 1, static_cast<int>(std::floor(bottom)));
    double ex[MAP_MAX_CORNERS];
    double ey[MAP_MAX_CORNERS];
    for (int i = 0; i < n; i++) {
        ex[i] = map_screen_x(t, end_x(&sector->walls[i]));
        ey[i] = map_screen_y(t, end_y(&sector->walls[i]));
    }
    for (int row = first; row <= last; row += 4) {
        double left = 1e300;
        double right = -1e300;
        for (int i = 0; i < n; i++) {
            if ((row < ys[i]) == (row < ey[i])) {
                continue;  // the row does not cross this wall
            }
            const double x = xs[i] + (row - ys[i]) * (ex[i] - xs[i]) / (ey[i] - ys[i]);
            left = std::min(left, x);
            right = std::max(right, x);
        }
        if (left > right) {
            continue;
        }
        const int from = ((std::max(offset, static_cast<int>(std::ceil(left))) - offset + 3) & ~3) + offset;
        const int to = std::min(b->w - 1, static_cast<int>(std::floor(right)));
        unsigned char *p = b->line[row];
        for (int x = from; x <= to; x += 4) {
            p[x] = static_cast<unsigned char>(colour);
        }
    }
}

// Whether the sector's box reaches the bitmap (with a margin for wide
// lines): `view` is the bitmap in map units.
static bool box_meets(const MapBounds &box, const MapBounds &view)
{
    return box.max_x >= view.min_x && box.min_x <= view.max_x && box.max_y >= view.min_y && box.min_y <= view.max_y;
}

// The bitmap, two pixels wider each way, in map units.
static MapBounds bitmap_in_map_units(BITMAP *b, const MapTransform *t)
{
    const double m = 2;
    MapBounds v;
    v.max_x = t->x + (t->px + m) / t->scale;
    v.min_x = t->x + (t->px - (b->w - 1 + m)) / t->scale;
    v.max_y = t->y + (t->py + m) / t->scale;
    v.min_y = t->y + (t->py - (b->h - 1 + m)) / t->scale;
    return v;
}

// The first MAX_SECTORS sectors whose boxes reach the bitmap, by index,
// into `seen`; returns how many.
static int sectors_in_view(BITMAP *b, const MapTransform *t, const MapBounds *boxes, int count, int32_t *seen)
{
    int seen_count = 0;
    const MapBounds view = bitmap_in_map_units(b, t);
    for (int s = 0; s < count && seen_count < MAX_SECTORS; s++) {
        if (box_meets(boxes[s], view)) {
            seen[seen_count++] = s;
        }
    }
    return seen_count;
}

void draw_map_floors(BITMAP *b, const MapTransform *t, const MapStyle *style, const Sector *sectors,
                     const MapBounds *boxes, int count, fixed floor)
{
    static int32_t seen[MAX_SECTORS];
    const int seen_count = sectors_in_view(b, t, boxes, count, seen);
    for (int k = 0; k < seen_count; k++) {
        const Sector *sector = &sectors[seen[k]];
        if (sector->floor != floor) {
            fill_sector(b, t, sector, sector->floor > floor ? style->higher_floor : style->lower_floor, 2);
        }
    }
}

void draw_map_sectors(BITMAP *b, const MapTransform *t, const MapStyle *style, const Sector *sectors,
                      const MapBounds *boxes, int count, const uint8_t *marked, const Wall *const *looked,
                      int looked_count)
{
    // The sectors whose boxes reach the bitmap, found once for both
    // passes.
    static int32_t seen[MAX_SECTORS];
    const int seen_count = sectors_in_view(b, t, boxes, count, seen);
    if (marked != nullptr) {
        for (int k = 0; k < seen_count; k++) {
            if (marked[seen[k]] != 0) {
                fill_sector(b, t, &sectors[seen[k]], style->marked_fill, 0);
            }
        }
    }
    for (int k = 0; k < seen_count; k++) {
        const int s = seen[k];
        const Sector *sector = &sectors[s];
        for (int i = 0; i < sector->count; i++) {
            const Wall *w = &sector->walls[i];
            if (w->is_portal != 0) {
                // Each portal once: its twin in the sector beyond lies on it.
                if (w->neighbour - sectors > s) {
                    wall_line(b, t, w, style->width, style->dashed_portals, style->portal);
                }
                continue;
            }
            const int colour = style->slot_colours != nullptr ? style->slot_colours[w->texture - style->slots]
                                                               : style->solid;
            wall_line(b, t, w, style->width, false, colour);
        }
    }
    for (int i = 0; i < looked_count; i++) {
        wall_line(b, t, looked[i], style->width, false, style->marked_portal);
    }
}

void draw_map_numbers(BITMAP *b, const MapTransform *t, int colour, const Sector *sectors, int count, int avoid_x,
                      int avoid_y)
{
    for (int s = 0; s < count; s++) {
        const Sector *sector = &sectors[s];
        if (sector->count == 0) {
            continue;
        }
        double cx = 0;
        double cy = 0;
        double lo = 1e300;
        double hi = -1e300;
        double top = 1e300;
        double bottom = -1e300;
        for (int i = 0; i < sector->count; i++) {
            const double x = map_screen_x(t, unit(sector->walls[i].x));
            const double y = map_screen_y(t, unit(sector->walls[i].y));
            cx += x;
            cy += y;
            lo = std::min(lo, x);
            hi = std::max(hi, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
        char number[16];
        std::snprintf(number, sizeof number, "S%d", s + 1);
        const int width = text_length(font, number);
        if (hi - lo < width + 4 && bottom - top < 40) {
            continue;  // neither wide enough for it nor long enough to run over
        }
        const int x = pixel(cx / sector->count);
        int y = pixel(cy / sector->count) - 4;
        if (std::abs(x - avoid_x) <= width / 2 + 4 && avoid_y >= y - 4 && avoid_y <= y + 12) {
            y -= 16;
        }
        textout_centre_ex(b, font, number, x, y, colour, -1);
    }
}

// Walking at heading a goes along (sin a, cos a) in map units, the sine
// and cosine the viewer walks by.
void draw_map_heading(BITMAP *b, const MapTransform *t, int colour, fixed x, fixed y, int angle, int length)
{
    const double sx = map_screen_x(t, unit(x));
    const double sy = map_screen_y(t, unit(y));
    const double ex = map_screen_x(t, unit(x) + length / t->scale * unit(heading_sin(angle)));
    const double ey = map_screen_y(t, unit(y) + length / t->scale * unit(heading_cos(angle)));
    if (sx > -8 && sx < b->w + 8 && sy > -8 && sy < b->h + 8) {
        circlefill(b, pixel(sx), pixel(sy), 3, colour);
    }
    screen_line(b, sx, sy, ex, ey, 3, colour);
}

void draw_map_axes(BITMAP *b, int x, int y, int length, int colour)
{
    const int head = 4;
    hline(b, x - length, y, x, colour);
    line(b, x - length, y, x - length + head, y - head, colour);
    line(b, x - length, y, x - length + head, y + head, colour);
    textout_right_ex(b, font, "+x", x - length - 3, y - 3, colour, -1);
    vline(b, x, y - length, y, colour);
    line(b, x, y - length, x - head, y - length + head, colour);
    line(b, x, y - length, x + head, y - length + head, colour);
    textout_centre_ex(b, font, "+y", x, y - length - 11, colour, -1);
}

int draw_map_scale_bar(BITMAP *b, int x, int y, double scale, int most, int colour)
{
    // The longest 1, 2 or 5 times a power of ten that fits.
    double units = std::pow(10.0, std::floor(std::log10(most / scale)));
    if (units * 5 * scale <= most) {
        units *= 5;
    } else if (units * 2 * scale <= most) {
        units *= 2;
    }
    const int length = pixel(units * scale);
    hline(b, x, y, x + length, colour);
    vline(b, x, y - 3, y + 3, colour);
    vline(b, x + length, y - 3, y + 3, colour);
    char label[48];
    if (units >= 1) {
        std::snprintf(label, sizeof label, "%.0f unit%s", units, units == 1 ? "" : "s");
    } else {
        std::snprintf(label, sizeof label, "%g units", units);
    }
    textout_ex(b, font, label, x, y - 13, colour, -1);
    return length;
}
