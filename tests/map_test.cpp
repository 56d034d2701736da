// The map and where you stand: the renderer's record of what a frame
// entered, the map drawn from it at every zoom step (the viewer at the
// middle, the walls on their lines, the entered sectors and the portals
// looked through marked), the keys that change the map and the position
// line and nothing else, the position line itself, and draw_map's
// pictures (their size, their legend, their arrows and numbers).

#include <gtest/gtest.h>

#include <allegro.h>

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "app.h"
#include "keys.h"
#include "level.h"
#include "map.h"
#include "pcx.h"
#include "render.h"
#include "scene.h"
#include "soak.h"

namespace {

using soak::level_path;

// ---------------------------------------------------------------------------
// The ring, drawn as the program draws it, with the textures' palette.
// ---------------------------------------------------------------------------

class MapScene : public Scene {
protected:
    void SetUp() override
    {
        SceneSetup setup;
        setup.texel = [](int, int x, int y) { return 64 + (x * 3 + y * 5) % 90; };
        setup.level = "ring.toml";
        if (!open(setup)) {
            return;
        }
        PALETTE palette;
        BITMAP *b = load_pcx(TEXTURE_DIR "/brickd.pcx", palette);
        ASSERT_NE(b, nullptr);
        destroy_bitmap(b);
        pick_map_colours(palette);
        const std::set<int> colours = {map_style.solid,   map_style.portal,  map_style.marked_fill,
                                       map_style.marked_portal, map_viewer_colour, map_ground_colour};
        ASSERT_EQ(colours.size(), 6u) << "the map's colours must differ in the textures' palette";
    }

    // One frame through the program's steps, with the keys held and the
    // keys gone down.
    void frame(const std::vector<int> &held = {}, const std::vector<int> &down = {})
    {
        run_frame_by_keys(target, key_record(held).keys, key_record(down).keys, 1000, 0);
    }

    void stand(int sector, double x, double y, int angle)
    {
        viewer.sector = &level.sectors[sector - 1];
        viewer.x = fx::ftofix(x);
        viewer.y = fx::ftofix(y);
        viewer.angle = angle;
    }

    // Where a map point should be, worked out here from the rule: the
    // viewer at the middle of the 800 x 600 view, +x to the LEFT, +y up,
    // 600 pixels to the zoom step's span.
    void expected_pixel(double x, double y, double *px, double *py) const
    {
        const double scale = 600.0 / map_span(map_zoom);
        *px = 400 - (x - viewer.x / 65536.0) * scale;
        *py = 300 - (y - viewer.y / 65536.0) * scale;
    }

    // Whether any pixel within `r` of (x, y) has one of the colours.
    bool near(double x, double y, int r, std::initializer_list<int> colours) const
    {
        const int cx = static_cast<int>(std::lround(x));
        const int cy = static_cast<int>(std::lround(y));
        for (int dy = -r; dy <= r; dy++) {
            for (int dx = -r; dx <= r; dx++) {
                const int px = cx + dx;
                const int py = cy + dy;
                if (px < 0 || py < 0 || px >= target->w || py >= target->h) {
                    continue;
                }
                for (int c : colours) {
                    if (target->line[py][px] == c) {
                        return true;
                    }
                }
            }
        }
        return false;
    }

