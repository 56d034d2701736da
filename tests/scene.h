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

// A viewer standing at (x, y) in `sector`, heading `angle`, as the program
// places one.
inline Viewer viewer_at(const Sector *sector, int angle, fixed x, fixed y)
{
    return Viewer{const_cast<Sector *>(sector), x, y, angle, EYE_HEIGHT, 0};
}

// The program's frame steps from a viewer given by its parts.
inline void render_view(BITMAP *target, const Sector *sector, int angle, fixed x, fixed y)
{
    const Viewer v = viewer_at(sector, angle, x, y);
    render_view(target, &v);
}

inline void draw_walls(BITMAP *target, const Sector *sector, int angle, fixed x, fixed y)
{
    const Viewer v = viewer_at(sector, angle, x, y);
    draw_walls(target, &v);
}

// Opens main_frame over the whole of main_view, drawn into `target` (the
// back buffer when none is given), for the steps below.
inline void open_frame(BITMAP *target = nullptr)
{
    begin_frame(&main_frame, &main_view, &main_columns, target != nullptr ? target : view_buffer.view, 0,
                main_view.width - 1);
}

// One wall cast into main_frame's columns first..last, and the columns of
// them where a portal is seen, by a viewer at (x, y) heading `angle`.
inline void cast_wall(const Wall *wall, int angle, fixed x, fixed y, int first, int last)
{
    const Viewer v = viewer_at(nullptr, angle, x, y);
    cast_wall(&main_frame, wall, &v, first, last);
}

inline bool portal_span(const Wall *wall, int angle, fixed x, fixed y, int first, int last, int *span_first,
                        int *span_last)
{
    const Viewer v = viewer_at(nullptr, angle, x, y);
    return portal_span(&main_frame, wall, &v, first, last, span_first, span_last);
}

// Closes column c of main_frame as a wall piece drawn into it would, with
// nothing drawn.
inline void close_column(int c)
{
    main_columns.columns[c].top = main_columns.columns[c].bottom;
}

// The traversal of main_frame from `sector` over columns first..last.
inline void render_sector(const Sector *sector, int angle, fixed x, fixed y, int first, int last)
{
    const Viewer v = viewer_at(sector, angle, x, y);
    render_sector(&main_frame, sector, &v, first, last);
}

// The mending of main_frame's wide gaps from `sector`.
inline void mend_wide_gaps(const Sector *sector, int angle, fixed x, fixed y)
{
    const Viewer v = viewer_at(sector, angle, x, y);
    mark_wide_gaps(&main_frame);
    mend_wide_gaps(&main_frame, sector, &v);
}

// What closed column c of main_frame, and whether one did.
inline const WallPiece &piece_at(int c)
{
    return main_columns.columns[c].piece;
}

inline bool closed_at(int c)
{
    return column_closed(&main_frame, c);
}

// Columns of main_frame that no wall filled.
inline int open_columns()
{
    int n = 0;
    int first;
    int last;
    for (int c = 0; next_open_run(&main_frame, c, main_view.width - 1, &first, &last); c = last + 1) {
        n += last - first + 1;
    }
    return n;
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
    static int unfilled_columns() { return open_columns(); }

    BITMAP *texture = nullptr;
    BITMAP *target = nullptr;
    Sector *start = nullptr;
};

#endif
