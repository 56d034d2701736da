// The mouse's motion as a frame's command: the turn's sign and size, the
// remainder carried from frame to frame, the horizon with looking on and
// off, and motion too large or a sensitivity of no number.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "app.h"
#include "demo.h"

namespace {

Command still()
{
    Command cmd;
    demo_command_of_keys(0, &cmd);
    return cmd;
}

// The turns a run of frames makes, each frame moving the mouse by dx.
std::vector<int> turns_of(const std::vector<int> &moves, double sensitivity)
{
    const MouseFeel feel = {sensitivity, false, false};
    MouseCarry carry = {0.0, 0.0};
    std::vector<int> turns;
    for (int dx : moves) {
        Command cmd = still();
        add_mouse_motion(&cmd, dx, 0, &feel, &carry);
        turns.push_back(cmd.turn);
    }
    return turns;
}

TEST(MouseMotion, TurnsByWholeStepsCarryingTheRest)
{
    const struct {
        const char *what;
        std::vector<int> moves;
        double sensitivity;
        std::vector<int> turns;
    } cases[] = {
        {"no motion", {0, 0, 0}, MOUSE_SENSITIVITY_DEFAULT, {0, 0, 0}},
        {"right turns right", {1, 3}, MOUSE_SENSITIVITY_DEFAULT, {-8, -24}},
        {"left turns left", {-1, -3}, MOUSE_SENSITIVITY_DEFAULT, {8, 24}},
        {"a pixel a frame at a half: every other frame", {1, 1, 1, 1, 1}, 0.5, {0, -1, 0, -1, 0}},
        {"the same to the left", {-1, -1, -1, -1}, 0.5, {0, 1, 0, 1}},
        {"back takes up what forth left", {1, -1, 1, -1}, 0.5, {0, 0, 0, 0}},
        {"a quarter: the fourth frame", {1, 1, 1, 1, 1, 1, 1, 1}, 0.25, {0, 0, 0, -1, 0, 0, 0, -1}},
        {"a remainder carried past a reversal", {3, -1, -1, -1}, 0.5, {-1, 0, 0, 1}},
        {"no sensitivity, no turn", {100, -100}, 0.0, {0, 0}},
        {"a negative sensitivity turns the other way", {2}, -1.5, {3}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(turns_of(c.moves, c.sensitivity), c.turns) << c.what;
    }
}

// However a movement is cut into frames, the whole of it turns as far,
// give or take the one step still carried.
TEST(MouseMotion, AMovementTurnsAsFarHoweverItIsCut)
{
    const double sensitivity = 0.3;
    const std::vector<int> pieces[] = {
        {100}, {50, 50}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 9}, std::vector<int>(100, 1),
    };
    for (const auto &moves : pieces) {
        int total = 0;
        for (int t : turns_of(moves, sensitivity)) {
            total += t;
        }
        EXPECT_GE(total, -30) << moves.size() << " pieces";
        EXPECT_LE(total, -29) << moves.size() << " pieces";
    }
}

// The mouse adds to what the keys asked; it turns the way the key of the
// same side does, and looks up as Page Up does when moved forward, or
// down when inverted.
TEST(MouseMotion, AddsToTheKeysCommandTheirWay)
{
    const MouseFeel feel = {MOUSE_SENSITIVITY_DEFAULT, true, false};
    MouseCarry carry = {0.0, 0.0};
    Command right;
    demo_command_of_keys(DEMO_RIGHT | DEMO_UP | DEMO_PGUP, &right);
    Command cmd = right;
    add_mouse_motion(&cmd, 2, -4, &feel, &carry);
    EXPECT_EQ(cmd.turn, right.turn - 16);
    EXPECT_LT(right.turn, 0);
    EXPECT_EQ(cmd.look, LOOK_UP);
    EXPECT_EQ(cmd.look_by, 12);  // 4 counts * 8 steps * 3/8
    EXPECT_EQ(cmd.step_count, right.step_count);

    // Forward looks up (look_by above zero, as LOOK_UP raises the
    // viewer's look), back down; inverted, the other way round.
    const MouseFeel inverted = {MOUSE_SENSITIVITY_DEFAULT, true, true};
    const struct {
        const MouseFeel *feel;
        int forward;
    } feels[] = {{&feel, 3}, {&inverted, -3}};
    for (const auto &f : feels) {
        Command mouse_forward = still();
        add_mouse_motion(&mouse_forward, 0, -1, f.feel, &carry);
        Command mouse_back = still();
        add_mouse_motion(&mouse_back, 0, 1, f.feel, &carry);
        EXPECT_EQ(mouse_forward.look_by, f.forward) << "inverted " << f.feel->invert;
        EXPECT_EQ(mouse_back.look_by, -f.forward) << "inverted " << f.feel->invert;
        EXPECT_EQ(carry.look, 0.0);
    }
}

TEST(MouseMotion, LooksOnlyWhenAskedWithTheRemainderCarried)
{
    const struct {
        bool look;
        double sensitivity;
        std::vector<int> moves;
        std::vector<int> look_by;
    } cases[] = {
        {false, MOUSE_SENSITIVITY_DEFAULT, {-10, 10, -1000}, {0, 0, 0}},
        {true, MOUSE_SENSITIVITY_DEFAULT, {-10, 10, 0}, {30, -30, 0}},
        // 1 count at 1: 3/8 of a unit a frame, a whole one every third frame or so.
        {true, 1.0, {-1, -1, -1, -1, -1, -1, -1, -1}, {0, 0, 1, 0, 0, 1, 0, 1}},
        // Never more than takes the horizon from one limit to the other.
        {true, MOUSE_SENSITIVITY_DEFAULT, {-100000, INT_MAX, INT_MIN}, {2 * LOOK_LIMIT, -2 * LOOK_LIMIT, 2 * LOOK_LIMIT}},
    };
    for (const auto &c : cases) {
        const MouseFeel feel = {c.sensitivity, c.look, false};
        MouseCarry carry = {0.0, 0.0};
        std::vector<int> got;
        for (int dy : c.moves) {
            Command cmd = still();
            add_mouse_motion(&cmd, 0, dy, &feel, &carry);
            EXPECT_EQ(cmd.turn, 0);
            got.push_back(cmd.look_by);
        }
        EXPECT_EQ(got, c.look_by) << "look " << c.look << ", sensitivity " << c.sensitivity;
    }
}

// A movement of whole turns leaves the heading where the motion would,
// with no overflow; a sensitivity of no number, or one that makes the
// product none, moves nothing and leaves the carry as it was.
TEST(MouseMotion, LargeMotionAndSensitivitiesOfNoNumber)
{
    for (int dx : {INT_MAX, INT_MIN, 1 << 20, -(1 << 20) - 3}) {
        const MouseFeel feel = {MOUSE_SENSITIVITY_DEFAULT, true, false};
        MouseCarry carry = {0.0, 0.0};
        Command cmd = still();
        add_mouse_motion(&cmd, dx, 0, &feel, &carry);
        EXPECT_GT(cmd.turn, -ANGLE_STEPS) << dx;
        EXPECT_LT(cmd.turn, ANGLE_STEPS) << dx;
        const long long whole = -static_cast<long long>(dx) * 8;
        EXPECT_EQ(((cmd.turn - whole) % ANGLE_STEPS + ANGLE_STEPS) % ANGLE_STEPS, 0) << dx;
        EXPECT_EQ(carry.turn, 0.0) << dx;
    }
    for (double s : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e308}) {
        const MouseFeel feel = {s, true, false};
        MouseCarry carry = {0.25, -0.5};
        Command cmd = still();
        add_mouse_motion(&cmd, 1000000, -1000000, &feel, &carry);
        EXPECT_EQ(cmd.turn, 0) << s;
        EXPECT_EQ(cmd.look_by, 0) << s;
        EXPECT_EQ(carry.turn, 0.25) << s;
        EXPECT_EQ(carry.look, -0.5) << s;
    }
}

}  // namespace