    // The sectors of the frame's record, by number from 1.
    std::set<int> entered() const
    {
        std::set<int> numbers;
        for (int i = 0; i < main_frame.entered_count; i++) {
            numbers.insert(static_cast<int>(main_frame.entered[i] - level.sectors) + 1);
        }
        return numbers;
    }
};

double end_x(const Wall &w)
{
    return w.x / 65536.0 + w.length / 65536.0 * (w.ux / 65536.0);
}

double end_y(const Wall &w)
{
    return w.y / 65536.0 + w.length / 65536.0 * (w.uy / 65536.0);
}

// ---------------------------------------------------------------------------
// The record of what a frame entered.
// ---------------------------------------------------------------------------

// Runs of more than two unfilled columns, which the gap mending casts
// again, each from the first sector.
int wide_runs()
{
    int runs = 0;
    soak::for_each_unfilled_run([&runs](int first, int last) { runs += last - first + 1 > 2 ? 1 : 0; });
    return runs;
}

// After the traversal alone: every sector it entered is counted in
// main_frame.sectors_drawn, the first sector leads, and each portal looked through is
// followed in the record by the sector beyond it.  After the gap mending:
// each run it casts adds the first sector again and what it enters beyond.
void check_record(const Sector *first, const std::string &where)
{
    open_frame_for_casting();
    EXPECT_EQ(main_frame.entered_count, 0);
    EXPECT_EQ(main_frame.looked_count, 0);
    render_sector(first, viewer.angle, viewer.x, viewer.y, 0, main_view.width - 1);
    ASSERT_GT(main_frame.entered_count, 0) << where;
    EXPECT_EQ(main_frame.entered[0], first) << where;
    EXPECT_EQ(main_frame.entered_count, main_frame.sectors_drawn) << where;
    EXPECT_EQ(main_frame.looked_count, main_frame.sectors_drawn - 1) << where;
    // Entries in the order entered: a portal looked through, then the
    // sector beyond it, depth first.
    int e = 1;
    for (int l = 0; l < main_frame.looked_count; l++) {
        while (e < main_frame.entered_count && main_frame.entered[e] != main_frame.looked[l]->neighbour) {
            e++;
        }
        EXPECT_LT(e, main_frame.entered_count) << where << ": portal " << l << " has no sector entered after it";
        e++;
    }
    const int traversal = main_frame.entered_count;
    const int looked = main_frame.looked_count;
    const int runs = wide_runs();
    mend_wide_gaps(first, viewer.angle, viewer.x, viewer.y);
    EXPECT_EQ(main_frame.entered_count - traversal, runs + (main_frame.looked_count - looked)) << where;
    EXPECT_EQ(main_frame.sectors_drawn, traversal) << where << ": the mending counts in the record, not in main_frame.sectors_drawn";
}

TEST_F(MapScene, TheRecordHoldsWhatTheTraversalAndTheMendingEntered)
{
    // Round the ring, looking every way.
    for (const auto &v : std::vector<std::vector<double>>{{1, 0, -6}, {2, 6, -6}, {3, 6, 0}, {6, -6, 6}}) {
        for (int angle = 0; angle < ANGLE_STEPS; angle += 512) {
            stand(static_cast<int>(v[0]), v[1], v[2], angle);
            check_record(viewer.sector, "ring (" + std::to_string(v[1]) + ", " + std::to_string(v[2]) +
                                            ") heading " + std::to_string(angle));
        }
    }
    // Views of the built-in level's hall that leave runs for the mending.
    const Sector *hall = &built_in_sectors()[1];
    const struct {
        fixed x, y;
        int angle;
    } views[] = {{-418120, 234815, 7289}, {-403046, 69009, 592}, {-387973, -96797, 555}, {-387973, -81723, 7326}};
    int mended = 0;
    for (const auto &v : views) {
        viewer.x = v.x;
        viewer.y = v.y;
        viewer.angle = v.angle;
        open_frame_for_casting();
        render_sector(hall, v.angle, v.x, v.y, 0, main_view.width - 1);
        mended += wide_runs();
        check_record(hall, "hall heading " + std::to_string(v.angle));
    }
    EXPECT_GT(mended, 0) << "no view left a run for the mending";
}

// From the start of the ring facing +y, the pillar hides the north room
// alone: the rooms on either side are seen through the portals round it.
TEST_F(MapScene, TheRingSeenPastThePillar)
{
    stand(1, 0, -6, 0);
    frame();
    EXPECT_EQ(entered(), (std::set<int>{1, 2, 3, 4, 6, 7, 8}));
}

// ---------------------------------------------------------------------------
// The map.
// ---------------------------------------------------------------------------

TEST_F(MapScene, ZoomStepsRunFromTheWholeLevelToAFewUnits)
{
    // The ring spans 20 units: step 0 shows twice that, wherever one stands.
    EXPECT_DOUBLE_EQ(map_span(0), 40.0);
    EXPECT_DOUBLE_EQ(map_span(MAP_ZOOM_STEPS - 1), MAP_CLOSEST);
    for (int k = 1; k < MAP_ZOOM_STEPS; k++) {
        EXPECT_NEAR(map_span(k) / map_span(k - 1), std::pow(MAP_CLOSEST / 40.0, 1.0 / 7), 1e-12) << k;
    }
    // It opens at the widest step of at most MAP_OPENING units.
    EXPECT_LE(map_span(map_zoom), MAP_OPENING);
    EXPECT_TRUE(map_zoom == 0 || map_span(map_zoom - 1) > MAP_OPENING);
    EXPECT_EQ(map_mode, MAP_OFF);
    EXPECT_FALSE(position_shown);
}

// At each zoom step, from a point off any symmetry of the ring: the
// viewer's marker at the middle, and the walls where their coordinates put
// them, solid walls in their colour and portals in theirs.
TEST_F(MapScene, TheViewerIsAtTheMiddleAndTheWallsOnTheirLinesAtEveryZoomStep)
{
    for (int zoom = 0; zoom < MAP_ZOOM_STEPS; zoom++) {
        SCOPED_TRACE("zoom step " + std::to_string(zoom));
        stand(2, 3.3, -6.7, 1000);
        map_mode = MAP_ALONE;
        map_zoom = zoom;
        frame();
        EXPECT_EQ(target->line[300][400], map_viewer_colour);
        int checked = 0;
        for (int s = 0; s < level.sector_count; s++) {
            for (int i = 0; i < level.sectors[s].count; i++) {
                const Wall &w = level.sectors[s].walls[i];
                for (int j = 0; j < 40; j++) {
                    const double u = (j + 0.5) / 40;
                    double px;
                    double py;
                    expected_pixel(w.x / 65536.0 + (end_x(w) - w.x / 65536.0) * u,
                                   w.y / 65536.0 + (end_y(w) - w.y / 65536.0) * u, &px, &py);
                    // Clear of the edges, the marker, the overlay, the
                    // scale bar and the axis arrows.
                    if (px < 2 || py < 2 || px > 797 || py > 597 || std::hypot(px - 400, py - 300) < 16 ||
                        (py < 34 && px < 420) || py > 550) {
                        continue;
                    }
                    if (w.is_portal != 0) {
                        EXPECT_TRUE(near(px, py, 1, {map_style.portal, map_style.marked_portal}))
                            << "portal of S" << s + 1 << " at (" << px << ", " << py << ")";
                    } else {
                        EXPECT_TRUE(near(px, py, 1, {map_style.solid}))
                            << "wall of S" << s + 1 << " at (" << px << ", " << py << ")";
                    }
                    checked++;
                }
            }
        }
        EXPECT_GT(checked, 20);
    }
}

// Along a walk round the ring: a sector shows the marked fill exactly when
// the frame's record holds it, and the portals looked through are drawn in
// the marked colour.
TEST_F(MapScene, TheMarkedSectorsAreThoseTheFrameEntered)
{
    const std::vector<soak::Hold> walk = {{1, {}}, {48, {KEY_UP}}, {37, {KEY_RIGHT}}, {61, {KEY_UP}},
                                          {5, {KEY_ALT, KEY_LEFT}}, {11, {KEY_LSHIFT, KEY_LEFT}}, {30, {KEY_UP}}};
    map_mode = MAP_ALONE;
    map_zoom = 0;
    int marked = 0;
    int unmarked = 0;
    for (const soak::Hold &h : walk) {
        for (int f = 0; f < h.frames; f++) {
            frame(h.held);
        }
        const std::set<int> in = entered();
        for (int s = 0; s < level.sector_count; s++) {
            // The middle of the sector's corners; the fill's dots lie
            // four pixels apart, so a box of 12 holds several.
            const soak::Point middle = soak::middle_of(level.sectors[s]);
            double px;
            double py;
            expected_pixel(middle.x, middle.y, &px, &py);
            const bool shown = near(px, py, 6, {map_style.marked_fill});
            EXPECT_EQ(shown, in.count(s + 1) == 1) << "S" << s + 1;
            (shown ? marked : unmarked)++;
        }
        for (int l = 0; l < main_frame.looked_count; l++) {
            const Wall &w = *main_frame.looked[l];
            double px;
            double py;
            expected_pixel((w.x / 65536.0 + end_x(w)) / 2, (w.y / 65536.0 + end_y(w)) / 2, &px, &py);
            EXPECT_TRUE(near(px, py, 1, {map_style.marked_portal})) << "portal looked through, " << l;
        }
    }
    EXPECT_GT(marked, 0);
    EXPECT_GT(unmarked, 0);
}

// A level spanning the whole coordinate bound, seen from near its corner
// and its middle at every zoom step, alone and over the view: lines that
// start millions of pixels off the view are cut to it, and nothing is
// written outside the view, into the padding of its rows.
TEST_F(MapScene, AMapOfALevelAtTheBoundStaysInsideTheView)
{
    load(soak::write_level("bound.toml", soak::AT_THE_BOUND));
    BITMAP *memory = view_buffer.memory;
    ASSERT_GT(memory->w, target->w);
    for (const auto &at : std::vector<std::vector<double>>{{1, -8191, -8191}, {1, -0.4, 3}, {2, 8191, 8191}}) {
        for (int mode : {MAP_OVER_VIEW, MAP_ALONE}) {
            for (int zoom = 0; zoom < MAP_ZOOM_STEPS; zoom++) {
                clear_to_color(memory, 0xEE);
                stand(static_cast<int>(at[0]), at[1], at[2], 1024 * zoom);
                map_mode = mode;
                map_zoom = zoom;
                frame();
                EXPECT_EQ(target->line[300][400], map_viewer_colour);
                for (int y = 0; y < memory->h; y++) {
                    for (int x = target->w; x < memory->w; x++) {
                        ASSERT_EQ(memory->line[y][x], 0xEE) << "(" << x << ", " << y << ") zoom " << zoom;
                    }
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Keys.
// ---------------------------------------------------------------------------

TEST_F(MapScene, TabPlusMinusAndIChangeTheMapAndTheLine)
{
    const int opening = map_zoom;
    ASSERT_GT(opening, 1);
    ASSERT_LT(opening, MAP_ZOOM_STEPS - 1);
    const struct {
        std::vector<int> down;
        int mode;
        int zoom;  // from the opening step
        bool position;
    } steps[] = {
        {{KEY_TAB}, MAP_OVER_VIEW, 0, false},
        {{KEY_TAB}, MAP_ALONE, 0, false},
        {{KEY_TAB}, MAP_OFF, 0, false},
        {{KEY_EQUALS}, MAP_OFF, 1, false},  // zooming with the map off keeps the step
        {{KEY_PLUS_PAD}, MAP_OFF, 2, false},
        {{KEY_MINUS}, MAP_OFF, 1, false},
        {{KEY_MINUS_PAD}, MAP_OFF, 0, false},
        {{KEY_EQUALS, KEY_MINUS}, MAP_OFF, 0, false},
        {{KEY_I}, MAP_OFF, 0, true},
        {{KEY_I, KEY_TAB}, MAP_OVER_VIEW, 0, false},
        {{}, MAP_OVER_VIEW, 0, false},
    };
    for (const auto &s : steps) {
        frame({}, s.down);
        EXPECT_EQ(map_mode, s.mode);
        EXPECT_EQ(map_zoom, opening + s.zoom);
        EXPECT_EQ(position_shown, s.position);
    }
    // The ends hold.
    for (int i = 0; i < 12; i++) {
        frame({}, {KEY_EQUALS});
    }
    EXPECT_EQ(map_zoom, MAP_ZOOM_STEPS - 1);
    for (int i = 0; i < 12; i++) {
        frame({}, {KEY_MINUS_PAD});
    }
    EXPECT_EQ(map_zoom, 0);
}

struct Seen {
    fixed x, y;
    int angle;
    const Sector *sector;
    std::vector<int64_t> columns;  // the 3-D picture: each column's wall and height
    uint64_t hash;                  // the whole frame
};

uint64_t frame_hash(BITMAP *b)
{
    uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < b->h; y++) {
        for (int x = 0; x < b->w; x++) {
            h = (h ^ b->line[y][x]) * 1099511628211ull;
        }
    }
    return h;
}

// A walk with the map and the line toggled and zoomed all along the way
// goes exactly as without: the viewer, the 3-D picture in every frame,
// and every frame pixel for pixel while both are off.
TEST_F(MapScene, TheKeysNeverMoveTheViewerNorChangeThe3DPicture)
{
    std::vector<std::vector<int>> held;
    for (int f = 0; f < 400; f++) {
        held.push_back(f % 100 < 40 ? std::vector<int>{KEY_UP} : f % 100 < 60 ? std::vector<int>{KEY_LEFT}
                                                               : std::vector<int>{KEY_UP, KEY_LSHIFT});
    }
    auto walk = [&](bool toggles) {
        start_level(&level, 1000);
        std::vector<Seen> seen;
        for (int f = 0; f < 400; f++) {
            std::vector<int> down;
            if (toggles) {
                const int keys[] = {KEY_TAB, KEY_EQUALS, KEY_I, KEY_MINUS, KEY_PLUS_PAD, KEY_MINUS_PAD};
                if (f % 7 == 3) {
                    down.push_back(keys[(f / 7) % 6]);
                }
            }
            frame(held[static_cast<size_t>(f)], down);
            Seen s = {viewer.x, viewer.y, viewer.angle, viewer.sector, {}, 0};
            for (int c = 0; c < main_view.width; c++) {
                const WallPiece &slot = piece_at(c);
                s.columns.push_back(closed_at(c)
                                        ? (static_cast<int64_t>(slot.height) << 20) ^ slot.tex_column ^
                                              (static_cast<int64_t>(slot.texture - texture_slots) << 8)
                                        : -1);
            }
            s.hash = map_mode == MAP_OFF && !position_shown ? frame_hash(target) : 0;
            seen.push_back(s);
        }
        return seen;
    };
    const std::vector<Seen> plain = walk(false);
    const std::vector<Seen> toggled = walk(true);
    int compared = 0;
    for (size_t f = 0; f < plain.size(); f++) {
        EXPECT_EQ(toggled[f].x, plain[f].x) << "frame " << f;
        EXPECT_EQ(toggled[f].y, plain[f].y) << "frame " << f;
        EXPECT_EQ(toggled[f].angle, plain[f].angle) << "frame " << f;
        EXPECT_EQ(toggled[f].sector, plain[f].sector) << "frame " << f;
        EXPECT_EQ(toggled[f].columns, plain[f].columns) << "frame " << f;
        if (toggled[f].hash != 0) {
            EXPECT_EQ(toggled[f].hash, plain[f].hash) << "frame " << f;
            compared++;
        }
    }
    EXPECT_GT(compared, 20);
    EXPECT_LT(compared, 380);
}

// ---------------------------------------------------------------------------
// Where you stand.
// ---------------------------------------------------------------------------

// After a walk, I shows a fourth line: the viewer's state as a level
// file's start, whose numbers are the viewer's own.
TEST_F(MapScene, ThePositionLineIsTheViewersState)
{
    for (const soak::Hold &h : std::vector<soak::Hold>{{48, {KEY_UP}}, {37, {KEY_RIGHT}}, {61, {KEY_UP}},
                                                       {5, {KEY_ALT, KEY_LEFT}}, {11, {KEY_LSHIFT, KEY_LEFT}}}) {
        for (int f = 0; f < h.frames; f++) {
            frame(h.held);
        }
    }
    frame();
    const uint64_t without = frame_hash(target);
    frame({}, {KEY_I});
    ASSERT_TRUE(position_shown);
    char line[160];
    format_position(line, sizeof line);
    int sector = 0;
    double x = 0;
    double y = 0;
    double heading = 0;
    ASSERT_EQ(std::sscanf(line, "start = { sector = %d, x = %lf, y = %lf, heading = %lf }", &sector, &x, &y, &heading),
              4)
        << line;
    EXPECT_EQ(sector, static_cast<int>(viewer.sector - level.sectors) + 1);
    EXPECT_NE(sector, 1) << "the walk should leave the start room";
    EXPECT_EQ(std::lround(x * 65536), viewer.x) << line;
    EXPECT_EQ(std::lround(y * 65536), viewer.y) << line;
    EXPECT_EQ(std::lround(heading * ANGLE_STEPS / 360), viewer.angle) << line;

    // The line is drawn under the other three, in the overlay's white.
    BITMAP *text = create_bitmap_ex(8, 800, 8);
    clear_to_color(text, 0);
    textout_ex(text, font, line, 0, 0, 1, -1);
    const int white = makecol(255, 255, 255);
    int ink = 0;
    for (int py = 0; py < 8; py++) {
        for (int px = 0; px < 800; px++) {
            if (text->line[py][px] != 0) {
                EXPECT_EQ(target->line[24 + py][px], white) << px << ", " << py;
                ink++;
            }
        }
    }
    destroy_bitmap(text);
    EXPECT_GT(ink, 100);
    // And I again takes it away: the frame is as before.
    frame({}, {KEY_I});
    EXPECT_EQ(frame_hash(target), without);
}

// The position line fits the view: at 320 pixels wide it is broken after
// a comma into lines of whole pieces, each under the last, every one
// within the width; at 800 it is one line.  Each line is drawn where it
// belongs, glyph for glyph, and nothing below the last.
TEST_F(MapScene, ThePositionLineFitsTheWidth)
{
    const struct {
        int width;
        int sector;  // of the ring's 8
        fixed x, y;
        int angle;
        std::vector<const char *> lines;
    } cases[] = {
        {320, 3, fx::ftofix(-12.5), fx::ftofix(7.25), 2048,
         {"start = { sector = 3, x = -12.500000,", "y = 7.250000, heading = 90.0000 }"}},
        {320, 8, fx::itofix(-8192), fx::ftofix(-8191.999985), ANGLE_MASK,
         {"start = { sector = 8, x = -8192.000000,", "y = -8191.999985, heading = 359.9561 }"}},
        {800, 8, fx::itofix(-8192), fx::ftofix(-8191.999985), ANGLE_MASK,
         {"start = { sector = 8, x = -8192.000000, y = -8191.999985, heading = 359.9561 }"}},
    };
    position_shown = true;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lines[0]);
        viewer.sector = &level.sectors[c.sector - 1];
        viewer.x = c.x;
        viewer.y = c.y;
        viewer.angle = c.angle;
        BITMAP *shown = create_bitmap_ex(8, c.width, 200);
        BITMAP *want = create_bitmap_ex(8, c.width, 200);
        clear_to_color(shown, 0);
        clear_to_color(want, 0);
        draw_overlay(shown, 60);
        blit(shown, want, 0, 0, 0, 0, c.width, 24);  // the three lines above
        for (size_t i = 0; i < c.lines.size(); i++) {
            EXPECT_LE(text_length(font, c.lines[i]), c.width) << c.lines[i];
            textout_ex(want, font, c.lines[i], 0, 24 + 8 * static_cast<int>(i), makecol8(255, 255, 255), -1);
        }
        int differ = 0;
        for (int y = 0; y < 200; y++) {
            differ += std::memcmp(shown->line[y], want->line[y], static_cast<size_t>(c.width)) != 0 ? 1 : 0;
        }
        EXPECT_EQ(differ, 0) << "rows unlike the lines";
        destroy_bitmap(shown);
        destroy_bitmap(want);
    }
    position_shown = false;
}

// ---------------------------------------------------------------------------
// The map room's marks, and draw_map's pictures.
// ---------------------------------------------------------------------------

// An 8-bit map of the ring 20 pixels to the unit: each sector's number at
// the middle of its corners, and the axis arrows where they are put.
TEST_F(MapScene, NumbersAndArrowsAreDrawn)
{
    BITMAP *b = create_bitmap_ex(8, 480, 480);
    clear_to_color(b, 0);
    const MapTransform t = {10, 10, 40, 40, 20};
    draw_map_numbers(b, &t, 1, level.sectors, level.sector_count, -100, -100);
    for (int s = 0; s < level.sector_count; s++) {
        double cx = 0;
        double cy = 0;
        for (int i = 0; i < level.sectors[s].count; i++) {
            cx += level.sectors[s].walls[i].x / 65536.0 / level.sectors[s].count;
            cy += level.sectors[s].walls[i].y / 65536.0 / level.sectors[s].count;
        }
        // +x to the left: x = 10 is at pixel 40.
        const int px = static_cast<int>(40 + (10 - cx) * 20);
        const int py = static_cast<int>(40 + (10 - cy) * 20);
        int ink = 0;
        for (int y = py - 6; y <= py + 6; y++) {
            for (int x = px - 10; x <= px + 10; x++) {
                ink += b->line[y][x] == 1 ? 1 : 0;
            }
        }
        EXPECT_GT(ink, 8) << "S" << s + 1;
    }
    clear_to_color(b, 0);
    draw_map_axes(b, 400, 400, 28, 1);
    int left = 0;
    int up = 0;
    for (int d = 1; d <= 28; d++) {
        left += b->line[400][400 - d] == 1 ? 1 : 0;
        up += b->line[400 - d][400] == 1 ? 1 : 0;
    }
    EXPECT_EQ(left, 28) << "+x points left";
    EXPECT_EQ(up, 28) << "+y points up";
    destroy_bitmap(b);
}

// Dots of a colour near a bitmap point, within `r` pixels each way.
int dots_near(BITMAP *b, double x, double y, int r, int colour)
{
    const int cx = static_cast<int>(std::lround(x));
    const int cy = static_cast<int>(std::lround(y));
    int n = 0;
    for (int py = std::max(0, cy - r); py <= std::min(b->h - 1, cy + r); py++) {
        for (int px = std::max(0, cx - r); px <= std::min(b->w - 1, cx + r); px++) {
            n += b->line[py][px] == colour ? 1 : 0;
        }
    }
    return n;
}

// The ring drawn from above, 20 pixels to the unit, with the sectors whose
// floor differs from `floor` marked, and then the walls and the entered
// fill of `marked` over them.
void draw_floors_and_sectors(BITMAP *b, const Level &level, fixed floor, const uint8_t *marked)
{
    static MapBounds boxes[MAX_SECTORS];
    map_sector_boxes(level.sectors, level.sector_count, boxes);
    MapStyle style = {};
    style.solid = 1;
    style.portal = 2;
    style.marked_fill = 3;
    style.marked_portal = 4;
    style.higher_floor = 5;
    style.lower_floor = 6;
    style.width = 1;
    const MapTransform t = {0, 0, 240, 240, 20};
    clear_to_color(b, 0);
    draw_map_floors(b, &t, &style, level.sectors, boxes, level.sector_count, floor);
    draw_map_sectors(b, &t, &style, level.sectors, boxes, level.sector_count, marked, nullptr, 0);
}

// Sectors whose floor is above or below a given one are dotted in a
// colour for each, two pixels off the entered fill's dots both ways, so
// that a sector can show both; where every floor is at the one given, the
// map is exactly what it was.
TEST_F(MapScene, SectorsWhoseFloorDiffersAreMarked)
{
    BITMAP *b = create_bitmap_ex(8, 480, 480);
    BITMAP *plain = create_bitmap_ex(8, 480, 480);
    ASSERT_TRUE(b != nullptr && plain != nullptr);
    const MapTransform t = {0, 0, 240, 240, 20};
    uint8_t marked[MAX_SECTORS] = {};
    marked[2] = 1;  // S3 entered, and raised below

    // Without the floors: the walls and the entered fill alone.
    static MapBounds boxes[MAX_SECTORS];
    map_sector_boxes(level.sectors, level.sector_count, boxes);
    MapStyle style = {};
    style.solid = 1;
    style.portal = 2;
    style.marked_fill = 3;
    style.marked_portal = 4;
    style.width = 1;
    clear_to_color(plain, 0);
    draw_map_sectors(plain, &t, &style, level.sectors, boxes, level.sector_count, marked, nullptr, 0);

    // A plain level, from its floor: nothing more is drawn.
    draw_floors_and_sectors(b, level, 0, marked);
    EXPECT_EQ(frame_hash(b), frame_hash(plain));

    const struct {
        fixed viewer_floor;
        fixed floors[3];  // of S3, S5 and S1
        int want[8];      // for S1..S8: 5 higher, 6 lower, 0 unmarked
    } cases[] = {
        {0, {fx::ftofix(0.25), fx::ftofix(-0.5), 0}, {0, 0, 5, 0, 6, 0, 0, 0}},
        {0, {1, -1, 0}, {0, 0, 5, 0, 6, 0, 0, 0}},  // the least difference counts
        {fx::ftofix(0.25), {fx::ftofix(0.25), fx::ftofix(-0.5), fx::ftofix(0.25)}, {0, 6, 0, 6, 6, 6, 6, 6}},
        {fx::ftofix(-2), {0, 0, 0}, {5, 5, 5, 5, 5, 5, 5, 5}},
    };
    for (const auto &c : cases) {
        level.sectors[2].floor = c.floors[0];
        level.sectors[4].floor = c.floors[1];
        level.sectors[0].floor = c.floors[2];
        draw_floors_and_sectors(b, level, c.viewer_floor, marked);
        for (int s = 0; s < 8; s++) {
            const soak::Point m = soak::middle_of(level.sectors[s]);
            const double px = map_screen_x(&t, m.x);
            const double py = map_screen_y(&t, m.y);
            EXPECT_EQ(dots_near(b, px, py, 6, 5) > 0, c.want[s] == 5) << "S" << s + 1 << " higher";
            EXPECT_EQ(dots_near(b, px, py, 6, 6) > 0, c.want[s] == 6) << "S" << s + 1 << " lower";
            // The entered fill shows through the marks.
            EXPECT_EQ(dots_near(b, px, py, 6, 3) > 0, s == 2) << "S" << s + 1 << " entered";
        }
        // Every mark is a dot two rows and two pixels past a multiple of
        // four, and no pixel but a mark's differs from the map without them.
        int marks = 0;
        for (int y = 0; y < b->h; y++) {
            for (int x = 0; x < b->w; x++) {
                const int p = b->line[y][x];
                if (p == 5 || p == 6) {
                    marks++;
                    ASSERT_TRUE(x % 4 == 2 && y % 4 == 2) << x << ", " << y;
                    ASSERT_EQ(plain->line[y][x], 0) << x << ", " << y << ": a mark over a line";
                } else {
                    ASSERT_EQ(p, plain->line[y][x]) << x << ", " << y;
                }
            }
        }
        EXPECT_GT(marks, 100);
    }
    level.sectors[0].floor = 0;
    level.sectors[2].floor = 0;
    level.sectors[4].floor = 0;
    destroy_bitmap(plain);
    destroy_bitmap(b);
}

// The program's map marks the floors that differ from the viewer's
// sector's, in colours of their own, and on a plain level draws exactly
// what it drew before.
TEST_F(MapScene, TheProgramsMapMarksFloorsOtherThanTheViewers)
{
    const std::set<int> colours = {map_style.solid,         map_style.portal,     map_style.marked_fill,
                                   map_style.marked_portal, map_viewer_colour,    map_ground_colour,
                                   map_style.higher_floor,  map_style.lower_floor};
    ASSERT_EQ(colours.size(), 8u) << "the map's colours must differ in the textures' palette: higher "
                                  << map_style.higher_floor << ", lower " << map_style.lower_floor;
    map_mode = MAP_ALONE;
    map_zoom = 0;
    frame();
    const uint64_t plain = frame_hash(target);
    int higher = 0;
    int lower = 0;
    for (int y = 0; y < target->h; y++) {
        for (int x = 0; x < target->w; x++) {
            higher += target->line[y][x] == map_style.higher_floor ? 1 : 0;
            lower += target->line[y][x] == map_style.lower_floor ? 1 : 0;
        }
    }
    EXPECT_EQ(higher + lower, 0);

    level.sectors[3].floor = fx::ftofix(0.5);    // S4 higher
    level.sectors[6].floor = fx::ftofix(-0.25);  // S7 lower
    frame();
    for (int s = 0; s < level.sector_count; s++) {
        const soak::Point m = soak::middle_of(level.sectors[s]);
        double px;
        double py;
        expected_pixel(m.x, m.y, &px, &py);
        EXPECT_EQ(near(px, py, 6, {map_style.higher_floor}), s == 3) << "S" << s + 1;
        EXPECT_EQ(near(px, py, 6, {map_style.lower_floor}), s == 6) << "S" << s + 1;
    }
    EXPECT_NE(frame_hash(target), plain);

    // The viewer's own sector decides: from a sector at S4's height, S4 is
    // level with it and the rest lie below.
    viewer.sector->floor = fx::ftofix(0.5);
    frame();
    for (int s = 0; s < level.sector_count; s++) {
        const soak::Point m = soak::middle_of(level.sectors[s]);
        double px;
        double py;
        expected_pixel(m.x, m.y, &px, &py);
        EXPECT_FALSE(near(px, py, 6, {map_style.higher_floor})) << "S" << s + 1;
        EXPECT_EQ(near(px, py, 6, {map_style.lower_floor}), s != 3 && &level.sectors[s] != viewer.sector)
            << "S" << s + 1;
    }

    for (int s = 0; s < level.sector_count; s++) {
        level.sectors[s].floor = 0;
    }
    frame();
    EXPECT_EQ(frame_hash(target), plain);
}

// A picture read back: its size and its RGB pixels.
struct Png {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

bool read_png(const std::string &path, Png *out)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    out->width = static_cast<int>(image.width);
    out->height = static_cast<int>(image.height);
    out->rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, out->rgb.data(), 0, nullptr) != 0;
}

std::string draw_map_of(const std::string &level_file, const char *name)
{
    const std::string png = soak::write_level(name, "") + ".png";
    const std::string command = std::string(DRAW_MAP_BIN) + " " + level_file + " " + png;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return png;
}

// A small level spanning the whole coordinate bound, whose picture was
// once 16464 x 16508 pixels: it is at most 4096 on a side, and no smaller
// than its legend needs.
TEST(DrawMap, APictureIsAtMost4096PixelsOnASide)
{
    const std::string level = soak::write_level("wide.toml", soak::AT_THE_BOUND);
    Png png;
    ASSERT_TRUE(read_png(draw_map_of(level, "wide"), &png));
    EXPECT_LE(png.width, 4096);
    EXPECT_LE(png.height, 4096);
    EXPECT_GE(png.width, 400);
}

// A legend of 32 long names: shortened and wrapped, every piece of writing
// inside the picture; the axis arrows in the lower right corner.
TEST(DrawMap, ALegendThatDoesNotFitIsShortenedNotCut)
{
    std::string textures = "textures = { ";
    std::string walls;
    for (int i = 0; i < 32; i++) {
        char entry[300];
        std::snprintf(entry, sizeof entry, "%st%d = \"%s%02d.pcx\"", i > 0 ? ", " : "", i,
                      std::string(110, static_cast<char>('a' + i % 26)).c_str(), i);
        textures += entry;
    }
    textures += " }\npalette = \"t0\"\n";
    const std::string level = soak::write_level("names.toml", textures + R"(vertices = [[0, 0], [4, 0], [4, 4], [0, 4]]
start = { sector = 1, x = 2, y = 2 }
[[sector]]
walls = [[1, 2, "t1"], [2, 3, "t2"], [3, 4, "t3"], [4, 1, "t31"]]
)");
    Png png;
    ASSERT_TRUE(read_png(draw_map_of(level, "names"), &png));
    auto paper = [&](int x, int y) {
        const size_t i = (static_cast<size_t>(y) * png.width + x) * 3;
        return png.rgb[i] == 250 && png.rgb[i + 1] == 248 && png.rgb[i + 2] == 240;
    };
    // The right-hand margin is paper all the way down, but for the arrows.
    for (int y = 0; y < png.height - 60; y++) {
        for (int x = png.width - 30; x < png.width; x++) {
            ASSERT_TRUE(paper(x, y)) << "writing at (" << x << ", " << y << ") of " << png.width << " x "
                                     << png.height;
        }
    }
    int arrows = 0;
    for (int y = png.height - 60; y < png.height; y++) {
        for (int x = png.width - 60; x < png.width; x++) {
            arrows += paper(x, y) ? 0 : 1;
        }
    }
    EXPECT_GT(arrows, 56);
    EXPECT_LE(png.height, 4096);
}

// --help says both uses, on standard output; --palette draws the
// texture's 256 entries in 16 rows of 16, each swatch in its own colour
// but where its number is written; a texture that is none is refused.
TEST(DrawMap, HelpAndThePalettesChart)
{
    const std::string out = soak::write_level("help", "") + ".txt";
    ASSERT_EQ(std::system((std::string(DRAW_MAP_BIN) + " --help >" + out).c_str()), 0);
    std::ifstream in(out);
    const std::string help((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(help.rfind("usage: draw_map [level.toml] <output.png>\n"
                         "       draw_map --palette <texture.pcx> <output.png>\n",
                         0),
              0u)
        << help;

    const std::string texture = std::string(TEXTURE_DIR) + "/brick.pcx";
    const std::string chart = soak::write_level("chart", "") + ".png";
    ASSERT_EQ(std::system((std::string(DRAW_MAP_BIN) + " --palette " + texture + " " + chart).c_str()), 0);
    PcxImage image;
    char reason[300];
    ASSERT_TRUE(read_pcx(texture.c_str(), &image, reason, sizeof reason)) << reason;
    Png png;
    ASSERT_TRUE(read_png(chart, &png));
    ASSERT_EQ(png.width, 640);
    ASSERT_EQ(png.height, 640);
    for (int e = 0; e < 256; e++) {
        // The swatch's lower right corner, clear of its number.
        const size_t at = 3 * (static_cast<size_t>(e / 16 * 40 + 36) * 640 + static_cast<size_t>(e % 16 * 40 + 36));
        for (int c = 0; c < 3; c++) {
            ASSERT_EQ(png.rgb[at + static_cast<size_t>(c)], image.palette[3 * e + c]) << "entry " << e;
        }
    }
    free_pcx(&image);
    const std::string refused = std::string(DRAW_MAP_BIN) + " --palette " + out + " " + chart + " 2>/dev/null";
    EXPECT_NE(std::system(refused.c_str()), 0);
}

}  // namespace
