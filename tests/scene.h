// scene.h: the built-in level for tests, read as the program reads it,
// and the Scene fixture that has it ready to be drawn without a window: the
// library without a display, the view of 800 x 600 (or of the size a test
// opens) as the program makes it, and one plain texture in every slot.

#ifndef PORTALWALK_SCENE_H
#define PORTALWALK_SCENE_H

#include <gtest/gtest.h>

#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app.h"
#include "level.h"
#include "render.h"

// The built-in level: six sectors in a chain, 27 walls, and its textures
// in the order it names them.
constexpr int BUILT_IN_SECTORS = 6;
constexpr int BUILT_IN_WALLS = 27;

// Its three texture slots by name.
inline BITMAP *&weirdo_texture = texture_slots[0];
inline BITMAP *&brick_texture = texture_slots[1];
inline BITMAP *&brickd_texture = texture_slots[2];

// The built-in level through load_builtin_level, its walls drawn from
// texture_slots: read once, when first asked for, and kept for the whole
// test program.  A level that does not load, or is not the one the tests
// know, ends the program.
inline const Level &built_in_level()
{
    static const Level level = [] {
        Level l = {};
        char error[512] = "";
        if (!load_builtin_level(texture_slots, &l, error, sizeof error)) {
            std::fprintf(stderr, "the built-in level does not load: %s\n", error);
            std::abort();
        }
        const char *const files[3] = {"weirdo.pcx", "brick.pcx", "brickd.pcx"};
        bool known = l.sector_count == BUILT_IN_SECTORS && l.wall_count == BUILT_IN_WALLS && l.texture_count == 3;
        for (int t = 0; known && t < 3; t++) {
            known = std::strcmp(l.texture_files[t], files[t]) == 0;
        }
        if (!known) {
            std::fprintf(stderr, "the built-in level is not the one the tests know\n");
            std::abort();
        }
        return l;
    }();
    return level;
}

// Its sectors, numbered from 0, and the one the walk starts in.
inline Sector *built_in_sectors()
{
    return built_in_level().sectors;
}

inline Sector *built_in_start()
{
    return built_in_level().start_sector;
}

class Scene : public ::testing::Test {
protected:
    void SetUp() override { open(800, 600); }

    // The scene with a view of the given size; target is the back buffer.
    void open(int width, int height)
    {
        ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0);
        ASSERT_TRUE(set_view_size(width, height));
        target = view_buffer.view;
        texture = create_bitmap_ex(8, 64, 64);
        ASSERT_NE(texture, nullptr);
        clear_to_color(texture, 70);
        for (BITMAP *&slot : texture_slots) {
            slot = texture;
        }
        start = built_in_start();
        start_level(&built_in_level(), 1000);
    }
    void TearDown() override
    {
        if (texture != nullptr) {
            destroy_bitmap(texture);
        }
        for (BITMAP *&slot : texture_slots) {
            slot = nullptr;
        }
        target = nullptr;
        free_view();
    }

    // Columns that no wall filled in the frame just drawn.
    static int unfilled_columns()
    {
        int n = 0;
        for (int c = 0; c < view_width; c++) {
            n += column_slots[c].stamp != frame_stamp ? 1 : 0;
        }
        return n;
    }

    BITMAP *texture = nullptr;
    BITMAP *target = nullptr;
    Sector *start = nullptr;
};

#endif
