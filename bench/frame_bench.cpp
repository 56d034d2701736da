// frame_bench: what a frame costs.
//
//   core        the two fills, begin_frame, the traversal and column drawing
//               into an 800 x 600 bitmap, over viewpoints in all six sectors
//   floor       only the fills and the presentation, through the same library
//               path as the program (needs a display)
//   whole       the program's whole frame: core, keys, frame rate, overlay and
//               presentation (needs a display)
//   size/core   the core at the view sizes of the table below, into the back
//               buffer the program makes for the size (rows padded)
//   size/whole  the whole frame at those sizes, the display opened at each
//   steps       the core's steps one by one at 800 x 600, 1920 x 1080 and
//               3840 x 2160, each step's microseconds a frame
//   show/rows   a frame at those sizes written through the palette's pixels
//               into a 32-bit bitmap, as the program shows it on a 32-bit
//               X11 display (less the library sending it to the window)
//   trap        the core at 1024 x 768 into rows exactly 1024 bytes apart,
//               the cache trap the padding keeps the program out of
//   grid/core   the core on levels/grid.toml, 3008 sectors, over viewpoints
//               down its rows and columns and across its rooms
//   grid/load   reading and checking levels/grid.toml, and freeing it
//   grid/map    the grid's core with the map drawn over the view, at the
//               map's opening zoom step and at step 0 (the whole level);
//               less grid/core, the map's own cost
//   heights/core  the core on levels/heights.toml, steps, windows, a dark
//               room and light fading with distance, from the middle of
//               each of its sectors at eight headings; against the core of
//               the built-in level a frame and a sector entered
//   flats       the core on levels/heights.toml from the same places, at
//               800 x 600 and 3840 x 2160, with its floors and ceilings in
//               their colours and all of them textured; the textured frame
//               against the coloured one, and a pixel of it at the two sizes
//   light/table  making the light table of the generated textures'
//               palette, as a level of light does at start
//   room/core   the core in one round room of 4, 16, 64 or 256 walls, made
//               here, from points about its middle
//   chain/core  the core in a level of 256 such rooms of 256 walls, each
//               joined to the next by a portal, looking along it
//   .../cast    beside each core but the sized ones: the traversal and
//               casting alone, the core without the fills and with each
//               column's window cut to its top row, so that a wall piece
//               cast draws a pixel at most
//   move/...    one walking step of the viewer, from a point it is walked
//               to first: in the open, sliding along a wall, into a
//               right-angled corner and into an acute one of the built-in
//               level, into a doorway 0.5999 wide (narrower than twice the
//               clearance) and at the middle of a round room of 128 wedges,
//               with the passes the step makes
//
// Every viewpoint lies inside its sector: the bench checks them all before
// it measures anything, and stops when one does not.  The cores count the
// sectors entered per frame.  After the run it prints the whole frame and
// the core as multiples of the presentation floor, the core and the whole
// frame at each size, with what they cost a pixel, and for the rooms and
// levels the core, the rooms' cores against the 4-wall room's, and the
// share of the traversal and casting in each.

#include <benchmark/benchmark.h>

#include <allegro.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "app.h"
#include "level.h"
#include "move.h"
#include "render.h"
#include "shapes.h"

