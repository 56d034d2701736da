// Each wall's columns narrowed to those its rays can meet: the frames are
// those of the old caster, which tested every open column against every
// wall (reference_cast.h), slot for slot and byte for byte, over the
// sweeps, walks and random walks of every shipped level and the built-in
// one, at several view sizes; single walls at the edges of the order the
// narrowing rests on give the same columns by both hit tests; and the
// tables keep that order.

#include <gtest/gtest.h>

#include <allegro.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "app.h"
#include "level.h"
#include "reference_cast.h"
#include "render.h"
#include "scene.h"
#include "soak.h"

namespace {

using soak::KeyStream;

// The random walks are shorter under the sanitizers, which slow every
// frame tenfold.
#ifdef PORTALWALK_SANITIZE
constexpr int SHORTEN = 10;
#else
constexpr int SHORTEN = 1;
#endif

// What a cast leaves behind: the columns closed this frame with the piece
// each shows, and the per-frame state.
struct Cast {
    std::vector<int> filled;  // column, then texture slot, height and texture column
    int sectors = 0;
    int left = 0;
    int right = 0;
};

// The renderer's frame, main_frame.
Cast cast_now()
{
    Cast k;
    for (int c = 0; c < main_view.width; c++) {
        if (closed_at(c)) {
            const WallPiece &s = piece_at(c);
            k.filled.insert(k.filled.end(), {c, static_cast<int>(s.texture - texture_slots), s.height, s.tex_column});
        }
    }
    k.sectors = main_frame.sectors_drawn;
    k.left = main_frame.open_left;
    k.right = main_frame.open_right;
    return k;
}

// The reference caster's.
Cast reference_now()
{
    Cast k;
    for (int c = 0; c < main_view.width; c++) {
        const reference::Slot &s = reference::state.slots[static_cast<size_t>(c)];
        if (s.filled) {
            k.filled.insert(k.filled.end(), {c, static_cast<int>(s.texture - texture_slots), s.height, s.tex_column});
        }
    }
    k.sectors = reference::state.sectors_drawn;
    k.left = reference::state.open_left;
    k.right = reference::state.open_right;
    return k;
}

// Opens both frames, the renderer's and the reference's.
void open_both()
{
    open_frame_for_casting();
    reference::begin_frame();
    reference::state.sectors_drawn = 1;
}

// Where two casts part, or empty when they do not.
std::string difference(const Cast &mine, const Cast &old)
{
    std::ostringstream m;
    const size_t n = std::min(mine.filled.size(), old.filled.size());
    for (size_t i = 0; i < n; i += 4) {
        if (!std::equal(mine.filled.begin() + static_cast<long>(i), mine.filled.begin() + static_cast<long>(i) + 4,
                        old.filled.begin() + static_cast<long>(i))) {
            m << "column " << std::min(mine.filled[i], old.filled[i]) << " differs";
            return m.str();
        }
    }
    if (mine.filled.size() != old.filled.size()) {
        m << mine.filled.size() / 4 << " columns filled, " << old.filled.size() / 4 << " by the old cast";
    } else if (mine.sectors != old.sectors) {
        m << "main_frame.sectors_drawn " << mine.sectors << ", " << old.sectors << " by the old cast";
    } else if (mine.left != old.left || mine.right != old.right) {
        m << "open " << mine.left << ".." << mine.right << ", " << old.left << ".." << old.right;
    }
    return m.str();
}

// A scene (scene.h) of 800 x 600 or the size a test opens, with a
// patterned texture in every slot and a second target for the old cast.
class SameCast : public Scene {
protected:
    void SetUp() override { open_sized(800, 600); }

    void open_sized(int width, int height)
    {
        SceneSetup setup;
        setup.width = width;
        setup.height = height;
        setup.texel = patterned_texel;
        setup.extra_target = true;
        if (!open(setup)) {
            return;
        }
        mine = view_buffer.view;
        old = target;
        builtin = start;
    }

    void TearDown() override
    {
        Scene::TearDown();
        std::printf("[ same     ] %ld frames, %ld of them drawn, %ld differ\n", frames, pictures, differing);
        EXPECT_EQ(differing, 0) << first_difference;
        EXPECT_GT(frames, 0);
    }

