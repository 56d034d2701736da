// generated_textures.h: the three generated textures read into the
// built-in level's texture slots as the program loads them (the top-left
// 64 x 64 of each), for tests that draw here what the program shows.

#ifndef PORTALWALK_GENERATED_TEXTURES_H
#define PORTALWALK_GENERATED_TEXTURES_H

#include <allegro.h>

#include <cstring>
#include <string>
#include <vector>

#include "app.h"
#include "pcx.h"
#include "scene.h"

// Reads them; false when one cannot be read.  `palette`, if given, gets
// the palette in force, that of "brickd.pcx", each entry widened from 6
// to 8 bits as the library widens it for the display.
inline bool load_generated_textures(std::vector<unsigned char> *palette = nullptr)
{
    BITMAP **slots[3] = {&brick_texture, &brickd_texture, &weirdo_texture};
    const char *names[3] = {"brick.pcx", "brickd.pcx", "weirdo.pcx"};
    bool all = true;
    for (int i = 0; i < 3; i++) {
        PcxImage image;
        char reason[256];
        if (!read_pcx((std::string(TEXTURE_DIR) + "/" + names[i]).c_str(), &image, reason, sizeof reason)) {
            all = false;
            continue;
        }
        *slots[i] = create_bitmap_ex(8, 64, 64);
        if (*slots[i] == nullptr) {
            all = false;
        } else {
            for (int y = 0; y < 64; y++) {
                std::memcpy((*slots[i])->line[y], image.pixels + y * image.width, 64);
            }
        }
        if (i == 1 && palette != nullptr) {
            palette->clear();
            for (int c = 0; c < PCX_PALETTE_BYTES; c++) {
                palette->push_back(static_cast<unsigned char>(_rgb_scale_6[image.palette[c] / 4]));
            }
        }
        free_pcx(&image);
    }
    return all;
}

inline void free_generated_textures()
{
    for (BITMAP **slot : {&brick_texture, &brickd_texture, &weirdo_texture}) {
        if (*slot != nullptr) {
            destroy_bitmap(*slot);
        }
        *slot = nullptr;
    }
}

#endif
