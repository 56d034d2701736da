// mouse.cpp: the mouse's motion as a frame's command.
//
// The mouse moves by whole counts (mickeys, about a pixel of the pointer
// each) and the viewer turns by whole angle steps, so a frame's motion
// times the sensitivity is split into the whole steps the frame turns by
// and a remainder carried to the next frame: a slow movement turns too,
// one step every few frames, and a movement turns as far however it is cut
// into frames.  The remainder keeps the sign of the motion that left it,
// so that a movement back takes up what a movement forth left over.

#include "app.h"

#include <cmath>

MouseFeel mouse_feel = {MOUSE_SENSITIVITY_DEFAULT, false, false};

// The most look units a frame's motion can look by: enough to
// take it from either limit to the other, which is all apply_command does
// with more.
static constexpr double MOST_LOOK = 2.0 * LOOK_LIMIT;

// Takes the whole part out of *carry, toward zero, leaving the remainder.
static double take_whole(double *carry)
{
    const double whole = std::trunc(*carry);
    *carry -= whole;
    return whole;
}

void add_mouse_motion(Command *cmd, int dx, int dy, const MouseFeel *feel, MouseCarry *carry)
{
    // Right is the mouse's positive x and the negative turn.  Whole turns
    // are taken off a very large movement: they leave the heading as it is.
    // A sensitivity so large that the product is no number turns nothing.
    const double across = -static_cast<double>(dx) * feel->sensitivity;
    const double along =
        (feel->invert ? 1.0 : -1.0) * static_cast<double>(dy) * feel->sensitivity * MOUSE_LOOK_PER_STEP;
    if (!std::isfinite(across) || !std::isfinite(along)) {
        return;
    }
    carry->turn += across;
    const double turn = std::fmod(take_whole(&carry->turn), static_cast<double>(ANGLE_STEPS));
    cmd->turn += static_cast<int>(turn);
    if (!feel->look) {
        return;
    }
    // Forward (away from the user) is the mouse's negative y and does what
    // Page Up does, looking up; inverted, what Page Down does.
    carry->look += along;
    const double look = std::fmax(-MOST_LOOK, std::fmin(MOST_LOOK, take_whole(&carry->look)));
    cmd->look_by += static_cast<int>(look);
}
