// shown_palette.h: telling palette entries apart in a screenshot of the
// program.  The palette in force is that of "brickd.pcx" (the generated
// textures share it); the window shows its 6-bit entries widened to 8 bits.

#ifndef PORTALWALK_SHOWN_PALETTE_H
#define PORTALWALK_SHOWN_PALETTE_H

#include <allegro.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

// The generated textures, by the entries their pixels name.
enum GeneratedTexture { BRICK, BRICKD, WEIRDO };

struct ShownPalette {
    PALETTE pal;
    bool named[3][256] = {};  // by texture, the entries its pixels name

    ShownPalette()
    {
        install_allegro(SYSTEM_NONE, &errno, atexit);
        const char *const files[3] = {"brick.pcx", "brickd.pcx", "weirdo.pcx"};
        for (int t = 0; t < 3; t++) {
            PALETTE own;
            BITMAP *b = load_pcx((std::string(TEXTURE_DIR) + "/" + files[t]).c_str(), t == BRICKD ? pal : own);
            if (b == nullptr) {
                continue;
            }
            for (int y = 0; y < b->h; y++) {
                for (int x = 0; x < b->w; x++) {
                    named[t][b->line[y][x]] = true;
                }
            }
            destroy_bitmap(b);
        }
    }

    // Whether a screen colour is palette entry `index`, give or take the
    // rounding of the widening: not its neighbours in a ramp, a 6-bit step
    // (4 on the screen) away.
    bool matches(uint32_t rgb, int index) const
    {
        const int want[3] = {pal[index].r, pal[index].g, pal[index].b};
        for (int c = 0; c < 3; c++) {
            const int got = static_cast<int>((rgb >> (16 - 8 * c)) & 0xFF);
            const int widened = want[c] * 255 / 63;
            if (got < widened - 2 || got > widened + 2) {
                return false;
            }
        }
        return true;
    }

    // Whether the colour is one of the texture's.
    bool is_texture(uint32_t rgb, GeneratedTexture t) const
    {
        for (int i = 0; i < 256; i++) {
            if (named[t][i] && matches(rgb, i)) {
                return true;
            }
        }
        return false;
    }
};

#endif
