// view.cpp: the view a size gives (its columns' rays and its projection,
// derived here and nowhere else), and the bitmaps the renderer draws a
// view into, with their rows laid out so that drawing down a column stays
// cheap at every width.

#include "render.h"

#include <allegro.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

// The constants are the single-precision values of pi and 1 / (2 pi), used
// in double-precision arithmetic.  They put the centre column's angle at
// 4095.99995 and so store 4095, not 4096.
static const double PI_SINGLE = 3.1415927410125732;
static const double INV_TWO_PI = 0.15915493667125702;

bool make_view(View *view, int width, int height)
{
    const size_t columns = static_cast<size_t>(width > 0 ? width : 0);

    view->width = width;
    view->height = height;
    view->horizon = height / 2;
    view->focal = fx::itofix(height);

    // One spare entry each, as calloc(0) may return null.
    view->col_angle = static_cast<int32_t *>(std::calloc(columns + 1, sizeof(int32_t)));
    view->col_cos = static_cast<fixed *>(std::calloc(columns + 1, sizeof(fixed)));
    view->col_tan = static_cast<fixed *>(std::calloc(columns + 1, sizeof(fixed)));
    const size_t rows = static_cast<size_t>(height > 0 ? height : 0);
    view->row_depth = static_cast<fixed *>(std::calloc(rows + 1, sizeof(fixed)));
    if (view->col_angle == nullptr || view->col_cos == nullptr || view->col_tan == nullptr ||
        view->row_depth == nullptr) {
        free_view_tables(view);
        return false;
    }

    // The picture keeps the proportions of the 800 x 600 view at every
    // size: a wall one unit high at depth 1 is the view's height tall (the
    // focal length), and a pixel is as wide as it is there, so a view H
    // rows high puts H * 800 / 600 columns on a tangent of 1.5.  The
    // tangents across the view then span 1.125 * W / H: the vertical field
    // of view stays, and a wider view sees more to the sides.  At 800 x 600
    // the span is exactly 1.5 (900.0 / 600), so every entry is as it always
    // was.
    const double span = 1.125 * width / height;
    for (int c = width - 1; c >= 0; c--) {
        const double x = (static_cast<double>(c) / width - 0.5) * span;
        const double a = PI_SINGLE - std::atan(x);
        view->col_angle[c] = static_cast<int32_t>(a * 8192 * INV_TWO_PI);
        view->col_cos[c] = fx::ftofix(std::cos(a));
        view->col_tan[c] = fx::ftofix(x);
    }
    view->tan_first = static_cast<int64_t>(std::llround(-0.5 * span * 4294967296.0));
    view->tan_step = width > 0 ? static_cast<int64_t>(std::llround(span / width * 4294967296.0)) : 0;
    for (size_t k = 0; k <= rows; k++) {
        view->row_depth[k] = fx::ftofix(height / (static_cast<double>(k) + 0.5));
    }
    return true;
}

int view_horizon(const View *view, int look)
{
    const int lower = std::clamp(look, -LOOK_LIMIT, LOOK_LIMIT) * (view->height / 2) / LOOK_LIMIT;
    return view->horizon + lower;
}

void free_view_tables(View *view)
{
    std::free(view->col_angle);
    std::free(view->col_cos);
    std::free(view->col_tan);
    std::free(view->row_depth);
    view->col_angle = nullptr;
    view->col_cos = nullptr;
    view->col_tan = nullptr;
    view->row_depth = nullptr;
}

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
