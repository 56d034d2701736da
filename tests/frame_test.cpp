// The frame loop's key handling and frame-rate figure, driven frame by
// frame with a key array of our own, and the record of held keys each
// frame takes from the library's key events.

#include <gtest/gtest.h>

#include <allegro.h>

#include <algorithm>
#include <initializer_list>
#include <string>

#include "app.h"
#include "keys.h"
#include "render.h"
#include "scene.h"

namespace {

class Frame : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_run_state(built_in_start(), 1000);
        close_requested = false;
    }

    void press(std::initializer_list<int> held)
    {
        record = key_record(held);
        apply_keys(record.keys);
    }

    KeyRecord record;
};

TEST_F(Frame, Turning)
{
    const struct {
        int from;
        std::initializer_list<int> held;
        int want;
    } cases[] = {
        {0, {KEY_RIGHT}, 8160},                    // wraps below zero
        {8160, {KEY_LEFT, KEY_LSHIFT}, 32},        // wraps past a full turn
        {8160, {KEY_LEFT, KEY_RSHIFT}, 32},
        {100, {KEY_LEFT}, 132},
        {100, {KEY_RIGHT, KEY_RSHIFT}, 36},
        {100, {KEY_LEFT, KEY_RIGHT}, 100},         // both: unchanged
        {100, {KEY_LEFT, KEY_RIGHT, KEY_LSHIFT}, 100},
        {100, {KEY_LEFT, KEY_ALT}, 100},           // Alt: no turning
        {100, {KEY_RIGHT, KEY_ALTGR}, 100},
        {100, {KEY_LSHIFT}, 100},
        {100, {}, 100},
    };
    for (const auto &c : cases) {
        viewer.angle = c.from;
        press(c.held);
        EXPECT_EQ(viewer.angle, c.want) << "from " << c.from;
    }
}

// Page Up raises the horizon and Page Down lowers it, by LOOK_STEP a
// frame within +-LOOK_LIMIT; End levels it and wins over both; both
// together cancel.  Nothing else moves.
TEST_F(Frame, LookingUpAndDown)
{
    const struct {
        int from;
        std::initializer_list<int> held;
        int want;
    } cases[] = {
        {0, {KEY_PGUP}, LOOK_STEP},
        {0, {KEY_PGDN}, -LOOK_STEP},
        {100, {KEY_PGUP}, 100 + LOOK_STEP},
        {100, {KEY_PGDN}, 100 - LOOK_STEP},
        {LOOK_LIMIT - 3, {KEY_PGUP}, LOOK_LIMIT},    // clamped at the top
        {LOOK_LIMIT, {KEY_PGUP}, LOOK_LIMIT},
        {3 - LOOK_LIMIT, {KEY_PGDN}, -LOOK_LIMIT},   // and at the bottom
        {-LOOK_LIMIT, {KEY_PGDN}, -LOOK_LIMIT},
        {LOOK_LIMIT, {KEY_PGDN}, LOOK_LIMIT - LOOK_STEP},
        {100, {KEY_END}, 0},
        {-100, {KEY_END}, 0},
        {0, {KEY_END}, 0},
        {100, {KEY_END, KEY_PGUP}, 0},               // End wins
        {-100, {KEY_END, KEY_PGDN}, 0},
        {100, {KEY_END, KEY_PGUP, KEY_PGDN}, 0},
        {100, {KEY_PGUP, KEY_PGDN}, 100},            // both: unchanged
        {100, {KEY_PGUP, KEY_LSHIFT}, 100 + LOOK_STEP},  // Shift changes nothing
        {100, {KEY_PGUP, KEY_ALT}, 100 + LOOK_STEP},
        {100, {KEY_UP, KEY_LEFT}, 100},              // walking leaves it
        {100, {}, 100},
    };
    for (const auto &c : cases) {
        reset_run_state(built_in_start(), 1000);
        viewer.look = c.from;
        press(c.held);
        EXPECT_EQ(viewer.look, c.want) << "from " << c.from << ", " << c.held.size() << " keys";
    }

    // Looking moves nothing but the horizon, and walking while looking
    // walks as without.
    reset_run_state(built_in_start(), 1000);
    press({KEY_UP, KEY_LEFT});
    const Viewer walked = viewer;
    reset_run_state(built_in_start(), 1000);
    press({KEY_UP, KEY_LEFT, KEY_PGDN});
    EXPECT_TRUE(viewer.sector == walked.sector && viewer.x == walked.x && viewer.y == walked.y &&
                viewer.angle == walked.angle && viewer.eye == walked.eye);
    EXPECT_EQ(viewer.look, -LOOK_STEP);
}