namespace {

struct Viewpoint {
    int sector;  // 0 = S1
    double x;
    double y;
    int angle;
};

// Every sector, the narrow corridors, the far room, and portals in view.
const Viewpoint VIEWPOINTS[] = {
    {0, 0.0, 0.0, 0},        // the start: W1 ahead
    {0, 3.0, 0.0, 6144},     // across the start room into the hall
    {1, -7.25, -6.0, 0},     // up the hall into the first corridor
    {2, -7.5, 11.0, 0},      // up the first corridor into the second
    {3, -5.0, 20.0, 2048},   // along the second corridor into the third
    {4, 9.5, 20.0, 4096},    // down the third corridor into the far room
    {5, 5.0, -25.0, 0},      // from the far room back into the corridors
    {5, 5.0, -25.0, 4096},   // the far room's far wall
    {5, 5.0, -40.0, 2048},
};
const int VIEWPOINT_COUNT = static_cast<int>(sizeof VIEWPOINTS / sizeof VIEWPOINTS[0]);

Level six_rooms;      // the built-in level
BITMAP *page;         // the displayed page, when there is a display
BITMAP *back_buffer;  // the program's back buffer, when there is a display
bool have_display;
PALETTE texture_palette;

// Opens the display at w x h as the program does with no display option,
// unless it is open at that size already, with a page, the view's tables
// and the back buffer for the size.
bool display_at(int w, int h)
{
    back_buffer = nullptr;
    if (page == nullptr || SCREEN_W != w || SCREEN_H != h) {
        if (page != nullptr) {
            destroy_bitmap(page);
            page = nullptr;
        }
        set_color_depth(8);
        if (set_gfx_mode(GFX_AUTODETECT, w, h, 0, 0) != 0 &&
            set_gfx_mode(GFX_AUTODETECT_WINDOWED, w, h, 0, 0) != 0) {
            return false;
        }
        set_palette(texture_palette);
        page = create_video_bitmap(SCREEN_W, SCREEN_H);
        if (page == nullptr) {
            return false;
        }
        show_video_bitmap(page);
    }
    // The core benchmarks leave tables of their own sizes.
    if (!set_view_size(SCREEN_W, SCREEN_H)) {
        return false;
    }
    back_buffer = view_buffer.view;
    return true;
}

// A viewer at (x, y) in `sector`, heading `angle`.
Viewer at(const Sector *sector, int angle, fixed x, fixed y)
{
    return Viewer{const_cast<Sector *>(sector), x, y, angle, EYE_HEIGHT, 0};
}

void draw_walls(BITMAP *target, const Sector *sector, int angle, fixed x, fixed y)
{
    const Viewer v = at(sector, angle, x, y);
    draw_walls(target, &v);
}

void draw_viewpoint(BITMAP *target, const Viewpoint &v)
{
    const Viewer level = {};
    fill_background(target, &level);
    draw_walls(target, &six_rooms.sectors[v.sector], v.angle, fx::ftofix(v.x), fx::ftofix(v.y));
}

void present()
{
    vsync();
    blit(back_buffer, page, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
}

// The frame core over a round of `count` viewpoints drawn by `draw`, with
// the sectors entered a frame.
template <typename Viewpoint_, typename Draw>
void measure_core(benchmark::State &state, const Viewpoint_ *viewpoints, int count, Draw draw)
{
    ViewBuffer buffer = {nullptr, nullptr};
    if (!set_view_size(800, 600) || !make_view_buffer(&buffer, 800, 600)) {
        state.SkipWithError("out of memory");
        return;
    }
    BITMAP *target = buffer.view;
    int i = 0;
    int64_t sectors = 0;
    for (auto _ : state) {
        draw(target, viewpoints[i]);
        benchmark::DoNotOptimize(target->line[300][400]);
        benchmark::DoNotOptimize(main_columns.columns[400].piece.height);
        sectors += main_frame.sectors_drawn;
        i = (i + 1) % count;
    }
    state.counters["sectors"] = benchmark::Counter(static_cast<double>(sectors), benchmark::Counter::kAvgIterations);
    free_view_buffer(&buffer);
    free_view();
}

// What draw_walls does but for the drawing: the traversal and the
// casting, from a point inside the sector.  Each column's window is cut to
// its top row, so that a piece cast draws one pixel at most.
void cast_view(BITMAP *target, const Sector *sector, int angle, fixed x, fixed y)
{
    const Viewer v = at(sector, angle, x, y);
    begin_frame(&main_frame, &main_view, &main_columns, target, 0, main_view.width - 1, &v, frame_shading);
    for (int c = 0; c < main_view.width; c++) {
        main_columns.columns[c].bottom = 1;
    }
    render_sector(&main_frame, sector, &v, 0, main_view.width - 1);
    mark_wide_gaps(&main_frame);
    mend_wide_gaps(&main_frame, sector, &v);
}

void cast_viewpoint(BITMAP *target, const Viewpoint &v)
{
    cast_view(target, &six_rooms.sectors[v.sector], v.angle, fx::ftofix(v.x), fx::ftofix(v.y));
}

void BM_Core(benchmark::State &state)
{
    measure_core(state, VIEWPOINTS, VIEWPOINT_COUNT, draw_viewpoint);
}
BENCHMARK(BM_Core)->Name("core");

void BM_Cast(benchmark::State &state)
{
    measure_core(state, VIEWPOINTS, VIEWPOINT_COUNT, cast_viewpoint);
}
BENCHMARK(BM_Cast)->Name("cast");

// ---------------------------------------------------------------------------
// The level of heights and light.
// ---------------------------------------------------------------------------

const char *const HEIGHTS_FILE = LEVEL_DIR "/heights.toml";
Level heights;

// A palette of greys: what the light table holds does not change the cost.
void grey_palette(PALETTE greys)
{
    for (int c = 0; c < 256; c++) {
        const unsigned char g = static_cast<unsigned char>(c / 4);
        greys[c] = RGB{g, g, g, 0};
    }
}

// Eight headings from the middle of each sector of levels/heights.toml.
std::vector<Viewer> heights_views()
{
    std::vector<Viewer> views;
    for (int s = 0; s < heights.sector_count; s++) {
        Sector *sector = &heights.sectors[s];
        int64_t x = 0;
        int64_t y = 0;
        for (int i = 0; i < sector->count; i++) {
            x += sector->walls[i].x;
            y += sector->walls[i].y;
        }
        for (int h = 0; h < 8; h++) {
            views.push_back({sector, static_cast<fixed>(x / sector->count), static_cast<fixed>(y / sector->count),
                             h * ANGLE_STEPS / 8 + 100, sector->floor + EYE_HEIGHT, 0});
        }
    }
    return views;
}

void BM_HeightsCore(benchmark::State &state)
{
    if (heights.sectors == nullptr) {
        state.SkipWithError("levels/heights.toml did not load");
        return;
    }
    PALETTE greys;
    grey_palette(greys);
    shade_level(&heights, greys);
    const std::vector<Viewer> views = heights_views();
    measure_core(state, views.data(), static_cast<int>(views.size()), [](BITMAP *target, const Viewer &v) {
        fill_background(target, &v);
        draw_walls(target, &v);
    });
    shade_level(&six_rooms, greys);
}
BENCHMARK(BM_HeightsCore)->Name("heights/core");

// The light table of the generated textures' palette, made as it is when a
// level of light starts or is read again.
void BM_LightTable(benchmark::State &state)
{
    PALETTE palette;
    BITMAP *b = load_pcx("brickd.pcx", palette);
    if (b == nullptr) {
        state.SkipWithError("no brickd.pcx in the working folder");
        return;
    }
    destroy_bitmap(b);
    static Shading shading;
    for (auto _ : state) {
        make_light_table(&shading, &palette[0].r, static_cast<int>(sizeof palette[0]));
        benchmark::DoNotOptimize(shading.light[0][0]);
    }
}
BENCHMARK(BM_LightTable)->Name("light/table")->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// The large level.
// ---------------------------------------------------------------------------

const char *const GRID_FILE = LEVEL_DIR "/grid.toml";
const int GRID_COLUMNS = 32;
const int GRID_SPACING = 12;

Level grid;

// A room of the grid by its column and row, and a point in it.
struct GridViewpoint {
    int i;
    int j;
    double dx;  // from the room's middle
    double dy;
    int angle;
};

const GridViewpoint GRID_VIEWPOINTS[] = {
    {16, 16, 0.0, 0.0, 2048},   // the start: down the row, through 31 rooms and corridors
    {16, 16, 0.0, 0.0, 1024},   // across the room's corner
    {3, 5, 0.0, -2.0, 0},       // up a column
    {20, 9, 2.0, 2.0, 300},     // nearly up a column, off the middle
    {0, 0, 1.0, 1.0, 1024},     // from a corner of the grid, diagonally in
    {31, 31, -1.0, 0.0, 5120},  // from the far corner, diagonally in
    {10, 25, 0.0, 0.0, 6144},   // down a row the other way
    {25, 12, 2.5, -2.5, 3500},  // a room's walls, hardly a portal
};

const int GRID_VIEWPOINT_COUNT = static_cast<int>(sizeof GRID_VIEWPOINTS / sizeof GRID_VIEWPOINTS[0]);

const Sector *grid_sector(const GridViewpoint &v)
{
    return &grid.sectors[v.j * GRID_COLUMNS + v.i];
}

fixed grid_x(const GridViewpoint &v)
{
    return fx::ftofix(GRID_SPACING * (v.i - GRID_COLUMNS / 2) + v.dx);
}

fixed grid_y(const GridViewpoint &v)
{
    return fx::ftofix(GRID_SPACING * (v.j - GRID_COLUMNS / 2) + v.dy);
}

void draw_grid_viewpoint(BITMAP *target, const GridViewpoint &v)
{
    fill_background(target, &viewer);
    draw_walls(target, grid_sector(v), v.angle, grid_x(v), grid_y(v));
}

void cast_grid_viewpoint(BITMAP *target, const GridViewpoint &v)
{
    cast_view(target, grid_sector(v), v.angle, grid_x(v), grid_y(v));
}

void BM_GridCore(benchmark::State &state)
{
    if (grid.sectors == nullptr) {
        state.SkipWithError("levels/grid.toml did not load");
        return;
    }
    measure_core(state, GRID_VIEWPOINTS, GRID_VIEWPOINT_COUNT, draw_grid_viewpoint);
}
BENCHMARK(BM_GridCore)->Name("grid/core");

void BM_GridCast(benchmark::State &state)
{
    if (grid.sectors == nullptr) {
        state.SkipWithError("levels/grid.toml did not load");
        return;
    }
    measure_core(state, GRID_VIEWPOINTS, GRID_VIEWPOINT_COUNT, cast_grid_viewpoint);
}
BENCHMARK(BM_GridCast)->Name("grid/cast");

// The map over the view as the program draws it, centred on each
// viewpoint, at a zoom step: the opening one (-1) or the one given.
void BM_GridMap(benchmark::State &state)
{
    if (grid.sectors == nullptr) {
        state.SkipWithError("levels/grid.toml did not load");
        return;
    }
    start_level(&grid, time(nullptr));
    pick_map_colours(texture_palette);
    map_mode = MAP_OVER_VIEW;
    if (state.range(0) >= 0) {
        map_zoom = static_cast<int>(state.range(0));
    }
    measure_core(state, GRID_VIEWPOINTS, GRID_VIEWPOINT_COUNT, [](BITMAP *target, const GridViewpoint &v) {
        draw_grid_viewpoint(target, v);
        viewer.x = grid_x(v);
        viewer.y = grid_y(v);
        viewer.angle = v.angle;
        draw_frame_map(target);
    });
    start_level(&six_rooms, time(nullptr));
}
BENCHMARK(BM_GridMap)->Name("grid/map")->ArgName("zoom")->Arg(-1)->Arg(0);

void BM_GridLoad(benchmark::State &state)
{
    Level level;
    char error[512];
    for (auto _ : state) {
        if (!load_level(GRID_FILE, texture_slots, &level, error, sizeof error)) {
            state.SkipWithError(error);
            return;
        }
        benchmark::DoNotOptimize(level.walls);
        free_level(&level);
    }
}
BENCHMARK(BM_GridLoad)->Name("grid/load")->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Round rooms, and a level of them.
// ---------------------------------------------------------------------------

const int ROOM_WALLS[] = {4, 16, 64, 256};
const int ROOM_KINDS = static_cast<int>(sizeof ROOM_WALLS / sizeof ROOM_WALLS[0]);
const double ROOM_APOTHEM = 8.0;  // from the middle to every wall's line
const int CHAIN_ROOMS = 256;

// A regular polygon of n walls (n a multiple of 4) about the origin, every
// wall's line ROOM_APOTHEM from it, so that rooms of any number of walls
// show walls as far off and cost as much to draw; the first wall runs up
// the east side.  The corners are mirrored exactly about both axes, so
// that the east wall of one room and the west wall of the next, 2 * east
// apart, share their ends.
struct Polygon {
    std::vector<Vertex> corners;
    fixed east;  // x of the east wall from the middle
};

Polygon make_polygon(int n)
{
    Polygon p;
    p.corners.assign(static_cast<size_t>(n), Vertex{0, 0});
    const double pi = 3.14159265358979323846;
    for (int k = 0; k < n / 4; k++) {
        const double a = (k + 0.5) * 2 * pi / n;
        const double radius = ROOM_APOTHEM / std::cos(pi / n);
        const fixed x = fx::ftofix(radius * std::cos(a));
        const fixed y = fx::ftofix(radius * std::sin(a));
        p.corners[static_cast<size_t>(k)] = {x, y};
        p.corners[static_cast<size_t>(n / 2 - 1 - k)] = {-x, y};
        p.corners[static_cast<size_t>(n / 2 + k)] = {-x, -y};
        p.corners[static_cast<size_t>(n - 1 - k)] = {x, -y};
    }
    p.east = p.corners[0].x;
    return p;
}

// Rooms in a row along +x, each joined to the next through its east wall;
// a single room has no portals.  Walls keep their addresses for the run.
struct Rooms {
    std::vector<Sector> sectors;
    std::vector<Wall> walls;
    fixed east;
};

void make_rooms(Rooms *r, int walls, int count)
{
    const Polygon p = make_polygon(walls);
    r->east = p.east;
    r->sectors.assign(static_cast<size_t>(count), Sector{});
    r->walls.assign(static_cast<size_t>(walls) * static_cast<size_t>(count), Wall{});
    for (int i = 0; i < count; i++) {
        Sector *s = &r->sectors[static_cast<size_t>(i)];
        s->walls = &r->walls[static_cast<size_t>(i) * static_cast<size_t>(walls)];
        s->count = walls;
        const fixed cx = 2 * p.east * i;
        for (int k = 0; k < walls; k++) {
            const Vertex a = p.corners[static_cast<size_t>((k + walls - 1) % walls)];
            const Vertex b = p.corners[static_cast<size_t>(k)];
            const Vertex from{cx + a.x, a.y};
            const Vertex to{cx + b.x, b.y};
            // Wall 0 runs from the corner below the east axis to the one
            // above it: the east wall; the west wall is walls / 2.
            Sector *neighbour = nullptr;
            if (k == 0 && i + 1 < count) {
                neighbour = s + 1;
            } else if (k == walls / 2 && i > 0) {
                neighbour = s - 1;
            }
            make_wall(&s->walls[k], &texture_slots[1], &from, &to, neighbour);
        }
        sort_walls(s);
    }
}

Rooms rooms[ROOM_KINDS];
Rooms chain;

// A point in a room, as fractions of the apothem from its middle.
struct RoomViewpoint {
    double dx;
    double dy;
    int angle;
};

// Inside the inscribed circle, so in every room: the middle, off it, and
// near a wall looking at it.
const RoomViewpoint ROOM_VIEWPOINTS[] = {
    {0.0, 0.0, 0},     {0.0, 0.0, 1000}, {0.3, -0.2, 3000}, {-0.4, 0.1, 5500},
    {0.5, 0.5, 1024},  {0.0, -0.6, 4096}, {-0.2, 0.4, 7000}, {0.6, 0.0, 6144},
};
const int ROOM_VIEWPOINT_COUNT = static_cast<int>(sizeof ROOM_VIEWPOINTS / sizeof ROOM_VIEWPOINTS[0]);

// Along the chain from its first room, down its axis: at heading 2050
// column 400's ray stands square to the portals as the angle test sees
// them (their whole-step angle is a step off their true one, and the
// column's a step short of a quarter turn), so it passes portal after
// portal until, a step off the axis, it meets a wall 26 rooms on; off the
// axis and turned; and down it from room 100.
struct ChainViewpoint {
    int room;
    double dx;
    double dy;
    int angle;
};

const ChainViewpoint CHAIN_VIEWPOINTS[] = {
    {0, 0.0, 0.0, 2050}, {0, -3.0, 0.5, 2040}, {0, 2.0, -1.0, 2060}, {100, 0.0, 0.0, 2050},
};
const int CHAIN_VIEWPOINT_COUNT = static_cast<int>(sizeof CHAIN_VIEWPOINTS / sizeof CHAIN_VIEWPOINTS[0]);

// The room measured by the running benchmark.
const Rooms *room_now;

fixed room_x(const RoomViewpoint &v)
{
    return fx::ftofix(v.dx * ROOM_APOTHEM);
}

fixed room_y(const RoomViewpoint &v)
{
    return fx::ftofix(v.dy * ROOM_APOTHEM);
}

void draw_room_viewpoint(BITMAP *target, const RoomViewpoint &v)
{
    fill_background(target, &viewer);
    draw_walls(target, &room_now->sectors[0], v.angle, room_x(v), room_y(v));
}

void cast_room_viewpoint(BITMAP *target, const RoomViewpoint &v)
{
    cast_view(target, &room_now->sectors[0], v.angle, room_x(v), room_y(v));
}

fixed chain_x(const ChainViewpoint &v)
{
    return 2 * chain.east * v.room + fx::ftofix(v.dx);
}

void draw_chain_viewpoint(BITMAP *target, const ChainViewpoint &v)
{
    fill_background(target, &viewer);
    draw_walls(target, &chain.sectors[static_cast<size_t>(v.room)], v.angle, chain_x(v), fx::ftofix(v.dy));
}

void cast_chain_viewpoint(BITMAP *target, const ChainViewpoint &v)
{
    cast_view(target, &chain.sectors[static_cast<size_t>(v.room)], v.angle, chain_x(v), fx::ftofix(v.dy));
}

void room_args(benchmark::internal::Benchmark *b)
{
    b->ArgName("walls");
    for (int n : ROOM_WALLS) {
        b->Arg(n);
    }
}

const Rooms *room_of(int walls)
{
    for (int k = 0; k < ROOM_KINDS; k++) {
        if (ROOM_WALLS[k] == walls) {
            return &rooms[k];
        }
    }
    return nullptr;
}

void BM_RoomCore(benchmark::State &state)
{
    room_now = room_of(static_cast<int>(state.range(0)));
    measure_core(state, ROOM_VIEWPOINTS, ROOM_VIEWPOINT_COUNT, draw_room_viewpoint);
}
BENCHMARK(BM_RoomCore)->Name("room/core")->Apply(room_args);

void BM_RoomCast(benchmark::State &state)
{
    room_now = room_of(static_cast<int>(state.range(0)));
    measure_core(state, ROOM_VIEWPOINTS, ROOM_VIEWPOINT_COUNT, cast_room_viewpoint);
}
BENCHMARK(BM_RoomCast)->Name("room/cast")->Apply(room_args);

void BM_ChainCore(benchmark::State &state)
{
    measure_core(state, CHAIN_VIEWPOINTS, CHAIN_VIEWPOINT_COUNT, draw_chain_viewpoint);
}
BENCHMARK(BM_ChainCore)->Name("chain/core");

void BM_ChainCast(benchmark::State &state)
{
    measure_core(state, CHAIN_VIEWPOINTS, CHAIN_VIEWPOINT_COUNT, cast_chain_viewpoint);
}
BENCHMARK(BM_ChainCast)->Name("chain/cast");

// True when (x, y) lies inside the sector or on its lines, as the renderer
// reckons sides; else prints which viewpoint does not.
bool inside(const char *what, int number, const Sector *s, fixed x, fixed y)
{
    for (int i = 0; i < s->count; i++) {
        if (wall_side(&s->walls[i], x, y) > 0) {
            std::fprintf(stderr, "frame_bench: %s viewpoint %d, (%g, %g), lies outside its sector\n", what,
                         number, x / 65536.0, y / 65536.0);
            return false;
        }
    }
    return true;
}

bool viewpoints_inside()
{
    bool ok = true;
    for (int i = 0; i < VIEWPOINT_COUNT; i++) {
        const Viewpoint &v = VIEWPOINTS[i];
        ok = inside("built-in level", i, &six_rooms.sectors[v.sector], fx::ftofix(v.x), fx::ftofix(v.y)) && ok;
    }
    for (int i = 0; grid.sectors != nullptr && i < GRID_VIEWPOINT_COUNT; i++) {
        const GridViewpoint &v = GRID_VIEWPOINTS[i];
        ok = inside("grid", i, grid_sector(v), grid_x(v), grid_y(v)) && ok;
    }
    for (const Rooms &r : rooms) {
        for (int i = 0; i < ROOM_VIEWPOINT_COUNT; i++) {
            const RoomViewpoint &v = ROOM_VIEWPOINTS[i];
            ok = inside("room", i, &r.sectors[0], room_x(v), room_y(v)) && ok;
        }
    }
    for (int i = 0; i < CHAIN_VIEWPOINT_COUNT; i++) {
        const ChainViewpoint &v = CHAIN_VIEWPOINTS[i];
        ok = inside("chain", i, &chain.sectors[static_cast<size_t>(v.room)], chain_x(v), fx::ftofix(v.dy)) && ok;
    }
    return ok;
}

void BM_Floor(benchmark::State &state)
{
    if (!have_display || !display_at(800, 600)) {
        state.SkipWithError("no display");
        return;
    }
    for (auto _ : state) {
        fill_background(back_buffer, &viewer);
        present();
    }
}
BENCHMARK(BM_Floor)->Name("floor");

// The program's whole frame over the viewpoints, into the display as it is.
void whole_frames(benchmark::State &state)
{
    char keys[INPUT_CODES] = {};
    char went_down[INPUT_CODES] = {};
    int i = 0;
    for (auto _ : state) {
        const Viewpoint &v = VIEWPOINTS[i];
        viewer.sector = &six_rooms.sectors[v.sector];
        viewer.x = fx::ftofix(v.x);
        viewer.y = fx::ftofix(v.y);
        viewer.angle = v.angle;
        Command cmd;
        command_of_keys(keys, &cmd);
        run_frame(back_buffer, &cmd, went_down, time(nullptr), get_refresh_rate());
        present();
        i = (i + 1) % VIEWPOINT_COUNT;
    }
}

void BM_Whole(benchmark::State &state)
{
    if (!have_display || !display_at(800, 600)) {
        state.SkipWithError("no display");
        return;
    }
    whole_frames(state);
}
BENCHMARK(BM_Whole)->Name("whole");

// The sizes of the table, core and whole frame side by side, from the
// smallest view to a 4K screen.
static const std::pair<int, int> TABLE_SIZES[] = {{320, 200},  {640, 480},   {800, 600},
                                                  {1024, 768}, {1920, 1080}, {3840, 2160}};

void size_args(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"w", "h"});
    for (const auto &size : TABLE_SIZES) {
        b->Args({size.first, size.second});
    }
}

