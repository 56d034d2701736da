// The frame in a 32-bit display's pixels: the table the palette makes,
// each channel widened as the library widens it, and rows of an 8-bit
// bitmap written through it, whatever their width and the target's
// alignment, and nothing outside the rows and columns asked for.

#include <gtest/gtest.h>

#include <allegro.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app.h"

namespace {

class Pixels : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0); }
    // A test that fails with threads made must not leave them waiting:
    // the program would not end.
    void TearDown() override { stop_threads(); }
};

// A table of pixels no palette would make, every entry's distinct.
void scramble_table(PixelTable *pixels)
{
    for (int i = 0; i < 256; i++) {
        pixels->pixel[i] = 0x01000193u * static_cast<uint32_t>(i + 1) ^ 0x5Au;
    }
    pair_pixels(pixels);
}

// Every entry of an 8-bit bitmap from the sequence `seed` carries on.
void scramble_bitmap(BITMAP *bitmap, unsigned *seed)
{
    for (int y = 0; y < bitmap->h; y++) {
        for (int x = 0; x < bitmap->w; x++) {
            *seed = *seed * 1103515245u + 12345u;
            bitmap->line[y][x] = static_cast<unsigned char>(*seed >> 16);
        }
    }
}

// Every 6-bit value in every channel, each entry's three apart.
TEST_F(Pixels, TheTableWidensEveryChannelAsTheLibraryDoes)
{
    PALETTE pal;
    for (int i = 0; i < 256; i++) {
        pal[i].r = static_cast<unsigned char>(i & 63);
        pal[i].g = static_cast<unsigned char>((i * 5 + 17) & 63);
        pal[i].b = static_cast<unsigned char>(63 - (i & 63));
    }
    static PixelTable pixels;
    make_pixel_table(pal, &pixels);
    const uint32_t *table = pixels.pixel;
    for (int i = 0; i < 256; i++) {
        SCOPED_TRACE(i);
        const int want[3] = {pal[i].r, pal[i].g, pal[i].b};
        const int got[3] = {getr32(static_cast<int>(table[i])), getg32(static_cast<int>(table[i])),
                            getb32(static_cast<int>(table[i]))};
        for (int c = 0; c < 3; c++) {
            EXPECT_EQ(got[c], (want[c] << 2) | (want[c] >> 4)) << "channel " << c;
            EXPECT_EQ(got[c], _rgb_scale_6[want[c]]) << "channel " << c;
        }
        EXPECT_EQ(table[i], static_cast<uint32_t>(makecol32(got[0], got[1], got[2])));
    }
    // The ends and a middle value, by hand.
    EXPECT_EQ(getr32(static_cast<int>(table[0])), 0);
    EXPECT_EQ(getr32(static_cast<int>(table[63])), 255);
    EXPECT_EQ(getr32(static_cast<int>(table[32])), 130);
    EXPECT_EQ(getb32(static_cast<int>(table[32])), 125);
}

// Rows 1 to h - 2 of a w-wide 8-bit bitmap into a 32-bit one `shift`
// pixels into a wider bitmap, so that its rows start anywhere in a
// 16-byte line; the target is `narrower` pixels narrower than the source.
struct RowsCase {
    int w;
    int shift;
    int narrower;
};

TEST_F(Pixels, RowsGoThroughTheTableIntoTheRowsAndColumnsAskedOnly)
{
    static PixelTable pixels;
    scramble_table(&pixels);
    const uint32_t *table = pixels.pixel;
    const uint32_t untouched = 0xDEADBEEFu;
    const RowsCase cases[] = {{1, 0, 0},  {7, 1, 0},   {8, 0, 0},    {9, 3, 0},  {15, 2, 0}, {16, 1, 0},
                              {17, 0, 0}, {33, 3, 0},  {641, 1, 0},  {800, 0, 0}, {37, 2, 5}, {64, 0, 9}};
    const int h = 6;
    unsigned seed = 1;
    for (const RowsCase &k : cases) {
        SCOPED_TRACE(::testing::Message() << k.w << " wide, " << k.shift << " in, " << k.narrower << " narrower");
        BITMAP *from = create_bitmap_ex(8, k.w, h);
        BITMAP *whole = create_bitmap_ex(32, k.w + 4, h);
        ASSERT_NE(from, nullptr);
        ASSERT_NE(whole, nullptr);
        BITMAP *to = create_sub_bitmap(whole, k.shift, 0, k.w - k.narrower, h);
        ASSERT_NE(to, nullptr);
        scramble_bitmap(from, &seed);
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < whole->w; x++) {
                reinterpret_cast<uint32_t *>(whole->line[y])[x] = untouched;
            }
        }
        const PixelRows rows = rows_of(to);
        convert_rows(from, &rows, 1, h - 1, &pixels);
        for (int y = 0; y < h; y++) {
            const uint32_t *row = reinterpret_cast<const uint32_t *>(whole->line[y]);
            for (int x = 0; x < whole->w; x++) {
                const int column = x - k.shift;
                const bool written = y >= 1 && y < h - 1 && column >= 0 && column < to->w;
                const uint32_t want = written ? table[from->line[y][column]] : untouched;
                ASSERT_EQ(row[x], want) << "row " << y << ", pixel " << x;
            }
        }
        destroy_bitmap(to);
        destroy_bitmap(whole);
        destroy_bitmap(from);
    }
}

// Several threads, a run of rows each as they come free, write every row
// once and the same pixels as one: heights that are and are not a whole
// number of runs, and a target shorter than the frame.
TEST_F(Pixels, ThreadsWriteEveryRowAsOneThreadDoes)
{
    static PixelTable pixels;
    scramble_table(&pixels);
    unsigned seed = 5;
    const int sizes[][3] = {{97, 1, 1}, {97, 16, 16}, {97, 33, 33}, {1000, 200, 200}, {64, 70, 51}};
    for (const auto &size : sizes) {
        const int w = size[0];
        SCOPED_TRACE(::testing::Message() << w << " x " << size[1] << " into " << size[2] << " rows");
        BITMAP *from = create_bitmap_ex(8, w, size[1]);
        BITMAP *one = create_bitmap_ex(32, w, size[2]);
        BITMAP *many = create_bitmap_ex(32, w, size[2]);
        ASSERT_TRUE(from != nullptr && one != nullptr && many != nullptr);
        scramble_bitmap(from, &seed);
        clear_to_color(one, 0x123456);
        const PixelRows one_rows = rows_of(one);
        const PixelRows many_rows = rows_of(many);
        ASSERT_TRUE(set_threads(1));
        convert_rows_in_parts(from, &one_rows, &pixels);
        for (int count : {2, 3}) {
            ASSERT_TRUE(set_threads(count));
            set_drawing_threads(1);
            clear_to_color(many, 0x654321);
            convert_rows_in_parts(from, &many_rows, &pixels);
            for (int y = 0; y < size[2]; y++) {
                ASSERT_EQ(std::memcmp(one->line[y], many->line[y], static_cast<size_t>(w) * 4), 0)
                    << count << " threads, row " << y;
            }
        }
        stop_threads();
        destroy_bitmap(many);
        destroy_bitmap(one);
        destroy_bitmap(from);
    }
}

}  // namespace
