// command.cpp: the command a frame moves the viewer by, from the keys held
// or from a walk's keys, and a walk played frame by frame by its commands.
//
// The movement keys are LEFT, RIGHT, UP, DOWN, either SHIFT and either of
// Alt and AltGr, and the keys that move the horizon, Page Up, Page Down
// and End.  A walk keeps one bit for each of the nine things they tell
// apart (demo.h), and the command is made from those bits, for the keys
// held as for a walk's: one mapping for both.

#include "app.h"

#include <allegro.h>

#include "demo.h"

unsigned demo_keys_of(const char *keys)
{
    unsigned bits = 0;
    bits |= keys[KEY_LEFT] != 0 ? DEMO_LEFT : 0;
    bits |= keys[KEY_RIGHT] != 0 ? DEMO_RIGHT : 0;
    bits |= keys[KEY_UP] != 0 ? DEMO_UP : 0;
    bits |= keys[KEY_DOWN] != 0 ? DEMO_DOWN : 0;
    bits |= keys[KEY_LSHIFT] != 0 || keys[KEY_RSHIFT] != 0 ? DEMO_SHIFT : 0;
    bits |= keys[KEY_ALT] != 0 || keys[KEY_ALTGR] != 0 ? DEMO_ALT : 0;
    bits |= keys[KEY_PGUP] != 0 ? DEMO_PGUP : 0;
    bits |= keys[KEY_PGDN] != 0 ? DEMO_PGDN : 0;
    bits |= keys[KEY_END] != 0 ? DEMO_END : 0;
    return bits;
}

static void add_step(Command *cmd, int way, int shift)
{
    cmd->steps[cmd->step_count].way = way;
    cmd->steps[cmd->step_count].shift = shift;
    cmd->step_count++;
}

void command_of_walk_keys(unsigned bits, Command *cmd)
{
    const bool fast = (bits & DEMO_SHIFT) != 0;
    cmd->turn = 0;
    cmd->step_count = 0;
    cmd->look = LOOK_KEEP;
    cmd->look_by = 0;
    if ((bits & DEMO_ALT) != 0) {
        if ((bits & DEMO_RIGHT) != 0) {
            add_step(cmd, STEP_RIGHT, WALK_SHIFT);
        }
        if ((bits & DEMO_LEFT) != 0) {
            add_step(cmd, STEP_LEFT, WALK_SHIFT);
        }
    } else {
        const int t = fast ? FAST_TURN_STEP : TURN_STEP;
        if ((bits & DEMO_LEFT) != 0) {
            cmd->turn += t;
        }
        if ((bits & DEMO_RIGHT) != 0) {
            cmd->turn -= t;
        }
    }
    const int n = fast ? RUN_SHIFT : WALK_SHIFT;
    if ((bits & DEMO_UP) != 0) {
        add_step(cmd, STEP_FORWARD, n);
    }
    if ((bits & DEMO_DOWN) != 0) {
        add_step(cmd, STEP_BACK, n);
    }
    // End wins over the others; Page Up and Page Down together cancel.
    const unsigned look = bits & (DEMO_PGUP | DEMO_PGDN);
    if ((bits & DEMO_END) != 0) {
        cmd->look = LOOK_LEVEL;
    } else if (look == DEMO_PGUP) {
        cmd->look = LOOK_UP;
    } else if (look == DEMO_PGDN) {
        cmd->look = LOOK_DOWN;
    }
}

void command_of_keys(const char *keys, Command *cmd)
{
    command_of_walk_keys(demo_keys_of(keys), cmd);
}

bool play_walk_frame(DemoPlayer *player, BITMAP *target, time_t now, int refresh_rate)
{
    unsigned bits;
    if (!demo_next(player, &bits)) {
        return false;
    }
    Command cmd;
    command_of_walk_keys(bits, &cmd);
    run_frame(target, &cmd, nullptr, now, refresh_rate);
    return true;
}