// The view's tables and a back buffer of their own for the size the
// benchmark's arguments give, as set_view_size makes them; false, with the
// benchmark skipped, when memory runs out.
bool view_of_arguments(benchmark::State &state, ViewBuffer *buffer, int *w, int *h)
{
    *w = static_cast<int>(state.range(0));
    *h = static_cast<int>(state.range(1));
    *buffer = ViewBuffer{nullptr, nullptr};
    if (!set_view_size(*w, *h) || !make_view_buffer(buffer, *w, *h)) {
        state.SkipWithError("out of memory");
        return false;
    }
    return true;
}

// The core into a back buffer of its own, as set_view_size makes it.
void BM_SizeCore(benchmark::State &state)
{
    int w;
    int h;
    ViewBuffer buffer;
    if (!view_of_arguments(state, &buffer, &w, &h)) {
        return;
    }
    int i = 0;
    for (auto _ : state) {
        draw_viewpoint(buffer.view, VIEWPOINTS[i]);
        benchmark::DoNotOptimize(buffer.view->line[h / 2][w / 2]);
        i = (i + 1) % VIEWPOINT_COUNT;
    }
    free_view_buffer(&buffer);
    free_view();
}
BENCHMARK(BM_SizeCore)->Name("size/core")->Apply(size_args);

