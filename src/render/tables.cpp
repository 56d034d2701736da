// tables.cpp: the angle and projection tables, built once when the view
// size is known, and the per-frame state of the column buffer.

#include "render.h"

#include <cmath>
#include <cstdlib>

int view_width;
int view_height;

int32_t *col_angle;
fixed *col_cos;
ColumnSlot *column_slots;

uint8_t frame_stamp;
int32_t open_left;
int32_t open_right;
int32_t sectors_drawn;
int32_t span_first;
int32_t span_last;

// The constants are the single-precision values of pi and 1 / (2 pi), used
// in double-precision arithmetic.  They put the centre column's angle at
// 4095.99995 and so store 4095, not 4096.
static const double PI_SINGLE = 3.1415927410125732;
static const double INV_TWO_PI = 0.15915493667125702;

bool build_tables(int width, int height)
{
    const size_t columns = static_cast<size_t>(width > 0 ? width : 0);

    view_width = width;
    view_height = height;

    // One spare entry each, as calloc(0) may return null.  The slots start
    // zeroed.
    col_angle = static_cast<int32_t *>(std::calloc(columns + 1, sizeof(int32_t)));
    col_cos = static_cast<fixed *>(std::calloc(columns + 1, sizeof(fixed)));
    column_slots = static_cast<ColumnSlot *>(std::calloc(columns + 1, sizeof(ColumnSlot)));
    if (col_angle == nullptr || col_cos == nullptr || column_slots == nullptr) {
        free_tables();
        return false;
    }

    // The picture keeps the proportions of the 800 x 600 view at every
    // size: a wall one unit high at depth 1 is the view's height tall (see
    // cast_wall), and a pixel is as wide as it is there, so a view H rows
    // high puts H * 800 / 600 columns on a tangent of 1.5.  The tangents
    // across the view then span 1.125 * W / H: the vertical field of view
    // stays, and a wider view sees more to the sides.  At 800 x 600 the
    // span is exactly 1.5 (900.0 / 600), so every entry is as it always was.
    const double span = 1.125 * width / height;
    for (int c = width - 1; c >= 0; c--) {
        const double x = (static_cast<double>(c) / width - 0.5) * span;
        const double a = PI_SINGLE - std::atan(x);
        col_angle[c] = static_cast<int32_t>(a * 8192 * INV_TWO_PI);
        col_cos[c] = fx::ftofix(std::cos(a));
        column_slots[c].stamp = 0;
    }
    return true;
}

void free_tables()
{
    std::free(col_cos);
    std::free(col_angle);
    std::free(column_slots);
    col_cos = nullptr;
    col_angle = nullptr;
    column_slots = nullptr;
}

// The stamp is eight bits, so stamps come round: a slot last filled 255
// frames back would hold this frame's stamp again.  So when the stamp
// would come round to 0, every slot is set to 0 and the stamps start again
// at 1: since the last such clearing each stamp has been used by one frame
// alone, and a slot counts as filled only in the frame that filled it.  0
// is never a frame's stamp, so a slot never filled never counts either.
void begin_frame()
{
    frame_stamp++;
    if (frame_stamp == 0) {
        for (int c = 0; c < view_width; c++) {
            column_slots[c].stamp = 0;
        }
        frame_stamp = 1;
    }
    open_left = 0;
    open_right = view_width - 1;
    entered_count = 0;
    looked_count = 0;
}
