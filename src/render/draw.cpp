// draw.cpp: vertical texture strips, clipped to a column's open window:
// written straight into the target's rows, or left waiting in the column
// and drawn with the frame's other strips in bands of rows.

#include "render.h"

#include <allegro.h>

#include <algorithm>

// Writes column x from row `low` up to row `top`, the texel at acc >> 20
// of `source` and each row up `step` further on.  From the lowest row up,
// four rows a turn: the loop is the frame's hottest; every store goes
// through its row's own pointer.
static inline void write_strip(unsigned char *const *rows, int x, int low, int top, const unsigned char *source,
                               uint32_t acc, uint32_t step)
{
    int y = low;
    for (; y >= top + 3; y -= 4) {
        rows[y][x] = source[acc >> 20];
        acc += step;
        rows[y - 1][x] = source[acc >> 20];
        acc += step;
        rows[y - 2][x] = source[acc >> 20];
        acc += step;
        rows[y - 3][x] = source[acc >> 20];
        acc += step;
    }
    for (; y >= top; y--) {
        rows[y][x] = source[acc >> 20];
        acc += step;
    }
}

// The strip of `count` rows from row `top` of column tex_column of the
// texture that falls within rows clip_top .. clip_bottom - 1, in *strip;
// false when none does.  The texture is not looked at then: a piece under
// a pixel high may have none.
static bool clip_strip(BITMAP **texture, int tex_column, int top, int count, int clip_top, int clip_bottom,
                       Strip *strip)
{
    if (count <= 0) {
        return false;
    }
    // 64 texels over count rows, 20 bits below the point.
    const uint32_t step = static_cast<uint32_t>(0x4000000 / count);
    uint32_t acc = 0;
    if (top < clip_top) {
        // The rows cut at the top set where the texture starts, although
        // the strip is written from its lowest visible row up.
        acc = step * static_cast<uint32_t>(clip_top - top);
        count -= clip_top - top;
        top = clip_top;
    }
    if (top + count > clip_bottom) {
        count = clip_bottom - top;
    }
    if (count <= 0) {
        return false;
    }
    // A row of the texture image is a column of the wall, bottom first.
    *strip = Strip{(*texture)->line[tex_column], top, top + count, acc, step};
    return true;
}

void draw_column(BITMAP *target, BITMAP **texture, int x, int top, int count, int tex_column, int clip_top,
                 int clip_bottom)
{
    Strip s;
    if (clip_strip(texture, tex_column, top, count, clip_top, clip_bottom, &s)) {
        write_strip(target->line, x, s.bottom - 1, s.top, s.source, s.acc, s.step);
    }
}

// Rows of a band: the lines of a band's rows, one a row, stay in the
// nearest cache while every column's strip is drawn across it.
static const int BAND_ROWS = 64;

void queue_piece(Frame *frame, const WallPiece *piece, int c)
{
    Column *column = &frame->columns[c];
    if (column->strip.source != nullptr) {
        draw_strips(frame);  // a column holds one strip; none is lost
    }
    const int count = piece->height >> 16;
    const int top = frame->horizon - (piece->height >> 17);
    if (!clip_strip(piece->texture, piece->tex_column, top, count, column->top, column->bottom, &column->strip)) {
        return;
    }
    frame->strips_first = std::min(frame->strips_first, c);
    frame->strips_last = std::max(frame->strips_last, c);
}

void draw_strips(Frame *frame)
{
    if (frame->strips_first > frame->strips_last) {
        return;
    }
    unsigned char *const *rows = frame->target->line;
    Column *const columns = frame->columns;
    const int height = frame->view->height;
    for (int band = 0; band < height; band += BAND_ROWS) {
        const int band_end = std::min(band + BAND_ROWS, height);
        for (int c = frame->strips_first; c <= frame->strips_last; c++) {
            const Strip *s = &columns[c].strip;
            if (s->source == nullptr || s->top >= band_end || s->bottom <= band) {
                continue;
            }
            const int y0 = std::max(s->top, band);
            const int y1 = std::min(s->bottom, band_end);
            write_strip(rows, c, y1 - 1, y0, s->source, s->acc + s->step * static_cast<uint32_t>(s->bottom - y1),
                        s->step);
        }
    }
    for (int c = frame->strips_first; c <= frame->strips_last; c++) {
        columns[c].strip.source = nullptr;
    }
    frame->strips_first = frame->last + 1;
    frame->strips_last = frame->first - 1;
}
