// The angle and projection tables for an 800-column view, the angle
// tables, and the opening of a frame's columns.

#include <gtest/gtest.h>

#include "render.h"

namespace {

// The frames these tests open: a frame's record is too large for the stack.
Frame frame;

class Tables : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(make_view(&view, 800, 600));
        ASSERT_TRUE(make_column_buffer(&columns, 800));
    }
    void TearDown() override
    {
        free_column_buffer(&columns);
        free_view_tables(&view);
    }

    const Viewer level_viewer = {};

    View view = {};
    ColumnBuffer columns = {};
};

TEST_F(Tables, ColumnAnglesAndCosines)
{
    const struct {
        int column;
        int32_t angle;
    } angles[] = {{0, 4934}, {1, 4933}, {46, 4859}, {399, 4098}, {400, 4095},
                  {401, 4093}, {754, 3331}, {798, 3260}, {799, 3258}};
    for (const auto &c : angles) {
        EXPECT_EQ(view.col_angle[c.column], c.angle) << "column " << c.column;
    }
    EXPECT_EQ(view.width, 800);
    EXPECT_EQ(view.height, 600);
    EXPECT_EQ(view.horizon, 300);
    EXPECT_EQ(view.focal, 600 << 16);
    EXPECT_EQ(view.col_cos[0], -52429);
    EXPECT_EQ(view.col_cos[400], -65536);
    EXPECT_EQ(view.col_cos[799], -52476);
    for (int c = 0; c < 800; c++) {
        ASSERT_LT(view.col_cos[c], 0) << "column " << c;
        ASSERT_GE(view.col_cos[c], -65536) << "column " << c;
    }
}

TEST_F(Tables, CosineAndTangent)
{
    const struct {
        int index;
        fixed value;
    } cosines[] = {{0, 65536}, {1024, 46341}, {2047, 50}, {2048, 0}, {2049, -50},
                   {4096, -65536}, {6144, 0}, {8191, 65536}};
    for (const auto &c : cosines) {
        EXPECT_EQ(cos_table[c.index], c.value) << "cos " << c.index;
    }
    const struct {
        int index;
        fixed value;
    } tangents[] = {{0, 0}, {1, 50}, {1024, 65536}, {2047, 85450510},
                    {2048, -0x7FFFFFFF}, {2049, -85440771}, {3072, -65536}, {4095, -50}};
    for (const auto &t : tangents) {
        EXPECT_EQ(tan_table[t.index], t.value) << "tan " << t.index;
    }
}

// Every frame opens its whole column range, and a column closed in one
// frame is open again in the next: over 1000 frames one column is closed
// per frame (column f % 800 in frame f), and none of them is closed in any
// later frame.
TEST_F(Tables, BeginFrameOpensAllColumnsAndNoEarlierCloseCounts)
{
    for (int f = 0; f < 1000; f++) {
        frame.open_left = 17;
        frame.open_right = 3;
        frame.entered_count = 5;
        frame.looked_count = 5;
        begin_frame(&frame, &view, &columns, nullptr, 0, 799, &level_viewer, nullptr);
        ASSERT_EQ(frame.open_left, 0);
        ASSERT_EQ(frame.open_right, 799);
        ASSERT_EQ(frame.entered_count, 0);
        ASSERT_EQ(frame.looked_count, 0);
        ASSERT_EQ(frame.sectors_drawn, 1);
        for (int c = 0; c < 800; c++) {
            ASSERT_FALSE(column_closed(&frame, c)) << "frame " << f << " column " << c;
            ASSERT_EQ(columns.columns[c].top, 0);
            ASSERT_EQ(columns.columns[c].bottom, 600);
        }
        columns.columns[f % 800].top = columns.columns[f % 800].bottom;
    }
}

// A frame over part of the view opens its own columns and leaves the
// others as they were: two frames can share the view's columns.
TEST_F(Tables, BeginFrameTouchesOnlyItsOwnColumns)
{
    begin_frame(&frame, &view, &columns, nullptr, 0, 799, &level_viewer, nullptr);
    for (int c = 0; c < 800; c++) {
        columns.columns[c].top = columns.columns[c].bottom;
    }
    begin_frame(&frame, &view, &columns, nullptr, 300, 499, &level_viewer, nullptr);
    EXPECT_EQ(frame.open_left, 300);
    EXPECT_EQ(frame.open_right, 499);
    for (int c = 0; c < 800; c++) {
        ASSERT_EQ(column_closed(&frame, c), c < 300 || c > 499) << "column " << c;
    }
}

// The runs of open columns, each with its whole extent over the view,
// also where it reaches past the columns asked about.
TEST_F(Tables, OpenRunsAreFoundWhole)
{
    begin_frame(&frame, &view, &columns, nullptr, 0, 799, &level_viewer, nullptr);
    for (int c = 0; c < 800; c++) {
        const bool open = (c >= 0 && c <= 2) || c == 10 || (c >= 395 && c <= 404) || c == 799;
        if (!open) {
            columns.columns[c].top = columns.columns[c].bottom;
        }
    }
    const int expected[][2] = {{0, 2}, {10, 10}, {395, 404}, {799, 799}};
    int n = 0;
    int first;
    int last;
    for (int c = 0; next_open_run(&frame, c, 799, &first, &last); c = last + 1) {
        ASSERT_LT(n, 4);
        EXPECT_EQ(first, expected[n][0]);
        EXPECT_EQ(last, expected[n][1]);
        n++;
    }
    EXPECT_EQ(n, 4);
    // Asked from 400 to 420, the run is still 395..404; from 405 to 798
    // there is none.
    ASSERT_TRUE(next_open_run(&frame, 400, 420, &first, &last));
    EXPECT_EQ(first, 395);
    EXPECT_EQ(last, 404);
    EXPECT_FALSE(next_open_run(&frame, 405, 798, &first, &last));
}

TEST(TablesWithoutColumns, ZeroWidthViewHasNoColumnsToOpen)
{
    View view = {};
    ColumnBuffer columns = {};
    ASSERT_TRUE(make_view(&view, 0, 0));
    ASSERT_TRUE(make_column_buffer(&columns, 0));
    const Viewer level_viewer = {};
    begin_frame(&frame, &view, &columns, nullptr, 0, -1, &level_viewer, nullptr);
    EXPECT_EQ(frame.open_left, 0);
    EXPECT_EQ(frame.open_right, -1);
    EXPECT_EQ(cos_table[0], 65536);
    free_column_buffer(&columns);
    free_view_tables(&view);
}

}  // namespace
