// draw.cpp: vertical texture strips, clipped to a column's open window:
// written straight into the target's rows, or left waiting in the column
// and drawn with the frame's other strips in bands of rows.

#include "render.h"

#include <allegro.h>

#include <algorithm>

void draw_column(BITMAP *target, BITMAP **texture, int x, int top, int count, int tex_column, int clip_top,
                 int clip_bottom)
{
    if (count <= 0) {
        return;
    }
    // A row of the texture image is a column of the wall, bottom first.
    const unsigned char *source = (*texture)->line[tex_column];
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
        return;
    }
    // From the lowest row up, four rows a turn: the loop is the frame's
    // hottest; every store goes through its row's own pointer.
    unsigned char *const *rows = target->line;
    int y = top + count - 1;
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

// Rows of a band: the lines of a band's rows, one a row, stay in the
// nearest cache while every column's strip is drawn across it.
static const int BAND_ROWS = 64;

void queue_piece(Frame *frame, const WallPiece *piece, int c)
{
    Column *column = &frame->columns[c];
    if (column->strip.source != nullptr) {
        draw_strips(frame);  // a column holds one strip; none is lost
    }
    int count = piece->height >> 16;
    int top = frame->horizon - (piece->height >> 17);
    if (count <= 0) {
        return;
    }
    // As draw_column reckons it: the rows cut at the top set the texel of
    // the lowest row drawn.
    const uint32_t step = static_cast<uint32_t>(0x4000000 / count);
    uint32_t acc = 0;
    if (top < column->top) {
        acc = step * static_cast<uint32_t>(column->top - top);
        count -= column->top - top;
        top = column->top;
    }
    if (top + count > column->bottom) {
        count = column->bottom - top;
    }
    if (count <= 0) {
        return;
    }
    column->strip = Strip{(*piece->texture)->line[piece->tex_column], top, top + count, acc, step};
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
            const unsigned char *source = s->source;
            const uint32_t step = s->step;
            uint32_t acc = s->acc + step * static_cast<uint32_t>(s->bottom - y1);
            int y = y1 - 1;
            for (; y >= y0 + 3; y -= 4) {
                rows[y][c] = source[acc >> 20];
                acc += step;
                rows[y - 1][c] = source[acc >> 20];
                acc += step;
                rows[y - 2][c] = source[acc >> 20];
                acc += step;
                rows[y - 3][c] = source[acc >> 20];
                acc += step;
            }
            for (; y >= y0; y--) {
                rows[y][c] = source[acc >> 20];
                acc += step;
            }
        }
    }
    for (int c = frame->strips_first; c <= frame->strips_last; c++) {
        columns[c].strip.source = nullptr;
    }
    frame->strips_first = frame->last + 1;
    frame->strips_last = frame->first - 1;
}