    void note(bool same, const char *what, const Sector *s, int angle, fixed x, fixed y, const std::string &why)
    {
        if (same) {
            return;
        }
        if (differing++ == 0) {
            std::ostringstream m;
            m << what << " from (" << x << ", " << y << ") heading " << angle << ", sector at " << s << ": "
              << why;
            first_difference = m.str();
        }
    }

    // One view both ways: the walls of a frame as the program casts them,
    // and the traversal alone from `sector` itself, as the walks also
    // count it.  The picture is drawn from the slots alone, by the same
    // draw_columns, so equal slots make equal pictures; drawing a picture
    // costs some ten casts, so the program's own render_view draws one in
    // every 16 frames, and those of the scripted walks, to be compared
    // byte for byte with the old cast's.
    void check(const Sector *sector, int angle, fixed x, fixed y, bool picture = false)
    {
        picture = picture || frames % 16 == 0;
        frames++;
        if (picture) {
            render_view(mine, sector, angle, x, y);
        } else {
            open_frame_for_casting();
            const Sector *first = reference::drawing_sector(sector, x, y);
            render_sector(first, angle, x, y, 0, main_view.width - 1);
            mend_wide_gaps(first, angle, x, y);
        }
        const Cast a = cast_now();
        reference::cast_view(sector, angle, x, y);
        const Cast b = reference_now();
        std::string why = difference(a, b);
        if (picture) {
            pictures++;
            fill_background(old, &viewer);
            reference::draw_columns(old);
            for (int row = 0; why.empty() && row < main_view.height; row++) {
                if (std::memcmp(mine->line[row], old->line[row], static_cast<size_t>(main_view.width)) != 0) {
                    why = "row " + std::to_string(row) + " of the picture differs";
                }
            }
        }
        note(why.empty(), "frame", sector, angle, x, y, why);

        open_both();
        render_sector(sector, angle, x, y, 0, main_view.width - 1);
        reference::render_sector(sector, angle, x, y, 0, main_view.width - 1);
        const std::string traversal = difference(cast_now(), reference_now());
        note(traversal.empty(), "traversal", sector, angle, x, y, traversal);
    }

    void check_viewer() { check(viewer.sector, viewer.angle, viewer.x, viewer.y); }

    // Random keys from where the viewer stands, every frame checked.
    void random_walk(unsigned seed, int count)
    {
        KeyStream keys(seed);
        for (int f = 0; f < count / SHORTEN; f++) {
            apply_keys(keys.next());
            check_viewer();
        }
    }

    void scripted_walk(const std::vector<soak::Hold> &script)
    {
        for (const soak::Hold &part : script) {
            for (int f = 0; f < part.frames; f++) {
                soak::press(part.held);
                check(viewer.sector, viewer.angle, viewer.x, viewer.y, true);
            }
        }
    }

    // Points over each sector's bounding box, those inside it or on its
    // lines, each seen at every `step` headings: spacing[n] apart in sector
    // n, or spacing[0] in all when only one is given.
    void sweep(const Sector *sectors, int count, const std::vector<double> &spacing, int step)
    {
        for (int n = 0; n < count; n++) {
            const Sector &s = sectors[n];
            fixed x0 = fx::FIX_MAX;
            fixed y0 = fx::FIX_MAX;
            fixed x1 = fx::FIX_MIN;
            fixed y1 = fx::FIX_MIN;
            for (int i = 0; i < s.count; i++) {
                x0 = std::min(x0, s.walls[i].x);
                y0 = std::min(y0, s.walls[i].y);
                x1 = std::max(x1, s.walls[i].x);
                y1 = std::max(y1, s.walls[i].y);
            }
            const double gap = spacing[spacing.size() > 1 ? static_cast<size_t>(n) : 0];
            for (double x = x0 / 65536.0; x <= x1 / 65536.0; x += gap) {
                for (double y = y0 / 65536.0; y <= y1 / 65536.0; y += gap) {
                    const fixed vx = fx::ftofix(x);
                    const fixed vy = fx::ftofix(y);
                    bool inside = true;
                    for (int i = 0; i < s.count; i++) {
                        inside = inside && wall_side(&s.walls[i], vx, vy) <= 0;
                    }
                    for (int heading = 0; inside && heading < ANGLE_STEPS; heading += step) {
                        check(&s, heading, vx, vy);
                    }
                }
            }
        }
    }

