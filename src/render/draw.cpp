// draw.cpp: vertical texture strips, written straight into the target's
// rows and clipped to a column's open window.

#include "render.h"

#include <allegro.h>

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
