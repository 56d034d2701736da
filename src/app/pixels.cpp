// pixels.cpp: the frame in a 32-bit display's own pixels: the palette in
// force made into a table of pixels, and rows of the 8-bit frame written
// through it into the display's image.

#include "app.h"

#include <allegro.h>

#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// The library shows a 6-bit channel v at 8 bits as (v << 2) | (v >> 4):
// 0 stays 0 and 63 becomes 255.
static int widen(int v)
{
    v &= 63;
    return (v << 2) | (v >> 4);
}

void make_pixel_table(const RGB *palette, PixelTable *table)
{
    for (int i = 0; i < 256; i++) {
        table->pixel[i] =
            static_cast<uint32_t>(makecol32(widen(palette[i].r), widen(palette[i].g), widen(palette[i].b)));
    }
    pair_pixels(table);
}

// Little-endian, as the hosts with SSE2 are: the first of two pixels in
// memory is the low half of the pair.
void pair_pixels(PixelTable *table)
{
    for (int i = 0; i < 65536; i++) {
        table->pair[i] = table->pixel[i & 255] | static_cast<uint64_t>(table->pixel[i >> 8]) << 32;
    }
}

PixelRows rows_of(BITMAP *bitmap)
{
    const ptrdiff_t pitch = bitmap->h > 1 ? bitmap->line[1] - bitmap->line[0] : 0;
    return PixelRows{bitmap->line[0], pitch, bitmap->w, bitmap->h};
}

// Eight entries are read as one word and looked up two at a time, and the
// rows' pixels go out with stores that pass the cache by: the image is
// read next by the display, not by this thread.  The fence makes them
// complete before the caller hands the image on.
void convert_rows(const BITMAP *from, const PixelRows *to, int y0, int y1, const PixelTable *table)
{
    const int width = from->w < to->width ? from->w : to->width;
    const uint32_t *pixel = table->pixel;
    for (int y = y0; y < y1; y++) {
        const unsigned char *src = from->line[y];
        uint32_t *dst = reinterpret_cast<uint32_t *>(to->first + y * to->pitch);
        int x = 0;
#ifdef __SSE2__
        const uint64_t *pair = table->pair;
        while (x < width && (reinterpret_cast<uintptr_t>(dst + x) & 15) != 0) {
            dst[x] = pixel[src[x]];
            x++;
        }
        for (; x + 8 <= width; x += 8) {
            uint64_t eight;
            std::memcpy(&eight, src + x, sizeof eight);
            const __m128i low = _mm_set_epi64x(static_cast<long long>(pair[(eight >> 16) & 0xFFFF]),
                                               static_cast<long long>(pair[eight & 0xFFFF]));
            const __m128i high = _mm_set_epi64x(static_cast<long long>(pair[eight >> 48]),
                                                static_cast<long long>(pair[(eight >> 32) & 0xFFFF]));
            _mm_stream_si128(reinterpret_cast<__m128i *>(dst + x), low);
            _mm_stream_si128(reinterpret_cast<__m128i *>(dst + x + 4), high);
        }
#else
        for (; x + 8 <= width; x += 8) {
            uint64_t eight;
            std::memcpy(&eight, src + x, sizeof eight);
            for (int i = 0; i < 8; i++) {
                dst[x + i] = pixel[(eight >> (8 * i)) & 255];
            }
        }
#endif
        for (; x < width; x++) {
            dst[x] = pixel[src[x]];
        }
    }
#ifdef __SSE2__
    _mm_sfence();
#endif
}