void BM_SizeWhole(benchmark::State &state)
{
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    if (!have_display) {
        state.SkipWithError("no display");
        return;
    }
    if (!display_at(w, h)) {
        state.SkipWithError("the display cannot give the size");
        return;
    }
    whole_frames(state);
}
BENCHMARK(BM_SizeWhole)->Name("size/whole")->Apply(size_args);

// The core on the level of heights at a size, its floors and ceilings in
// their colours or every one textured, from the middle of each sector at
// eight headings.
void BM_Flats(benchmark::State &state)
{
    if (heights.sectors == nullptr) {
        state.SkipWithError("levels/heights.toml did not load");
        return;
    }
    int w;
    int h;
    ViewBuffer buffer;
    if (!view_of_arguments(state, &buffer, &w, &h)) {
        return;
    }
    const bool textured = state.range(2) != 0;
    for (int s = 0; s < heights.sector_count; s++) {
        heights.sectors[s].floor_texture = textured ? &texture_slots[s % heights.texture_count] : nullptr;
        heights.sectors[s].ceiling_texture = textured ? &texture_slots[(s + 1) % heights.texture_count] : nullptr;
    }
    PALETTE greys;
    grey_palette(greys);
    shade_level(&heights, greys);
    const std::vector<Viewer> views = heights_views();
    size_t i = 0;
    for (auto _ : state) {
        render_view(buffer.view, &views[i]);
        benchmark::DoNotOptimize(buffer.view->line[h / 2][w / 2]);
        i = (i + 1) % views.size();
    }
    for (int s = 0; s < heights.sector_count; s++) {
        heights.sectors[s].floor_texture = nullptr;
        heights.sectors[s].ceiling_texture = nullptr;
    }
    shade_level(&six_rooms, greys);
    free_view_buffer(&buffer);
    free_view();
}
BENCHMARK(BM_Flats)
    ->Name("flats")
    ->ArgNames({"w", "h", "textured"})
    ->Args({800, 600, 0})
    ->Args({800, 600, 1})
    ->Args({3840, 2160, 0})
    ->Args({3840, 2160, 1});

