// scene.h: the built-in level for tests, read as the program reads it,
// helpers that draw it step by step, and the one place a test's scene is
// made and released (open_scene, close_scene, the Scene fixture): the
// library without a display, the view of the size the test asks for as
// the program makes it, textures in the slots (plain, patterned, painted
// by the test, or the generated ones), the level (built-in, shipped or
// written by the test) started, and a target of its own if wanted.

#ifndef PORTALWALK_SCENE_H
#define PORTALWALK_SCENE_H

#include <gtest/gtest.h>

#include <allegro.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string>
#include <vector>

#include "app.h"
#include "level.h"
#include "pcx.h"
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
    const Viewer level = {};
    begin_frame(&main_frame, &main_view, &main_columns, target != nullptr ? target : view_buffer.view, 0,
                main_view.width - 1, &level, frame_shading);
}

// The same for the tests that look at the casting alone, not at the
// picture: every column's window cut to its top row.  The casts close the
// same columns and leave the same pieces, and draw a pixel each at most,
// where whole strips would cost ten times the casting.
inline void open_frame_for_casting()
{
    open_frame();
    for (int c = 0; c < main_view.width; c++) {
        main_columns.columns[c].bottom = 1;
    }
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

// ---------------------------------------------------------------------------
// The scene a test draws or walks in, made and released in one place.
// ---------------------------------------------------------------------------

// The colour of the plain texture.
constexpr int PLAIN_COLOR = 70;

// A texture's texel at (x, y) of the texture in slot `slot`, 0 to 255.
using Texel = int (*)(int slot, int x, int y);

// One plain colour.
inline int plain_texel(int, int, int)
{
    return PLAIN_COLOR;
}

// Every texel tells its place and its slot apart.
inline int patterned_texel(int slot, int x, int y)
{
    return 16 + (x * 3 + y * 5 + slot * 50) % 200;
}

// What a scene is made of; what a test leaves alone is the program's usual
// scene: an 800 x 600 view, a plain texture in every slot, the built-in
// level started at second 1000, and the back buffer to draw into.
struct SceneSetup {
    int width = 800;
    int height = 600;
    // Paints a texture of its own for every slot...
    Texel texel = plain_texel;
    // ...or the generated textures go in the built-in level's three slots,
    // read as the program reads them; `palette`, if given, gets the
    // palette in force, each entry widened to 8 bits as for the display.
    bool generated_textures = false;
    std::vector<unsigned char> *palette = nullptr;
    // The level: "" is the built-in one; a file name alone is one of
    // LEVEL_DIR's, anything else a path (a level the test wrote).
    std::string level;
    time_t start_second = 1000;
    // An 8-bit target of the view's size of the scene's own, all 0, to
    // draw into in place of the back buffer.
    bool extra_target = false;
};

// What a scene made: the view is main_view and the textures are in
// texture_slots, as the program has them.
struct SceneParts {
    BITMAP *target = nullptr;   // where its frames are drawn
    BITMAP *texture = nullptr;  // slot 0's texture
    Sector *start = nullptr;    // the start sector of the level in play
    Level level = {};           // a level read from a file; empty for the built-in one
    BITMAP *made_textures[LEVEL_MAX_TEXTURES] = {};  // released by close_scene
    BITMAP *made_target = nullptr;
    time_t start_second = 1000;
    // The palette in force, 6-bit entries: the generated textures', or a
    // ramp of greys; a level that is not the plain world is lit by it.
    PALETTE scene_palette = {};
};

// Fails the running test, fatally (a fixture's test body does not run),
// naming what could not be made; false.
inline bool scene_fails(const std::string &what)
{
    [&what] { FAIL() << "the scene cannot be made: " << what; }();
    return false;
}

// The generated textures, the top-left 64 x 64 of each file, into the
// built-in level's slots; false, the test failed, when one cannot be read.
inline bool read_generated_textures(SceneParts *scene, std::vector<unsigned char> *palette)
{
    const Level &builtin = built_in_level();
    for (int i = 0; i < builtin.texture_count; i++) {
        const std::string path = std::string(TEXTURE_DIR) + "/" + builtin.texture_files[i];
        PcxImage image;
        char reason[256];
        if (!read_pcx(path.c_str(), &image, reason, sizeof reason)) {
            return scene_fails("texture " + path + ": " + reason);
        }
        scene->made_textures[i] = create_bitmap_ex(8, 64, 64);
        if (scene->made_textures[i] != nullptr) {
            for (int y = 0; y < 64; y++) {
                std::memcpy(scene->made_textures[i]->line[y], image.pixels + y * image.width, 64);
            }
        }
        if (i == builtin.palette_texture) {
            for (int c = 0; c < 256; c++) {
                scene->scene_palette[c].r = static_cast<unsigned char>(image.palette[3 * c] / 4);
                scene->scene_palette[c].g = static_cast<unsigned char>(image.palette[3 * c + 1] / 4);
                scene->scene_palette[c].b = static_cast<unsigned char>(image.palette[3 * c + 2] / 4);
            }
        }
        if (i == builtin.palette_texture && palette != nullptr) {
            palette->clear();
            for (int c = 0; c < PCX_PALETTE_BYTES; c++) {
                palette->push_back(static_cast<unsigned char>(_rgb_scale_6[image.palette[c] / 4]));
            }
        }
        free_pcx(&image);
        if (scene->made_textures[i] == nullptr) {
            return scene_fails("no bitmap for texture " + path);
        }
    }
    return true;
}

// Puts the level in play, from its start at scene->start_second: `file`
// as SceneSetup::level names it.  A level read before is released first.
inline bool load_scene_level(SceneParts *scene, const std::string &file)
{
    free_level(&scene->level);
    const Level *level = &built_in_level();
    if (!file.empty()) {
        const std::string path = file.find('/') == std::string::npos ? std::string(LEVEL_DIR) + "/" + file : file;
        char error[512] = "";
        if (!load_level(path.c_str(), texture_slots, &scene->level, error, sizeof error)) {
            return scene_fails(std::string("level ") + error);
        }
        level = &scene->level;
    }
    start_level(level, scene->start_second);
    shade_level(level, scene->scene_palette);
    scene->start = level->start_sector;
    return true;
}

// Makes the scene: the library without a display, the view, the textures,
// the extra target and the level.  False, the test failed, when something
// cannot be made; close_scene releases what was.
inline bool open_scene(SceneParts *scene, const SceneSetup &setup)
{
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        return scene_fails("the library does not start without a display");
    }
    if (!set_view_size(setup.width, setup.height)) {
        return scene_fails("no view of " + std::to_string(setup.width) + " x " + std::to_string(setup.height));
    }
    scene->target = view_buffer.view;
    for (int c = 0; c < 256; c++) {
        const unsigned char grey = static_cast<unsigned char>(c / 4);
        scene->scene_palette[c] = RGB{grey, grey, grey, 0};
    }
    if (setup.generated_textures) {
        if (!read_generated_textures(scene, setup.palette)) {
            return false;
        }
    } else {
        for (int i = 0; i < LEVEL_MAX_TEXTURES; i++) {
            BITMAP *t = create_bitmap_ex(8, 64, 64);
            if (t == nullptr) {
                return scene_fails("no bitmap for the texture of slot " + std::to_string(i));
            }
            scene->made_textures[i] = t;
            for (int y = 0; y < 64; y++) {
                for (int x = 0; x < 64; x++) {
                    t->line[y][x] = static_cast<unsigned char>(setup.texel(i, x, y));
                }
            }
        }
    }
    std::copy(std::begin(scene->made_textures), std::end(scene->made_textures), std::begin(texture_slots));
    scene->texture = texture_slots[0];
    if (setup.extra_target) {
        scene->made_target = create_bitmap_ex(8, setup.width, setup.height);
        if (scene->made_target == nullptr) {
            return scene_fails("no extra target of " + std::to_string(setup.width) + " x " +
                               std::to_string(setup.height));
        }
        clear_to_color(scene->made_target, 0);
        scene->target = scene->made_target;
    }
    scene->start_second = setup.start_second;
    return load_scene_level(scene, setup.level);
}

