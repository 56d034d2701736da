// Walking through the level with the keyboard, frame by frame by the
// command of the keys held: the steps each key combination takes, every
// set of a walk's keys stepping as the keys did, a command's turn and
// steps, a scripted walk from the start room to the far room, and long
// random walks in which every frame is checked and drawn.

#include <gtest/gtest.h>

#include <allegro.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "app.h"
#include "demo.h"
#include "move.h"
#include "render.h"
#include "scene.h"
#include "soak.h"

namespace {

using namespace soak;

Sector *sector_no(int n)
{
    return &built_in_sectors()[n - 1];
}

int number_of(const Sector *s)
{
    return static_cast<int>(s - built_in_sectors()) + 1;
}

class Walk : public ::testing::Test {
protected:
    void SetUp() override { reset_run_state(built_in_start(), 1000); }
};

struct KeyCase {
    const char *what;
    int from;  // sector number
    int angle;
    fixed x, y;
    std::vector<int> held;
    int to;
    fixed want_x, want_y;
};

TEST_F(Walk, KeysTakeTheirSteps)
{
    // At heading 300 both the cosine and the sine have low bits set, so a
    // shift after negation would land one unit off: -(c >> 3) is not
    // (-c) >> 3.  The room around (0, 0) is free for several steps.
    const int h = 300;
    const fixed c = heading_cos(h);
    const fixed s = heading_sin(h);
    ASSERT_NE(-(c >> 3), (-c) >> 3);
    ASSERT_NE(-(s >> 3), (-s) >> 3);
    ASSERT_NE(-(c >> 2), (-c) >> 2);
    ASSERT_NE(-(s >> 2), (-s) >> 2);

    // Facing +x (heading 2048) the forward step is (s, 0) and the RIGHT
    // strafe (0, s): straight at W6 (x = 4) and at W1 (y = 4).
    const fixed east_c = heading_cos(2048);
    const fixed east_s = heading_sin(2048);
    ASSERT_EQ(east_c, 0);
    const fixed clear = 0x40000 - WALL_CLEARANCE;  // clearance line of W6 and of W1

    const KeyCase cases[] = {
        {"Alt+RIGHT strafes right", 1, h, 0, 0, {KEY_ALT, KEY_RIGHT}, 1, -(c >> 3), s >> 3},
        {"AltGr+RIGHT", 1, h, 0, 0, {KEY_ALTGR, KEY_RIGHT}, 1, -(c >> 3), s >> 3},
        {"Alt+SHIFT+RIGHT: SHIFT leaves strafing alone", 1, h, 0, 0, {KEY_ALT, KEY_LSHIFT, KEY_RIGHT}, 1,
         -(c >> 3), s >> 3},
        {"Alt+LEFT strafes left", 1, h, 0, 0, {KEY_ALT, KEY_LEFT}, 1, c >> 3, -(s >> 3)},
        {"AltGr+SHIFT+LEFT", 1, h, 0, 0, {KEY_ALTGR, KEY_RSHIFT, KEY_LEFT}, 1, c >> 3, -(s >> 3)},
        {"UP walks forward", 1, h, 0, 0, {KEY_UP}, 1, s >> 3, c >> 3},
        {"DOWN walks back", 1, h, 0, 0, {KEY_DOWN}, 1, -(s >> 3), -(c >> 3)},
        {"SHIFT+UP runs", 1, h, 0, 0, {KEY_RSHIFT, KEY_UP}, 1, s >> 2, c >> 2},
        {"SHIFT+DOWN runs back", 1, h, 0, 0, {KEY_LSHIFT, KEY_DOWN}, 1, -(s >> 2), -(c >> 2)},
        {"Alt+UP walks", 1, h, 0, 0, {KEY_ALT, KEY_UP}, 1, s >> 3, c >> 3},
        {"Alt+SHIFT+LEFT+UP: strafes an eighth, then runs a quarter", 1, h, 0, 0,
         {KEY_ALT, KEY_LSHIFT, KEY_LEFT, KEY_UP}, 1, (c >> 3) + (s >> 2), -(s >> 3) + (c >> 2)},

        // Two keys held together make two steps in a fixed order; against
        // a wall the second does not undo the first.
        {"UP+DOWN facing W6: forward to the clearance line first", 1, 2048, 0x3A000, 0, {KEY_UP, KEY_DOWN}, 1,
         clear - (east_s >> 3), 0},
        {"SHIFT+UP+DOWN facing W6", 1, 2048, 0x3A000, 0, {KEY_LSHIFT, KEY_UP, KEY_DOWN}, 1,
         clear - (east_s >> 2), 0},
        {"Alt+LEFT+RIGHT beside W1: the RIGHT strafe first", 1, 2048, 0, 0x3A000,
         {KEY_ALT, KEY_LEFT, KEY_RIGHT}, 1, 0, clear - (east_s >> 3)},

        // The forward step at heading 6592 is (-7714, 2759): near the end
        // of S4 it slides along W19 into the corner with W12 of S3, whose
        // clearance line holds it in S4.
        {"UP at heading 6592 near the end of S4", 4, 6592, -500174, 1294806, {KEY_UP}, 4, -504627, 1293628},
    };
    for (const KeyCase &k : cases) {
        viewer.sector = sector_no(k.from);
        viewer.angle = k.angle;
        viewer.x = k.x;
        viewer.y = k.y;
        press(k.held);
        SCOPED_TRACE(k.what);
        EXPECT_EQ(viewer.x, k.want_x);
        EXPECT_EQ(viewer.y, k.want_y);
        EXPECT_EQ(number_of(viewer.sector), k.to);
        EXPECT_EQ(viewer.angle, k.angle);  // neither strafing nor walking turns
    }
}

// The steps the movement keys took before there were commands, written
// out as they were: without Alt, LEFT turns by 32 (64 with SHIFT) and
// then RIGHT back, each masked; with Alt, the RIGHT strafe and then the
// LEFT one, an eighth of the unit vector; then UP and DOWN, an eighth (a
// quarter with SHIFT) forward and back, each shift before the negation.
// Returns the most passes one of the steps made.
int step_as_the_keys_did(unsigned bits, Viewer *v)
{
    int most = 0;
    const auto step = [v, &most](fixed dx, fixed dy) {
        int passes = 0;
        v->sector = move_viewer(v->sector, &v->x, &v->y, dx, dy, &passes);
        most = std::max(most, passes);
    };
    const bool shift = (bits & DEMO_SHIFT) != 0;
    if ((bits & DEMO_ALT) != 0) {
        if ((bits & DEMO_RIGHT) != 0) {
            step(-(heading_cos(v->angle) >> 3), heading_sin(v->angle) >> 3);
        }
        if ((bits & DEMO_LEFT) != 0) {
            step(heading_cos(v->angle) >> 3, -(heading_sin(v->angle) >> 3));
        }
    } else {
        const int t = shift ? 64 : 32;
        if ((bits & DEMO_LEFT) != 0) {
            v->angle = (v->angle + t) & ANGLE_MASK;
        }
        if ((bits & DEMO_RIGHT) != 0) {
            v->angle = (v->angle - t) & ANGLE_MASK;
        }
    }
    const int n = shift ? 2 : 3;
    if ((bits & DEMO_UP) != 0) {
        step(heading_sin(v->angle) >> n, heading_cos(v->angle) >> n);
    }
    if ((bits & DEMO_DOWN) != 0) {
        step(-(heading_sin(v->angle) >> n), -(heading_cos(v->angle) >> n));
    }
    return most;
}

// Each of the 64 sets of a walk's keys, held for 40 frames, moves the
// viewer by its command exactly as the keys stepped it, frame for frame
// and to the last bit, from places where the order of the steps and every
// low bit tell: the open floor at a heading whose steps have low bits
// set, square on to a wall, beside one, in a corner and at a doorway.
TEST_F(Walk, EveryKeySetsCommandStepsAsTheKeysDid)
{
    const struct {
        const char *what;
        int sector;
        fixed x, y;
        int angle;
    } places[] = {
        {"the open floor", 1, 0, 0, 300},
        {"facing W6", 1, 0x3A000, 0, 2048},
        {"beside W1", 1, 0, 0x3A000, 2048},
        {"in the corner of W1 and W6", 1, 0x3A000, 0x3A000, 1024},
        {"at the doorway W3, by its post", 1, -0x48000, 0x1C000, 6444},
        {"near the end of S4", 4, -500174, 1294806, 6592},
    };
    for (const auto &p : places) {
        for (unsigned bits = 0; bits < 64; bits++) {
            Command cmd;
            demo_command_of_keys(bits, &cmd);
            Viewer ours = {sector_no(p.sector), p.x, p.y, p.angle, EYE_HEIGHT, 0};
            Viewer theirs = ours;
            for (int f = 0; f < 40; f++) {
                const int passes = apply_command(&ours, &cmd);
                const int want_passes = step_as_the_keys_did(bits, &theirs);
                ASSERT_TRUE(ours.x == theirs.x && ours.y == theirs.y && ours.angle == theirs.angle &&
                            ours.sector == theirs.sector && passes == want_passes)
                    << p.what << ", keys " << bits << " (LEFT RIGHT UP DOWN SHIFT ALT from bit 0), frame " << f
                    << ": (" << ours.x << ", " << ours.y << ") heading " << ours.angle << " in S"
                    << number_of(ours.sector) << ", " << passes << " passes; the keys: (" << theirs.x << ", "
                    << theirs.y << ") heading " << theirs.angle << " in S" << number_of(theirs.sector) << ", "
                    << want_passes << " passes";
            }
        }
    }
}

// A command turns by any amount of either sign, the heading kept within
// a turn, and with no steps leaves the point where it is.
TEST_F(Walk, ACommandTurnsByAnyAmount)
{
    const int turns[] = {0, 1, -1, TURN_STEP, -FAST_TURN_STEP, 8091, 8092, ANGLE_STEPS, -ANGLE_STEPS - 1,
                         5 * ANGLE_STEPS + 7, INT_MAX, INT_MIN, INT_MIN + 1};
    for (int turn : turns) {
        Viewer v = {sector_no(1), 0x1234, -0x5678, 100, EYE_HEIGHT, 0};
        const Command cmd = {turn, 0, {}, LOOK_KEEP, 0};
        EXPECT_EQ(apply_command(&v, &cmd), 0) << turn;
        const int64_t want = ((100 + int64_t{turn}) % ANGLE_STEPS + ANGLE_STEPS) % ANGLE_STEPS;
        EXPECT_EQ(v.angle, want) << "turn " << turn;
        EXPECT_EQ(v.x, 0x1234);
        EXPECT_EQ(v.y, -0x5678);
        EXPECT_EQ(v.sector, sector_no(1));
    }
}

// A command is its turn and then its steps one after the other, each
// from where the last ended at the heading after the turn: one command
// of a turn and four steps, such as no keys make, moves the viewer as the
// turn alone and then each step alone do, and gives the most passes of
// them; through a doorway and into a corner, where the steps cross and
// slide.
TEST_F(Walk, ACommandIsItsTurnThenEachStepInTurn)
{
    const Command whole = {-97, 4,
                           {{STEP_FORWARD, RUN_SHIFT}, {STEP_LEFT, RUN_SHIFT}, {STEP_BACK, WALK_SHIFT},
                            {STEP_RIGHT, 5}},
                           LOOK_KEEP, 0};
    const Viewer places[] = {
        {sector_no(1), -0x48000, 0x1C000, 6444, EYE_HEIGHT, 0},   // at the doorway W3, by its post
        {sector_no(1), 0x30000, 0x30000, 1200, EYE_HEIGHT, 0},    // toward the corner of W1 and W6
    };
    std::vector<int> sectors;
    int most_of_all = 0;
    for (const Viewer &place : places) {
        Viewer together = place;
        Viewer apart = place;
        sectors.push_back(number_of(place.sector));
        for (int f = 0; f < 30; f++) {
            const int passes = apply_command(&together, &whole);
            const Command turn = {whole.turn, 0, {}, LOOK_KEEP, 0};
            EXPECT_EQ(apply_command(&apart, &turn), 0);
            int most = 0;
            for (int i = 0; i < whole.step_count; i++) {
                const Command step = {0, 1, {whole.steps[i]}, LOOK_KEEP, 0};
                most = std::max(most, apply_command(&apart, &step));
            }
            ASSERT_EQ(together.x, apart.x) << "frame " << f;
            ASSERT_EQ(together.y, apart.y) << "frame " << f;
            ASSERT_EQ(together.angle, apart.angle) << "frame " << f;
            ASSERT_EQ(together.sector, apart.sector) << "frame " << f;
            EXPECT_EQ(passes, most) << "frame " << f;
            most_of_all = std::max(most_of_all, passes);
            if (sectors.back() != number_of(together.sector)) {
                sectors.push_back(number_of(together.sector));
            }
        }
    }
    EXPECT_GE(sectors.size(), 3u) << "the steps go through the doorway";
    EXPECT_GE(most_of_all, 3) << "and slide";
}

// From the start to the far room through every portal (soak.h).
TEST_F(Walk, ScriptedWalkFromTheStartRoomToTheFarRoom)
{
    std::vector<int> visited;
    for (const Sector *s : walk(FAR_ROOM_WALK)) {
        visited.push_back(number_of(s));
    }
    EXPECT_EQ(visited, (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

// ---------------------------------------------------------------------------
// Random walks.
// ---------------------------------------------------------------------------

// The random walks are a quarter as long under the sanitizers, which slow
// every frame tenfold.
#ifdef PORTALWALK_SANITIZE
constexpr int SOAK_FRAMES = 2000;
#else
constexpr int SOAK_FRAMES = 8000;
#endif
constexpr int STALE_COLOR = 200;  // in no texture of the scene, nor the fills

struct Worst {
    int columns = 0;
    int frame = -1;
    int over_two = 0;  // frames with more than two unfilled columns

    void add(int frame_no, int columns_now)
    {
        if (columns_now > 2) {
            over_two++;
        }
        if (columns_now > columns) {
            columns = columns_now;
            frame = frame_no;
        }
    }
};

class Soak : public Scene, public ::testing::WithParamInterface<unsigned> {};

// Every frame: the point stays in the level, never beyond a solid wall's
// line of its sector and at most a little past one of its portal lines.
// Drawn as the program draws it, every gap in the frame is a seam of one
// or two columns where walls join (column angles are whole steps); a frame
// that shows several joins can have several seams.  The traversal started
// from viewer.sector itself is counted as well, for comparison: from past
// a portal line it leaves whole parts of the view unfilled.
TEST_P(Soak, RandomKeysKeepTheViewerInsideAndTheFrameFilled)
{
    KeyStream keys(GetParam());
    double min_clearance = 1e9;
    double max_past = -1e9;
    int frames_past = 0;  // frames with the point past a portal line of its sector
    int frames_in[BUILT_IN_SECTORS] = {};
    Worst plain;
    Worst drawn;
    int widest_seam = 0;
    // Columns that show a slot of an earlier frame.
    BITMAP *stale_image = create_bitmap_ex(8, 64, 64);
    ASSERT_NE(stale_image, nullptr);
    clear_to_color(stale_image, STALE_COLOR);
    int stale_columns = 0;

    for (int f = 0; f < SOAK_FRAMES; f++) {
        apply_keys(keys.next());
        frames_in[number_of(viewer.sector) - 1]++;
        bool past = false;

        ASSERT_TRUE(viewer.x >= fx::itofix(-11) && viewer.x <= fx::itofix(30) &&
                    viewer.y >= fx::itofix(-50) && viewer.y <= fx::itofix(23))
            << "frame " << f << ": (" << viewer.x << ", " << viewer.y << ") is outside the level";
        for (int i = 0; i < viewer.sector->count; i++) {
            const Wall &w = viewer.sector->walls[i];
            const double side = side_of(w, viewer.x, viewer.y);
            if (w.is_portal != 0) {
                max_past = std::max(max_past, side);
                past = past || side > 0.0;
                ASSERT_LE(side, PORTAL_OVERSHOOT)
                    << "frame " << f << ": (" << viewer.x << ", " << viewer.y << ") past a portal of S"
                    << number_of(viewer.sector);
            } else {
                min_clearance = std::min(min_clearance, -side);
                ASSERT_LE(side, 0.0) << "frame " << f << ": (" << viewer.x << ", " << viewer.y
                                     << ") beyond a solid wall of S" << number_of(viewer.sector);
            }
        }
        frames_past += past ? 1 : 0;

        open_frame_for_casting();
        render_sector(viewer.sector, viewer.angle, viewer.x, viewer.y, 0, main_view.width - 1);
        plain.add(f, gaps_now().columns);

        stale_pieces(&stale_image);
        render_view(target, viewer.sector, viewer.angle, viewer.x, viewer.y);
        const Gaps g = gaps_now();
        for (int c = 0; c < main_view.width; c++) {
            stale_columns += target->line[main_view.height / 2][c] == STALE_COLOR ? 1 : 0;
        }
        drawn.add(f, g.columns);
        widest_seam = std::max(widest_seam, g.widest);
        ASSERT_LE(g.widest, 2) << "frame " << f << ": (" << viewer.x << ", " << viewer.y << ") heading "
                               << viewer.angle << " in S" << number_of(viewer.sector) << ", " << g.columns
                               << " columns unfilled";
    }
    destroy_bitmap(stale_image);
    EXPECT_EQ(stale_columns, 0) << "columns drawn from a slot of an earlier frame";

    std::printf("seed %u, %d frames, frames in S1..S6: %d %d %d %d %d %d\n", GetParam(), SOAK_FRAMES,
                frames_in[0], frames_in[1], frames_in[2], frames_in[3], frames_in[4], frames_in[5]);
    std::printf("  least clearance to a solid wall line %.5f, most past a portal line %.5f\n",
                min_clearance, max_past);
    std::printf("  %d frames past a portal line\n", frames_past);
    std::printf("  traversal from viewer.sector: worst frame %d with %d unfilled, %d frames over 2\n",
                plain.frame, plain.columns, plain.over_two);
    std::printf("  render_view: worst frame %d with %d unfilled, %d frames over 2, widest seam %d, "
                "%d columns from an earlier frame\n",
                drawn.frame, drawn.columns, drawn.over_two, widest_seam, stale_columns);
}

INSTANTIATE_TEST_SUITE_P(Seeds, Soak, ::testing::Values(1u, 2u, 3u));

}  // namespace