// A key held repeats every frame: the horizon goes up a step a frame to
// its limit and stays there, End brings it back in one frame, and down
// likewise.
TEST_F(Frame, HeldLookKeysRepeatEveryFrameToTheLimit)
{
    for (int f = 1; f <= LOOK_LIMIT / LOOK_STEP + 5; f++) {
        press({KEY_PGUP});
        ASSERT_EQ(viewer.look, std::min(f * LOOK_STEP, LOOK_LIMIT)) << "frame " << f;
    }
    press({KEY_END});
    EXPECT_EQ(viewer.look, 0);
    for (int f = 1; f <= LOOK_LIMIT / LOOK_STEP + 5; f++) {
        press({KEY_PGDN});
        ASSERT_EQ(viewer.look, -std::min(f * LOOK_STEP, LOOK_LIMIT)) << "frame " << f;
    }
    press({KEY_END});
    EXPECT_EQ(viewer.look, 0);
}

TEST_F(Frame, LoopEndsOnEscapeOrCloseRequest)
{
    press({});
    EXPECT_FALSE(frame_loop_done(record.keys));
    press({KEY_ESC});
    EXPECT_TRUE(frame_loop_done(record.keys));
    press({});
    on_close();
    EXPECT_TRUE(frame_loop_done(record.keys));
}

// Key events as the library's input thread makes them, between the
// records frames take, on a clock of the test's own: 'p' a press of Left,
// 'P' the press its repeat sends while it stays down, 'r' its release,
// '.' a millisecond passes, '|' a frame period (10 ms) passes and a frame
// takes its record, ':' the same after only 3 ms, as when a late frame is
// followed at once by the next, 'f' the window loses the focus, the
// library still saying the key is down.  Gives one figure per record:
// whether Left (or the key or mouse button of input code `code`) counts in
// that frame as held, or as gone down.
struct KeyRecords {
    std::string held;
    std::string went_down;
};

// A key or button down or up, in the library's state and by its event.
static void set_input(int code, bool down, int64_t now)
{
    if (code < KEY_MAX) {
        key[code] = down ? -1 : 0;
        note_key_event(down ? code : code | 0x80, now);
        return;
    }
    const int bit = 1 << (code - MOUSE_BUTTON_CODES);
    mouse_b = down ? mouse_b | bit : mouse_b & ~bit;
    note_button_event(code - MOUSE_BUTTON_CODES, down, now);
}

static KeyRecords play_key_events(const char *events, int code = KEY_LEFT)
{
    const int64_t ms = 1000000;
    static int64_t now = 0;
    char held[INPUT_CODES];
    char went_down[INPUT_CODES];
    set_input(code, false, now);
    take_held_keys(held, went_down, now, 10 * ms);
    KeyRecords records;
    for (const char *e = events; *e != '\0'; e++) {
        if (*e == 'p' || *e == 'P') {
            set_input(code, true, now);
        } else if (*e == 'r') {
            set_input(code, false, now);
        } else if (*e == 'f') {
            release_all_input();
        } else if (*e == '.') {
            now += ms;
        } else {
            now += *e == '|' ? 10 * ms : 3 * ms;
            take_held_keys(held, went_down, now, 10 * ms);
            records.held += held[code] != 0 ? '1' : '0';
            records.went_down += went_down[code] != 0 ? '1' : '0';
            for (int k = 0; k < INPUT_CODES; k++) {
                EXPECT_TRUE(k == code || (held[k] == 0 && went_down[k] == 0)) << events << ": key " << k;
            }
        }
    }
    return records;
}