// Releases all that open_scene and load_scene_level made, also when they
// failed part way.
inline void close_scene(SceneParts *scene)
{
    free_level(&scene->level);
    for (BITMAP *&t : scene->made_textures) {
        if (t != nullptr) {
            destroy_bitmap(t);
        }
        t = nullptr;
    }
    for (BITMAP *&slot : texture_slots) {
        slot = nullptr;
    }
    if (scene->made_target != nullptr) {
        destroy_bitmap(scene->made_target);
    }
    scene->made_target = nullptr;
    scene->target = nullptr;
    scene->texture = nullptr;
    scene->start = nullptr;
    free_view();
}

// Textures every floor and ceiling of a level read from a file: sector
// s's floor in the texture of slot s, its ceiling in that of slot s + 1,
// round the level's textures.  A level that was the plain world is drawn
// as a world of heights from then on.
inline void texture_flats(SceneParts *scene)
{
    Level *level = &scene->level;
    for (int s = 0; s < level->sector_count; s++) {
        level->sectors[s].floor_texture = &texture_slots[s % level->texture_count];
        level->sectors[s].ceiling_texture = &texture_slots[(s + 1) % level->texture_count];
    }
    level->plain = 0;
    start_level(level, scene->start_second);
    shade_level(level, scene->scene_palette);
}

// The fixture: the usual scene, or the one a fixture made from it opens
// in its SetUp.
class Scene : public ::testing::Test, protected SceneParts {
protected:
    void SetUp() override { open(SceneSetup()); }
    void TearDown() override { close_scene(this); }

    bool open(const SceneSetup &setup) { return open_scene(this, setup); }
    bool load(const std::string &file) { return load_scene_level(this, file); }

    // Columns that no wall filled in the frame just drawn.
    static int unfilled_columns() { return open_columns(); }
};

#endif