// The core's steps one by one at the sizes of the timed walks, each
// step's time a frame as a counter: the background, the traversal with
// its wall pieces, the marking and mending of wide gaps, the ceilings and
// floors, the filling.
void BM_Steps(benchmark::State &state)
{
    int w;
    int h;
    ViewBuffer buffer;
    if (!view_of_arguments(state, &buffer, &w, &h)) {
        return;
    }
    BITMAP *target = buffer.view;
    const char *const names[] = {"background", "traversal", "mark", "mend", "flats", "fill"};
    double spent[6] = {};
    int i = 0;
    for (auto _ : state) {
        const Viewpoint &p = VIEWPOINTS[i];
        const Viewer v = at(&six_rooms.sectors[p.sector], p.angle, fx::ftofix(p.x), fx::ftofix(p.y));
        const Viewer level = {};
        auto t = std::chrono::steady_clock::now();
        auto lap = [&t, &spent](int k) {
            const auto now = std::chrono::steady_clock::now();
            spent[k] += std::chrono::duration<double, std::micro>(now - t).count();
            t = now;
        };
        fill_background(target, &level);
        lap(0);
        const Sector *first = drawing_sector(&v);
        begin_frame(&main_frame, &main_view, &main_columns, target, 0, w - 1, &v, frame_shading);
        render_sector(&main_frame, first, &v, 0, w - 1);
        lap(1);
        mark_wide_gaps(&main_frame);
        lap(2);
        mend_wide_gaps(&main_frame, first, &v);
        lap(3);
        draw_flats(&main_frame);
        lap(4);
        fill_gaps(&main_frame);
        lap(5);
        benchmark::DoNotOptimize(target->line[h / 2][w / 2]);
        i = (i + 1) % VIEWPOINT_COUNT;
    }
    for (int k = 0; k < 6; k++) {
        state.counters[names[k]] = benchmark::Counter(spent[k], benchmark::Counter::kAvgIterations);
    }
    free_view_buffer(&buffer);
    free_view();
}
BENCHMARK(BM_Steps)->Name("steps")->ArgNames({"w", "h"})->Args({800, 600})->Args({1920, 1080})->Args({3840, 2160});

