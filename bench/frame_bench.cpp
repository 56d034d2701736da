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
//   trap        the core at 1024 x 768 into rows exactly 1024 bytes apart,
//               the cache trap the padding keeps the program out of
//   grid/core   the core on levels/grid.toml, 3008 sectors, over viewpoints
//               down its rows and columns and across its rooms
//   grid/load   reading and checking levels/grid.toml, and freeing it
//   grid/map    the grid's core with the map drawn over the view, at the
//               map's opening zoom step and at step 0 (the whole level);
//               less grid/core, the map's own cost
//
// The cores count the sectors entered per frame.  After the run it prints
// the whole frame and the core as multiples of the presentation floor, the
// two levels' cores side by side, and the core and the whole frame at each
// size, with what they cost a pixel.

#include <benchmark/benchmark.h>

#include <allegro.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "app.h"
#include "level.h"
#include "render.h"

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
    {1, -6.5, -8.0, 0},      // up the hall into the first corridor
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

void draw_viewpoint(BITMAP *target, const Viewpoint &v)
{
    fill_background(target);
    draw_walls(target, &six_rooms.sectors[v.sector], v.angle, fx::ftofix(v.x), fx::ftofix(v.y));
}

void present()
{
    vsync();
    blit(back_buffer, page, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
}

// The frame core over a round of viewpoints drawn by `draw`, with the
// sectors entered a frame.
template <typename Viewpoints, typename Draw>
void measure_core(benchmark::State &state, const Viewpoints &viewpoints, Draw draw)
{
    ViewBuffer buffer = {nullptr, nullptr};
    if (!build_tables(800, 600) || !make_view_buffer(&buffer, 800, 600)) {
        state.SkipWithError("out of memory");
        return;
    }
    BITMAP *target = buffer.view;
    const int count = static_cast<int>(sizeof viewpoints / sizeof viewpoints[0]);
    int i = 0;
    int64_t sectors = 0;
    for (auto _ : state) {
        draw(target, viewpoints[i]);
        benchmark::DoNotOptimize(target->line[300][400]);
        sectors += sectors_drawn;
        i = (i + 1) % count;
    }
    state.counters["sectors"] = benchmark::Counter(static_cast<double>(sectors), benchmark::Counter::kAvgIterations);
    free_view_buffer(&buffer);
    free_tables();
}

void BM_Core(benchmark::State &state)
{
    measure_core(state, VIEWPOINTS, draw_viewpoint);
}
BENCHMARK(BM_Core)->Name("core");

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

void draw_grid_viewpoint(BITMAP *target, const GridViewpoint &v)
{
    const double x = GRID_SPACING * (v.i - GRID_COLUMNS / 2) + v.dx;
    const double y = GRID_SPACING * (v.j - GRID_COLUMNS / 2) + v.dy;
    fill_background(target);
    draw_walls(target, &grid.sectors[v.j * GRID_COLUMNS + v.i], v.angle, fx::ftofix(x), fx::ftofix(y));
}

void BM_GridCore(benchmark::State &state)
{
    if (grid.sectors == nullptr) {
        state.SkipWithError("levels/grid.toml did not load");
        return;
    }
    measure_core(state, GRID_VIEWPOINTS, draw_grid_viewpoint);
}
BENCHMARK(BM_GridCore)->Name("grid/core");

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
    measure_core(state, GRID_VIEWPOINTS, [](BITMAP *target, const GridViewpoint &v) {
        draw_grid_viewpoint(target, v);
        viewer_x = fx::ftofix(GRID_SPACING * (v.i - GRID_COLUMNS / 2) + v.dx);
        viewer_y = fx::ftofix(GRID_SPACING * (v.j - GRID_COLUMNS / 2) + v.dy);
        viewer_angle = v.angle;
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

void BM_Floor(benchmark::State &state)
{
    if (!have_display || !display_at(800, 600)) {
        state.SkipWithError("no display");
        return;
    }
    for (auto _ : state) {
        fill_background(back_buffer);
        present();
    }
}
BENCHMARK(BM_Floor)->Name("floor");

// The program's whole frame over the viewpoints, into the display as it is.
void whole_frames(benchmark::State &state)
{
    char keys[KEY_MAX] = {};
    char went_down[KEY_MAX] = {};
    int i = 0;
    for (auto _ : state) {
        const Viewpoint &v = VIEWPOINTS[i];
        viewer_sector = &six_rooms.sectors[v.sector];
        viewer_x = fx::ftofix(v.x);
        viewer_y = fx::ftofix(v.y);
        viewer_angle = v.angle;
        run_frame(back_buffer, keys, went_down, time(nullptr), get_refresh_rate());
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

// The sizes of the table, core and whole frame side by side.
void size_args(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"w", "h"});
    for (const auto &size : {std::pair<int, int>{640, 480}, {800, 600}, {1024, 768}, {1920, 1080}}) {
        b->Args({size.first, size.second});
    }
}

// The core into a back buffer of its own, as set_view_size makes it.
void BM_SizeCore(benchmark::State &state)
{
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    ViewBuffer buffer = {nullptr, nullptr};
    if (!build_tables(w, h) || !make_view_buffer(&buffer, w, h)) {
        state.SkipWithError("out of memory");
        return;
    }
    int i = 0;
    for (auto _ : state) {
        draw_viewpoint(buffer.view, VIEWPOINTS[i]);
        benchmark::DoNotOptimize(buffer.view->line[h / 2][w / 2]);
        i = (i + 1) % VIEWPOINT_COUNT;
    }
    free_view_buffer(&buffer);
    free_tables();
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

// Rows exactly 1024 bytes apart: the column drawer's stores fall into a
// handful of cache sets.
void BM_Trap(benchmark::State &state)
{
    build_tables(1024, 768);
    BITMAP *target = create_bitmap_ex(8, 1024, 768);
    int i = 0;
    for (auto _ : state) {
        draw_viewpoint(target, VIEWPOINTS[i]);
        benchmark::DoNotOptimize(target->line[384][512]);
        i = (i + 1) % VIEWPOINT_COUNT;
    }
    destroy_bitmap(target);
    free_tables();
}
BENCHMARK(BM_Trap)->Name("trap");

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
            const auto counted = r.counters.find("sectors");
            if (counted != r.counters.end()) {
                set_sectors(name, counted->second.value);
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

    void set_sectors(const std::string &name, double n)
    {
        for (auto &t : sectors) {
            if (t.first == name) {
                t.second = n;
                return;
            }
        }
        sectors.emplace_back(name, n);
    }

    // Sectors entered per frame, or 0 when not counted.
    double sectors_of(const std::string &name) const
    {
        for (const auto &t : sectors) {
            if (t.first == name) {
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
    std::vector<std::pair<std::string, double>> sectors;
};

bool open_display()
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
    have_display = open_display();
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
    for (const auto &size : {std::pair<int, int>{640, 480}, {800, 600}, {1024, 768}, {1920, 1080}}) {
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
    const double trap = reporter.time_of("trap");
    if (trap > 0) {
        std::printf("  1024 x 768, rows exactly 1024 bytes apart: %.1f us, %.3f ns per pixel\n", trap / 1000.0,
                    trap / (1024.0 * 768.0));
    }
    free_level(&grid);
    free_level(&six_rooms);
    return 0;
}
END_OF_MAIN()
