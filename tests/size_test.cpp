// The view at every size the program offers: whole frames from the middle
// of a room, the proportions of the picture, and the 800 x 600 view, which
// stays table for table and frame for frame what it has always been.

#include <gtest/gtest.h>

#include <allegro.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "app.h"
#include "render.h"
#include "scene.h"
#include "soak.h"

namespace {

constexpr int STALE_COLOR = 200;  // in no texture here, nor the fills

// FNV-1a, 64 bits, over everything added.
struct Fnv {
    uint64_t h = 0xCBF29CE484222325ull;
    void add(const void *data, size_t n)
    {
        const unsigned char *p = static_cast<const unsigned char *>(data);
        for (size_t i = 0; i < n; i++) {
            h = (h ^ p[i]) * 0x100000001B3ull;
        }
    }
};

// A texture whose texels differ along both sides, in its own range of
// colours, so that a texture or texture column out of place shows.
BITMAP *patterned_texture(int number)
{
    BITMAP *t = create_bitmap_ex(8, 64, 64);
    if (t != nullptr) {
        for (int y = 0; y < 64; y++) {
            for (int x = 0; x < 64; x++) {
                t->line[y][x] = static_cast<unsigned char>(16 + 64 * number + ((x * 7) ^ y) % 60);
            }
        }
    }
    return t;
}

// ---------------------------------------------------------------------------
// 800 x 600 as it always was.
// ---------------------------------------------------------------------------

// The figures were taken from the program before the view could take other
// sizes: every column angle and cosine of the 800-column view, every frame
// drawn over the walk to the far room, and every 16th point of that walk
// seen at 32 headings, with a patterned texture in each slot.  The views
// from fixed points test the drawing alone, whatever a mend of movement
// does to a walk's later steps.
TEST_F(Scene, The800x600ViewIsTableForTableAndFrameForFrameAsItWas)
{
    Fnv tables;
    tables.add(main_view.col_angle, 800 * sizeof(int32_t));
    tables.add(main_view.col_cos, 800 * sizeof(fixed));
    EXPECT_EQ(tables.h, 0x0b73da99d7872115ull);

    BITMAP *textures[3] = {patterned_texture(0), patterned_texture(1), patterned_texture(2)};
    for (BITMAP *t : textures) {
        ASSERT_NE(t, nullptr);
    }
    brick_texture = textures[0];
    brickd_texture = textures[1];
    weirdo_texture = textures[2];
    Fnv frames;
    auto draw = [&]() {
        render_view(target, viewer.sector, viewer.angle, viewer.x, viewer.y);
        for (int y = 0; y < 600; y++) {
            frames.add(target->line[y], 800);
        }
    };
    for (const soak::Hold &part : soak::FAR_ROOM_WALK) {
        for (int f = 0; f < part.frames; f++) {
            soak::press(part.held);
            draw();
        }
    }
    EXPECT_EQ(frames.h, 0x8cdf9fb64337f487ull) << "the walk to the far room";

    frames = Fnv();
    // Every 16th point of the walk, seen at 32 headings: the whole level
    // from many places, the same points whatever movement does elsewhere.
    struct Point {
        Sector *sector;
        fixed x;
        fixed y;
    };
    std::vector<Point> points;
    reset_run_state(start, 0);
    int frame = 0;
    for (const soak::Hold &part : soak::FAR_ROOM_WALK) {
        for (int f = 0; f < part.frames; f++, frame++) {
            soak::press(part.held);
            if (frame % 16 == 0) {
                points.push_back({viewer.sector, viewer.x, viewer.y});
            }
        }
    }
    for (const Point &p : points) {
        for (int heading = 0; heading < ANGLE_STEPS; heading += 256) {
            render_view(target, p.sector, heading, p.x, p.y);
            for (int y = 0; y < 600; y++) {
                frames.add(target->line[y], 800);
            }
        }
    }
    EXPECT_EQ(points.size(), 46u);
    EXPECT_EQ(frames.h, 0xd018a0014bed2a1dull) << "points of the walk at 32 headings";
    for (BITMAP *t : textures) {
        destroy_bitmap(t);
    }
}

// ---------------------------------------------------------------------------
// Every size.
// ---------------------------------------------------------------------------

struct ViewSize {
    int w;
    int h;
};

const ViewSize SIZES[] = {{320, 200},  {640, 480},   {800, 600},  {1024, 768},
                          {1280, 720}, {1920, 1080}, {3840, 2160}};

std::string size_name(const ::testing::TestParamInfo<ViewSize> &info)
{
    return std::to_string(info.param.w) + "x" + std::to_string(info.param.h);
}

class Sizes : public Scene, public ::testing::WithParamInterface<ViewSize> {
protected:
    void SetUp() override
    {
        SceneSetup setup;
        setup.width = GetParam().w;
        setup.height = GetParam().h;
        open(setup);
    }
};

// The back buffer's rows are an odd number of 64-byte lines apart, no
// fewer than the view is wide, and the view is cut from the left of them.
TEST_P(Sizes, RowsArePaddedToAnOddNumberOfCacheLines)
{
    const int w = GetParam().w;
    const int h = GetParam().h;
    ASSERT_EQ(main_view.width, w);
    ASSERT_EQ(main_view.height, h);
    ASSERT_EQ(target->w, w);
    ASSERT_EQ(target->h, h);
    const int pitch = static_cast<int>(target->line[1] - target->line[0]);
    EXPECT_EQ(pitch, view_pitch(w));
    EXPECT_GE(pitch, w);
    EXPECT_LT(pitch, w + 128);
    EXPECT_EQ(pitch % 64, 0);
    EXPECT_EQ(pitch / 64 % 2, 1);
    for (int y = 0; y < h; y++) {
        ASSERT_EQ(target->line[y], view_buffer.memory->line[y]) << "row " << y;
    }
}

// From the middle of the start room, all round: the whole view is drawn
// and nothing beside it; every column shows a wall about the middle row,
// ceiling at the top and floor at the bottom.  The traversal leaves at
// most seams of two columns beside corners to the drawer, as at 800 x 600.  Straight ahead at heading 0
// the far wall, four units off, is a quarter of the view's height.
TEST_P(Sizes, WholeFrameFromTheMiddleOfARoom)
{
    const int w = GetParam().w;
    const int h = GetParam().h;
    BITMAP *memory = view_buffer.memory;
    for (int heading = 0; heading < ANGLE_STEPS; heading += 512) {
        SCOPED_TRACE("heading " + std::to_string(heading));
        clear_to_color(memory, STALE_COLOR);
        render_view(target, start, heading, 0, 0);
        EXPECT_LE(soak::gaps_now().widest, 2);
        for (int c = 0; c < w; c++) {
            ASSERT_EQ(target->line[0][c], ceiling_color) << "column " << c;
            ASSERT_EQ(target->line[h / 2][c], 70) << "column " << c;
            ASSERT_EQ(target->line[h - 1][c], floor_color) << "column " << c;
        }
        for (int y = 0; y < h; y++) {
            for (int c = 0; c < w; c++) {
                ASSERT_NE(target->line[y][c], STALE_COLOR) << "row " << y << ", column " << c;
            }
            for (int c = w; c < memory->w; c++) {
                ASSERT_EQ(memory->line[y][c], STALE_COLOR) << "padding, row " << y << ", column " << c;
            }
        }
        if (heading == 0) {
            const int rows = piece_at(w / 2).height >> 16;
            EXPECT_GE(rows, h / 4 - 1);
            EXPECT_LE(rows, h / 4);
        }
    }
}

// A wall one unit wide, one unit ahead and seen square on: in every
// column it fills it is the view's height high (within a row), it is
// H * 800 / 900 columns wide, as a unit is at 800 x 600 relative to the
// height, and it is centred on the middle column.  Each edge may be off by
// a column, and by what turning a column's ray to a whole angle step moves
// it at the edge (a tangent of 0.5).
TEST_P(Sizes, ProportionsAreThoseOfThe800x600Picture)
{
    const int w = GetParam().w;
    const int h = GetParam().h;
    Vertex a{-0x8000, 0x10000};
    Vertex b{0x8000, 0x10000};
    Wall wall;
    make_wall(&wall, &brick_texture, &a, &b, nullptr);
    if (wall_side(&wall, 0, 0) > 0) {
        make_wall(&wall, &brick_texture, &b, &a, nullptr);
    }
    ASSERT_LE(wall_side(&wall, 0, 0), 0);

    open_frame_for_casting();
    cast_wall(&wall, 0, 0, 0, 0, w - 1);
    int first = -1;
    int last = -1;
    for (int c = 0; c < w; c++) {
        if (!closed_at(c)) {
            continue;
        }
        if (first < 0) {
            first = c;
        }
        ASSERT_EQ(last < 0 || last == c - 1, true) << "a gap before column " << c;
        last = c;
        const double rows = piece_at(c).height / 65536.0;
        ASSERT_NEAR(rows / h, 1.0, 1.0 / h) << "column " << c;
    }
    ASSERT_GE(first, 0) << "the wall is not seen";
    const double unit = h * 800.0 / 900.0;
    const double step_at_edge = unit * 1.25 * 2 * M_PI / ANGLE_STEPS;
    const double edge = 1.0 + step_at_edge;
    EXPECT_NEAR(first, w / 2 - unit / 2, edge);
    EXPECT_NEAR(last + 1, w / 2 + unit / 2, edge);
    EXPECT_NEAR((first + last + 1) / 2.0, w / 2, edge);
}

// The view direction is the middle column's: its ray is within an angle
// step of straight ahead (half a turn in col_angle), the columns either
// side of it turn alike, to the left and to the right (within the steps
// that cutting the angles to whole steps costs), and further the further
// out they lie.  (In a view more than about 1470 rows high, neighbouring
// columns near the middle are less than a step apart and can share one.)
TEST_P(Sizes, TheMiddleColumnLooksStraightAhead)
{
    const int w = GetParam().w;
    const int mid = w / 2;
    const int ahead = ANGLE_STEPS / 2;
    EXPECT_LE(std::abs(main_view.col_angle[mid] - ahead), 1);
    for (int k = 1; k <= mid && mid + k < w; k++) {
        const int left = main_view.col_angle[mid - k] - ahead;
        const int right = ahead - main_view.col_angle[mid + k];
        ASSERT_GE(left, 0) << k << " columns out";
        ASSERT_GE(right, 0) << k << " columns out";
        ASSERT_LE(std::abs(left - right), 2) << k << " columns out";
    }
    for (int c = 1; c < w; c++) {
        ASSERT_LE(main_view.col_angle[c], main_view.col_angle[c - 1]) << "column " << c;
    }
}

// The tangents the heights of a world of heights are projected by: 0 at
// the middle column, opposite either side of it, rising from each column
// to the next, out to 9/16 of the width over the height at the left edge
// (1.5 across the 800 x 600 view), and each the tangent of the column's
// turn, whose angle is that turn cut to a whole step (and a hair: the
// angles are cut from a half turn a little over pi).
TEST_P(Sizes, EachColumnsTangentIsItsTurn)
{
    const int w = GetParam().w;
    const int h = GetParam().h;
    const int mid = w / 2;
    EXPECT_EQ(main_view.col_tan[mid], 0);
    EXPECT_NEAR(main_view.col_tan[0] / 65536.0, -0.5625 * w / h, 1.0 / 65536);
    for (int k = 1; k <= mid && mid + k < w; k++) {
        ASSERT_EQ(main_view.col_tan[mid - k], -main_view.col_tan[mid + k]) << k << " columns out";
    }
    for (int c = 0; c < w; c++) {
        if (c > 0) {
            ASSERT_GT(main_view.col_tan[c], main_view.col_tan[c - 1]) << "column " << c;
        }
        const double turn = std::atan(main_view.col_tan[c] / 65536.0) * ANGLE_STEPS / (2 * M_PI);
        ASSERT_NEAR(ANGLE_STEPS / 2 - main_view.col_angle[c], turn, 1.01) << "column " << c;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Sizes, ::testing::ValuesIn(SIZES), size_name);

}  // namespace