// A frame of the start view into a 32-bit bitmap of its size, through the
// pixels of the textures' palette.
void BM_ShowRows(benchmark::State &state)
{
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    ViewBuffer buffer = {nullptr, nullptr};
    BITMAP *image = create_bitmap_ex(32, w, h);
    if (image == nullptr || !set_view_size(w, h) || !make_view_buffer(&buffer, w, h)) {
        state.SkipWithError("out of memory");
        if (image != nullptr) {
            destroy_bitmap(image);
        }
        return;
    }
    draw_viewpoint(buffer.view, VIEWPOINTS[0]);
    static PixelTable pixels;
    make_pixel_table(texture_palette, &pixels);
    const PixelRows rows = rows_of(image);
    for (auto _ : state) {
        convert_rows(buffer.view, &rows, 0, h, &pixels);
        benchmark::DoNotOptimize(image->line[h / 2][w / 2]);
    }
    free_view_buffer(&buffer);
    free_view();
    destroy_bitmap(image);
}
BENCHMARK(BM_ShowRows)->Name("show/rows")->Apply(size_args)->Unit(benchmark::kMicrosecond);

// Rows exactly 1024 bytes apart: the column drawer's stores fall into a
// handful of cache sets.
void BM_Trap(benchmark::State &state)
{
    set_view_size(1024, 768);
    BITMAP *target = create_bitmap_ex(8, 1024, 768);
    int i = 0;
    for (auto _ : state) {
        draw_viewpoint(target, VIEWPOINTS[i]);
        benchmark::DoNotOptimize(target->line[384][512]);
        i = (i + 1) % VIEWPOINT_COUNT;
    }
    destroy_bitmap(target);
    free_view();
}
BENCHMARK(BM_Trap)->Name("trap");

// ---------------------------------------------------------------------------
// Movement.
// ---------------------------------------------------------------------------

// A walking step forward: one iteration of a movement case.
const Command WALK_FORWARD = {0, 1, {{STEP_FORWARD, WALK_SHIFT}}, LOOK_KEEP, 0};

// A case of movement: a level (the built-in one where the text is empty),
// a start in one of its sectors (from 1) and a heading, and the frames
// walked forward from there before the measure, so that a step into
// something starts where the viewer is held.
struct MoveCase {
    const char *name;
    std::string text;
    int sector;
    double x;
    double y;
    int angle;
    int frames_before;
};

// In the round room, in the wedge opposite the raised one, facing the
// middle.
const double HUB_X = 2.5 * std::cos(64.5 * 2 * shapes::PI / 128);
const double HUB_Y = 2.5 * std::sin(64.5 * 2 * shapes::PI / 128);