    BITMAP *mine = nullptr;  // the program's back buffer
    BITMAP *old = nullptr;
    Sector *builtin = nullptr;
    long frames = 0;
    long pictures = 0;
    long differing = 0;
    std::string first_difference;
};

// The built-in level: the sweep over every sector at the spacings and
// headings of the renderer's own sweep (every point inside, not only those
// clear of the walls), the walk to the far room, the random walks of the
// walk tests and of six-rooms.toml against it, and the hall views that
// once left runs of three.
TEST_F(SameCast, BuiltInLevelIsDrawnAsByTheOldCast)
{
    sweep(built_in_sectors(), built_in_level().sector_count, {0.75, 0.5, 0.25, 0.25, 0.25, 2.0}, 128 * SHORTEN);
    scripted_walk(soak::FAR_ROOM_WALK);
    for (unsigned seed : {1u, 2u, 3u}) {
        reset_run_state(builtin, 1000);
        random_walk(seed, 8000);
    }
    reset_run_state(builtin, 1000);
    random_walk(7, 1500);
    const struct {
        fixed x, y;
        int angle;
    } hall[] = {{-418120, 234815, 7289}, {-403046, 69009, 592}, {-387973, -96797, 555}, {-387973, -81723, 7326}};
    for (const auto &v : hall) {
        check(&built_in_sectors()[1], v.angle, v.x, v.y);
    }
}

// The shipped levels, each with the random walks its tests take (the
// soaks, and the clearance's longer walks), the walk round the ring, a
// sweep over the two rooms, the doorways and the ring (six-rooms.toml is
// the built-in level, swept above), and the grid's sweep down its rows and
// columns, where the exact cast mends most.
struct LevelCase {
    const char *file;
    std::vector<std::pair<unsigned, int>> walks;  // seed, frames
};

void PrintTo(const LevelCase &c, std::ostream *os)
{
    *os << c.file;
}

class SameCastLevel : public SameCast, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(SameCastLevel, IsDrawnAsByTheOldCast)
{
    load(GetParam().file);
    for (const auto &walk : GetParam().walks) {
        start_level(&level, 1000);
        random_walk(walk.first, walk.second);
    }
    if (std::strcmp(GetParam().file, "ring.toml") == 0) {
        start_level(&level, 1000);
        scripted_walk({{48, {KEY_UP}}, {64, {KEY_RIGHT}}, {96, {KEY_UP}}, {64, {KEY_RIGHT}}, {96, {KEY_UP}},
                       {64, {KEY_RIGHT}}, {96, {KEY_UP}}, {64, {KEY_RIGHT}}, {48, {KEY_UP}}});
        sweep(level.sectors, level.sector_count, {0.5}, 256 * SHORTEN);
    }
    if (std::strcmp(GetParam().file, "grid.toml") == 0) {
        const int columns = 32;
        const int spacing = 12;
        for (int i : {0, 13, 31}) {
            for (int j : {0, 16, 31}) {
                for (double dx : {-1.5, 0.0, 0.7}) {
                    for (double dy : {-0.6, 0.0, 1.3}) {
                        const fixed x = fx::ftofix(spacing * (i - columns / 2) + dx);
                        const fixed y = fx::ftofix(spacing * (j - columns / 2) + dy);
                        for (int axis : {0, 2048, 4096, 6144}) {
                            for (int turn = -256; turn <= 256; turn += 32 * SHORTEN) {
                                check(&level.sectors[j * columns + i], (axis + turn) & ANGLE_MASK, x, y);
                            }
                        }
                    }
                }
            }
        }
    }
    if (std::strcmp(GetParam().file, "two-rooms.toml") == 0 || std::strcmp(GetParam().file, "doorways.toml") == 0) {
        sweep(level.sectors, level.sector_count, {0.5}, 256 * SHORTEN);
    }
}

INSTANTIATE_TEST_SUITE_P(Shipped, SameCastLevel,
                         ::testing::Values(LevelCase{"six-rooms.toml", {{4, 6000}, {7, 1500}, {21, 40000}}},
                                           LevelCase{"two-rooms.toml", {{15, 6000}, {22, 40000}}},
                                           LevelCase{"ring.toml", {{12, 6000}, {13, 6000}, {23, 40000}}},
                                           LevelCase{"grid.toml", {{14, 6000}, {24, 40000}}},
                                           LevelCase{"doorways.toml", {{16, 6000}, {28, 6000}, {151, 6000}}}),
                         [](const ::testing::TestParamInfo<LevelCase> &p) {
                             std::string name = p.param.file;
                             name = name.substr(0, name.find('.'));
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// Single walls about a viewer at the origin, seen at every third heading
// (every 30th under the sanitizers), with every 13th column or so filled
// before and the span cut at both ends in most: the angle test's cast and
// portal span, and the exact test's, by mending a sector of the wall alone
// and one whose portal leads into a box around everything.  Both sides of
// each wall.
TEST_F(SameCast, SingleWallsAtTheEdgesCoverTheSameColumns)
{
    const double raw = 1.0 / 65536;
    const struct {
        const char *what;
        double x0, y0, x1, y1;
    } walls[] = {
        {"edge-on, the viewer on its line beyond its end", 1, 0, 5, 0},
        {"edge-on, the viewer on the wall", -2, 0, 3, 0},
        {"edge-on and slanted, beyond its end", 1, 2, 3, 6},
        {"edge-on and slanted, the viewer on the wall", -1, -2, 2, 4},
        {"one raw unit off the viewer", -40, -raw, 40, -raw},
        {"15 raw units off", -40, -15 * raw, 40, -15 * raw},
        {"16 raw units off", -40, -16 * raw, 40, -16 * raw},
        {"17 raw units off", -40, -17 * raw, 40, -17 * raw},
        {"whole view from 0.001 away", -3000, -0.001, 3000, -0.001},
        {"whole view from 0.3 away, at a slant", -3000, -0.3, 3000, 1.7},
        {"across the line of sight, two ahead", -1, -2, 1, -2},
        {"a grazing wall a thousand long", 0.5, -1000, 0.5, 1000},
        {"16 raw units long, five away", -8 * raw, -5, 8 * raw, -5},
        {"a slanted wall", 3, -7, -2, -4.3},
        {"far and short, near the coordinate bound", -8000, -8100, -7990, -8100},
        {"far and long, along the bound", -8190, -8190, 8190, -8190},
    };
    Wall box[4];
    const Vertex corners[4] = {{fx::itofix(-9000), fx::itofix(-9000)}, {fx::itofix(9000), fx::itofix(-9000)},
                               {fx::itofix(9000), fx::itofix(9000)}, {fx::itofix(-9000), fx::itofix(9000)}};
    for (int i = 0; i < 4; i++) {
        make_wall(&box[i], &texture_slots[1], &corners[i], &corners[(i + 1) % 4], nullptr);
    }
    Sector beyond{box, 4};
    for (const auto &w : walls) {
        for (bool reversed : {false, true}) {
            Vertex a{fx::ftofix(w.x0), fx::ftofix(w.y0)};
            Vertex b{fx::ftofix(w.x1), fx::ftofix(w.y1)};
            if (reversed) {
                std::swap(a, b);
            }
            Wall solid;
            Wall portal;
            make_wall(&solid, &texture_slots[0], &a, &b, nullptr);
            make_wall(&portal, &texture_slots[0], &a, &b, &beyond);
            Sector alone{&solid, 1};
            Sector through{&portal, 1};
            const std::string what = std::string(w.what) + (reversed ? ", from behind" : "");
            for (int heading = 0; heading < ANGLE_STEPS; heading += 3 * SHORTEN) {
                const int first = heading % 5 == 0 ? 0 : heading % 300;
                const int last = heading % 5 == 0 ? main_view.width - 1 : main_view.width - 1 - heading % 200;
                // Both frames open, with the same scattered columns closed
                // before the cast.
                const auto open = [&]() {
                    open_both();
                    for (int c = heading % 13; c < main_view.width; c += 13 + c % 3) {
                        main_columns.columns[c].piece = WallPiece{&texture_slots[5], 0, 0};
                        close_column(c);
                        reference::state.slots[static_cast<size_t>(c)] =
                            reference::Slot{&texture_slots[5], 0, 0, true};
                    }
                };
                const auto compare = [&](const char *how) {
                    const std::string why = difference(cast_now(), reference_now());
                    note(why.empty(), (what + ", " + how).c_str(), &alone, heading, 0, 0, why);
                };
                frames++;
                open();
                cast_wall(&solid, heading, 0, 0, first, last);
                reference::cast_wall<false>(&solid, heading, 0, 0, first, last);
                compare("cast");

                open();
                int span_first = 12345;
                int span_last = 12345;
                const bool seen = portal_span(&portal, heading, 0, 0, first, last, &span_first, &span_last);
                reference::state.span_first = reference::state.span_last = 12345;
                note(seen == reference::portal_span<false>(&portal, heading, 0, 0, first, last),
                     (what + ", portal").c_str(), &alone, heading, 0, 0, "seen differs");
                note(!seen || (span_first == reference::state.span_first && span_last == reference::state.span_last),
                     (what + ", portal").c_str(), &alone, heading, 0, 0, "span differs");
                compare("portal span");

                for (const Sector *s : {&alone, &through}) {
                    open();
                    mend_wide_gaps(s, heading, 0, 0);
                    reference::mend_wide_gaps(s, heading, 0, 0);
                    compare(s == &alone ? "exact cast" : "exact portal span");
                }
            }
        }
    }
}

// What the narrowing rests on, at sizes across the range the program
// offers and beyond: the column angles never rise from left to right and
// span less than half a turn; the tangents rise over the angle test's
// window; and the tables' direction vectors turn the same way from every
// whole step to the next, by far more than their rounding.
TEST(CastOrder, TablesKeepTheOrderTheRangesRestOn)
{
    ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0);
    for (int w : {320, 321, 333, 640, 799, 800, 801, 1024, 1279, 1920, 2560, 3839, 3840}) {
        for (int h : {200, 201, 480, 600, 1080, 2160}) {
            ASSERT_TRUE(set_view_size(w, h));
            int rises = 0;
            for (int c = 0; c + 1 < w; c++) {
                rises += main_view.col_angle[c + 1] > main_view.col_angle[c] ? 1 : 0;
            }
            EXPECT_EQ(rises, 0) << w << " x " << h;
            EXPECT_LT(main_view.col_angle[0] - main_view.col_angle[w - 1], ANGLE_STEPS / 2) << w << " x " << h;
            free_view();
        }
    }
    ASSERT_TRUE(set_view_size(800, 600));
    for (int r = -2047; r < 2046; r++) {
        ASSERT_LE(tan_table[r & 0xFFF], tan_table[(r + 1) & 0xFFF]) << "r = " << r;
    }
    int64_t least = INT64_MAX;
    int64_t most = 0;
    for (int k = 0; k < ANGLE_STEPS; k++) {
        const int64_t x0 = cos_table[(ANGLE_STEPS / 4 - k) & ANGLE_MASK];
        const int64_t y0 = cos_table[k];
        const int64_t x1 = cos_table[(ANGLE_STEPS / 4 - k - 1) & ANGLE_MASK];
        const int64_t y1 = cos_table[(k + 1) & ANGLE_MASK];
        const int64_t turn = y0 * x1 - x0 * y1;
        least = std::min(least, turn);
        most = std::max(most, turn);
    }
    // A step turns a unit vector by 2 pi / 8192: 3.29e6 in these units.
    EXPECT_GT(least, 3200000);
    EXPECT_LT(most, 3400000);
    free_view();
}

// Other view sizes: their column angles step otherwise, and the widest
// view the program offers turns its rays furthest.
struct ViewSize {
    int w;
    int h;
};

class SameCastSize : public SameCast, public ::testing::WithParamInterface<ViewSize> {
protected:
    void SetUp() override { open_sized(GetParam().w, GetParam().h); }
};

TEST_P(SameCastSize, BuiltInLevelIsDrawnAsByTheOldCast)
{
    scripted_walk(soak::FAR_ROOM_WALK);
    reset_run_state(builtin, 1000);
    random_walk(5, 2000);
    load("grid.toml");
    random_walk(6, 2000);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SameCastSize,
                         ::testing::Values(ViewSize{320, 200}, ViewSize{1920, 1080}, ViewSize{3840, 200},
                                           ViewSize{321, 2160}),
                         [](const ::testing::TestParamInfo<ViewSize> &p) {
                             return std::to_string(p.param.w) + "x" + std::to_string(p.param.h);
                         });

}  // namespace
