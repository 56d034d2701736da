// view.cpp: the bitmaps the renderer draws a view into, with their rows
// laid out so that drawing down a column stays cheap at every width.

#include "render.h"

#include <allegro.h>

// The column drawer writes one byte per row, down a column, and the next
// column lies in the same cache lines.  Those lines stay cached only when
// the rows spread over the cache's sets.  The sets are picked by address
// bits just above the 64-byte line, and their number is a power of two: so
// rows whose distance is a multiple of a large power of two crowd into a
// few sets and evict each other (rows exactly 1024 bytes apart cost about
// eight times as much a pixel).  A distance of an odd number of lines
// steps through every set before it comes back to one: the pitch is the
// width rounded up to whole lines, and one line more when that number of
// lines is even.  800 becomes 832 (13 lines), 1024 becomes 1088 (17).
int view_pitch(int width)
{
    const int line = 64;
    int lines = (width + line - 1) / line;
    if (lines % 2 == 0) {
        lines++;
    }
    return lines * line;
}

bool make_view_buffer(ViewBuffer *b, int width, int height)
{
    b->memory = create_bitmap_ex(8, view_pitch(width), height);
    b->view = b->memory != nullptr ? create_sub_bitmap(b->memory, 0, 0, width, height) : nullptr;
    if (b->view == nullptr) {
        free_view_buffer(b);
        return false;
    }
    return true;
}

void free_view_buffer(ViewBuffer *b)
{
    if (b->view != nullptr) {
        destroy_bitmap(b->view);
    }
    if (b->memory != nullptr) {
        destroy_bitmap(b->memory);
    }
    b->view = nullptr;
    b->memory = nullptr;
}