const MoveCase MOVE_CASES[] = {
    {"open", "", 1, 0.0, 0.0, 0, 0},          // the start of the built-in level, nothing near
    {"wall", "", 1, 3.5, -2.0, 1024, 8},      // sliding along W6, slanting into it
    {"corner", "", 1, 3.5, 3.5, 1024, 8},     // into the right-angled corner V1
    {"acute", "", 2, -7.5, -7.0, 4096, 40},   // into the acute corner V9 of S2
    {"doorway", shapes::doorway_text(fx::ftofix(0.5999)), 1, 2.0, 3.0, 0, 16},  // too narrow to pass
    {"wedges", shapes::round_room_text(128, 6), 65, HUB_X, HUB_Y, shapes::heading_toward(HUB_X, HUB_Y, 0, 0), 30},
};

// One walking step from where the case holds the viewer, and the passes
// it makes.
void BM_Move(benchmark::State &state, const MoveCase *c)
{
    Level level = {};
    const Level *in = &six_rooms;
    if (!c->text.empty()) {
        char error[512];
        if (!load_level_text(c->name, c->text.data(), c->text.size(), texture_slots, &level, error, sizeof error)) {
            state.SkipWithError(error);
            return;
        }
        in = &level;
    }
    Viewer held = at(&in->sectors[c->sector - 1], c->angle, fx::ftofix(c->x), fx::ftofix(c->y));
    for (int f = 0; f < c->frames_before; f++) {
        apply_command(&held, &WALK_FORWARD);
    }
    int64_t passes = 0;
    for (auto _ : state) {
        Viewer v = held;
        passes += apply_command(&v, &WALK_FORWARD);
        benchmark::DoNotOptimize(v.x);
    }
    state.counters["passes"] = benchmark::Counter(static_cast<double>(passes), benchmark::Counter::kAvgIterations);
    free_level(&level);
}

// Keeps each benchmark's time per iteration for the ratios.
class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        // With repetitions, the median stands for the benchmark.
        for (const Run &r : runs) {
            if (r.error_occurred) {
                continue;
            }
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") {
                continue;
            }
            std::string name = r.benchmark_name();
            const size_t median = name.rfind("_median");
            if (median != std::string::npos) {
                name.erase(median);
            }
            set_time(name, r.GetAdjustedRealTime() * time_unit_ns(r.time_unit));
            for (const char *counter : {"sectors", "passes"}) {
                const auto counted = r.counters.find(counter);
                if (counted != r.counters.end()) {
                    set_count(name + " " + counter, counted->second.value);
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void set_time(const std::string &name, double ns)
    {
        for (auto &t : times) {
            if (t.first == name) {
                t.second = ns;
                return;
            }
        }
        times.emplace_back(name, ns);
    }

    static double time_unit_ns(benchmark::TimeUnit unit)
    {
        switch (unit) {
        case benchmark::kMillisecond:
            return 1e6;
        case benchmark::kMicrosecond:
            return 1e3;
        default:
            return 1;
        }
    }

    // A count per iteration by the benchmark's name and the counter's.
    void set_count(const std::string &name_and_counter, double n)
    {
        for (auto &t : counts) {
            if (t.first == name_and_counter) {
                t.second = n;
                return;
            }
        }
        counts.emplace_back(name_and_counter, n);
    }

    // Sectors entered per frame, or passes per step; 0 when not counted.
    double count_of(const std::string &name, const char *counter) const
    {
        for (const auto &t : counts) {
            if (t.first == name + " " + counter) {
                return t.second;
            }
        }
        return 0;
    }

    // Nanoseconds per iteration, or 0 when the benchmark did not run.
    double time_of(const std::string &name) const
    {
        for (const auto &t : times) {
            if (t.first == name) {
                return t.second;
            }
        }
        return 0;
    }

    std::vector<std::pair<std::string, double>> times;
    std::vector<std::pair<std::string, double>> counts;
};

bool open_bench_display()
{
    if (install_keyboard() != 0) {
        return false;
    }
    BITMAP *b = load_pcx("brickd.pcx", texture_palette);
    if (b != nullptr) {
        destroy_bitmap(b);
    }
    return display_at(800, 600);
}

}  // namespace