TEST(HeldKeys, EveryPressCountsInAFrameAndHeldKeysInEveryFrame)
{
    const struct {
        const char *events;
        const char *counted;
    } cases[] = {
        {"pr||", "10"},        // a tap between two frames counts in the next, once
        {"prpr||", "10"},      // two taps between two frames: one frame's worth
        {"p|r||", "100"},      // found down by one record: counts there alone
        {"p|||r||", "11100"},  // held across frames: every frame that finds it down
        {"p|p|p|r|", "1110"},  // presses repeated while held change nothing
        {"|p|r|p|r|", "01010"},
        {"pr|p|r|", "110"},    // a tap, then a press held into the next frame
        {"r||", "00"},         // a release alone
        {"||", "00"},
        // A tap of 6 ms that two records close together both find down:
        // it counts in the first alone.
        {"|.......p::r|", "0100"},
        // A hold is counted again once it has lasted three quarters of a
        // period, so one that a bunched record finds 6 ms old waits a frame.
        {"|.......p::|||r|", "0101110"},
        {"p........|:r|", "110"},  // 12 ms when the second record comes: held
    };
    // The keys that move the horizon repeat and tap as the movement keys
    // do, and so do the mouse's buttons.
    for (int code : std::initializer_list<int>{KEY_LEFT, KEY_PGUP, KEY_PGDN, KEY_END, MOUSE_BUTTON_CODES, MOUSE_BUTTON_CODES + 1,
                     MOUSE_BUTTON_CODES + 2}) {
        for (const auto &c : cases) {
            EXPECT_EQ(play_key_events(c.events, code).held, c.counted) << c.events << ", key " << code;
        }
    }
}

// A toggle acts once a press: in the first record after the key went
// down, however long it is held and however often its repeat fires.
TEST(HeldKeys, AKeyGoesDownOnceAPress)
{
    const struct {
        const char *events;
        const char *went_down;
    } cases[] = {
        {"pr||", "10"},
        {"p|P|P|r||", "10000"},  // held, with repeats: once
        {"prpr||", "10"},        // two taps before one record: one frame's worth
        {"p|r|p|r|", "1010"},
        {"|.......p::r|", "0100"},
        {"r||", "00"},
    };
    for (int code : std::initializer_list<int>{KEY_TAB, MOUSE_BUTTON_CODES, MOUSE_BUTTON_CODES + 2}) {
        for (const auto &c : cases) {
            EXPECT_EQ(play_key_events(c.events, code).went_down, c.went_down) << c.events << ", code " << code;
        }
    }
}

// The window loses the focus while a key or button is held: its release
// goes elsewhere, and the library may still say it is down.  It counts as
// released from then on, until it is pressed again, which is a new press.
TEST(HeldKeys, LosingTheFocusReleasesEveryKeyAndButton)
{
    const struct {
        const char *events;
        const char *held;
        const char *went_down;
    } cases[] = {
        {"p|||f|||", "111000", "100000"},
        {"p|P|f||P|", "11001", "10001"},    // still held when the focus is back: a press again
        {"p|f|p|||r|", "101110", "101000"},  // pressed again: held again, and went down again
        {"pf|", "0", "1"},                  // a press not yet counted is dropped; it did go down
        {"f||p|r|", "0010", "0010"},        // nothing held: nothing changes
    };
    for (int code : std::initializer_list<int>{KEY_LEFT, KEY_UP, MOUSE_BUTTON_CODES, MOUSE_BUTTON_CODES + 1}) {
        for (const auto &c : cases) {
            const KeyRecords r = play_key_events(c.events, code);
            EXPECT_EQ(r.held, c.held) << c.events << ", code " << code;
            EXPECT_EQ(r.went_down, c.went_down) << c.events << ", code " << code;
        }
    }
}

TEST_F(Frame, RateIsRenewedWhenTheWholeSecondChanges)
{
    // Clock readings, one per frame, and the figure shown after each.
    const struct {
        time_t now;
        float shown;
        int count_after;
    } frames[] = {
        {1000, 0.0f, 1},   // 0.00 until the clock first changes
        {1000, 0.0f, 2},
        {1000, 0.0f, 3},
        {1001, 4.0f, 0},   // the frame that sees the change counts to the old second
        {1001, 4.0f, 1},
        {1003, 1.0f, 0},   // two seconds at once: the count over two
        {1003, 1.0f, 1},
        {1003, 1.0f, 2},
        {1004, 3.0f, 0},
    };
    for (const auto &f : frames) {
        update_frame_rate(f.now);
        EXPECT_FLOAT_EQ(frames_per_second, f.shown) << "at " << f.now;
        EXPECT_EQ(frame_count, f.count_after) << "at " << f.now;
    }
    EXPECT_EQ(last_second, 1004);
}

}  // namespace
