// command.cpp: the command a frame moves the viewer by, from the keys
// held, and a walk played frame by frame by its commands.
//
// The movement keys are LEFT, RIGHT, UP, DOWN, either SHIFT and either of
// Alt and AltGr, and the keys that move the horizon, Page Up, Page Down
// and End.  Walks of versions 1 and 2 keep one bit for each of the nine
// things they tell apart (demo.h), and the command is made from those
// bits, for the keys held as for such a walk's: one mapping for both.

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

void command_of_keys(const char *keys, Command *cmd)
{
    demo_command_of_keys(demo_keys_of(keys), cmd);
}

bool play_walk_frame(DemoPlayer *player, BITMAP *target, time_t now, int refresh_rate)
{
    Command cmd;
    if (!demo_next(player, &cmd)) {
        return false;
    }
    run_frame(target, &cmd, nullptr, now, refresh_rate);
    return true;
}