int main(int argc, char **argv)
{
    if (allegro_init() != 0 && install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        std::fprintf(stderr, "frame_bench: cannot initialise the graphics library\n");
        return 1;
    }
    have_display = open_bench_display();
    if (!have_display) {
        std::printf("No display: the floor and the whole frame are not measured.\n");
    }
    // Three textures of the right size, in turn in the slots; what they
    // show does not change the cost.
    BITMAP *textures[3];
    for (BITMAP *&t : textures) {
        t = create_bitmap_ex(8, 64, 64);
        for (int y = 0; y < 64; y++) {
            for (int x = 0; x < 64; x++) {
                t->line[y][x] = static_cast<unsigned char>(64 + (x ^ y) % 48);
            }
        }
    }
    for (int t = 0; t < LEVEL_MAX_TEXTURES; t++) {
        texture_slots[t] = textures[t % 3];
    }
    char error[512];
    if (!load_builtin_level(texture_slots, &six_rooms, error, sizeof error)) {
        std::fprintf(stderr, "frame_bench: %s\n", error);
        return 1;
    }
    start_level(&six_rooms, time(nullptr));
    if (!load_level(GRID_FILE, texture_slots, &grid, error, sizeof error)) {
        std::printf("%s\n", error);
    }
    if (!load_level(HEIGHTS_FILE, texture_slots, &heights, error, sizeof error)) {
        std::printf("%s\n", error);
    }
    for (int k = 0; k < ROOM_KINDS; k++) {
        make_rooms(&rooms[k], ROOM_WALLS[k], 1);
    }
    make_rooms(&chain, 256, CHAIN_ROOMS);
    if (!viewpoints_inside()) {
        return 1;
    }

    for (const MoveCase &c : MOVE_CASES) {
        benchmark::RegisterBenchmark((std::string("move/") + c.name).c_str(), BM_Move, &c)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double floor = reporter.time_of("floor");
    const double whole = reporter.time_of("whole");
    const double core = reporter.time_of("core");
    if (floor > 0 && whole > 0 && core > 0) {
        std::printf("\nwhole frame / presentation floor: %.3f  (target at most 1.25)\n",
                    whole / floor);
        std::printf("core / presentation floor:        %.3f  (target at most 0.25)\n",
                    core / floor);
    }
    std::printf("\nthe core and the whole frame at each size (ns per pixel):\n");
    std::printf("  %-11s %10s %9s %10s %9s\n", "size", "core us", "ns/px", "whole us", "ns/px");
    for (const auto &size : TABLE_SIZES) {
        const std::string args = "/w:" + std::to_string(size.first) + "/h:" + std::to_string(size.second);
        const double pixels = static_cast<double>(size.first) * size.second;
        const double size_core = reporter.time_of("size/core" + args);
        const double size_whole = reporter.time_of("size/whole" + args);
        std::printf("  %4d x %-4d %10.1f %9.3f", size.first, size.second, size_core / 1000.0, size_core / pixels);
        if (size_whole > 0) {
            std::printf(" %10.1f %9.3f\n", size_whole / 1000.0, size_whole / pixels);
        } else {
            std::printf(" %10s %9s\n", "-", "-");
        }
    }
    const double grid_core = reporter.time_of("grid/core");
    for (const char *zoom : {"-1", "0"}) {
        const double with_map = reporter.time_of(std::string("grid/map/zoom:") + zoom);
        if (grid_core > 0 && with_map > 0) {
            std::printf("\nthe map over the view on the grid, zoom step %s: %.1f us, %.3f of grid/core%s\n",
                        zoom[0] == '-' ? "at opening" : zoom, (with_map - grid_core) / 1000.0,
                        (with_map - grid_core) / grid_core, zoom[0] == '-' ? "  (target under 0.25)" : "");
        }
    }
    const double heights_core = reporter.time_of("heights/core");
    const double heights_sectors = reporter.count_of("heights/core", "sectors");
    const double plain_sectors = reporter.count_of("core", "sectors");
    if (heights_core > 0 && core > 0 && heights_sectors > 0 && plain_sectors > 0) {
        std::printf("\nlevels/heights.toml against the built-in level: %.1f against %.1f us a frame, "
                    "%.2f against %.2f sectors entered;\n  a sector entered costs %.2f times as much  "
                    "(target at most 1.5)\n",
                    heights_core / 1000.0, core / 1000.0, heights_sectors, plain_sectors,
                    (heights_core / heights_sectors) / (core / plain_sectors));
    }
    const double flats_small = reporter.time_of("flats/w:800/h:600/textured:1");
    const double flats_large = reporter.time_of("flats/w:3840/h:2160/textured:1");
    const double plain_small = reporter.time_of("flats/w:800/h:600/textured:0");
    const double plain_large = reporter.time_of("flats/w:3840/h:2160/textured:0");
    if (flats_small > 0 && flats_large > 0 && plain_small > 0 && plain_large > 0) {
        std::printf("\ntextured floors and ceilings on levels/heights.toml against their colours: %.2f times at "
                    "800 x 600, %.2f at 3840 x 2160  (target at most 1.5);\n  a textured pixel at 3840 x 2160 "
                    "costs %.2f times one at 800 x 600  (target at most 1.25)\n",
                    flats_small / plain_small, flats_large / plain_large,
                    (flats_large / (3840.0 * 2160.0)) / (flats_small / (800.0 * 600.0)));
    }
    const double trap = reporter.time_of("trap");
    if (trap > 0) {
        std::printf("  1024 x 768, rows exactly 1024 bytes apart: %.1f us, %.3f ns per pixel\n", trap / 1000.0,
                    trap / (1024.0 * 768.0));
    }
    std::printf("\nthe core of each room and level, and the traversal and casting in it:\n");
    std::printf("  %-22s %9s %9s %9s %7s\n", "", "core us", "/ 4 walls", "cast us", "share");
    const double four = reporter.time_of("room/core/walls:4");
    const auto row = [&reporter, four](const std::string &label, const std::string &core_name,
                                       const std::string &cast_name, bool room) {
        const double c = reporter.time_of(core_name);
        const double k = reporter.time_of(cast_name);
        if (c <= 0) {
            return;
        }
        std::printf("  %-22s %9.1f", label.c_str(), c / 1000.0);
        if (room && four > 0) {
            std::printf(" %9.2f", c / four);
        } else {
            std::printf(" %9s", "");
        }
        if (k > 0) {
            std::printf(" %9.1f %6.0f%%\n", k / 1000.0, 100.0 * k / c);
        } else {
            std::printf(" %9s %7s\n", "-", "-");
        }
    };
    for (int n : ROOM_WALLS) {
        const std::string walls = "/walls:" + std::to_string(n);
        row("room of " + std::to_string(n) + " walls", "room/core" + walls, "room/cast" + walls, true);
    }
    row("256 rooms of 256 walls", "chain/core", "chain/cast", false);
    row("built-in level", "core", "cast", false);
    row("grid.toml", "grid/core", "grid/cast", false);
    std::printf("\na walking step forward from where each case holds the viewer:\n");
    std::printf("  %-10s %10s %7s\n", "", "us", "passes");
    for (const MoveCase &c : MOVE_CASES) {
        const std::string name = std::string("move/") + c.name;
        const double t = reporter.time_of(name);
        if (t > 0) {
            std::printf("  %-10s %10.3f %7.0f\n", c.name, t / 1000.0, reporter.count_of(name, "passes"));
        }
    }
    free_level(&grid);
    free_level(&heights);
    free_level(&six_rooms);
    return 0;
}
END_OF_MAIN()
