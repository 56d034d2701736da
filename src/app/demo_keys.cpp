// demo_keys.cpp: a frame's movement keys as a walk file keeps them, and
// back.  apply_keys reads LEFT, RIGHT, UP, DOWN, either SHIFT and either
// of Alt and AltGr; a walk keeps exactly those, one bit for each of the
// six things it tells apart.

#include "app.h"

#include <allegro.h>

#include <cstring>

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
    return bits;
}

void held_keys_of(unsigned bits, char *keys)
{
    std::memset(keys, 0, KEY_MAX);
    keys[KEY_LEFT] = (bits & DEMO_LEFT) != 0 ? 1 : 0;
    keys[KEY_RIGHT] = (bits & DEMO_RIGHT) != 0 ? 1 : 0;
    keys[KEY_UP] = (bits & DEMO_UP) != 0 ? 1 : 0;
    keys[KEY_DOWN] = (bits & DEMO_DOWN) != 0 ? 1 : 0;
    keys[KEY_LSHIFT] = (bits & DEMO_SHIFT) != 0 ? 1 : 0;
    keys[KEY_ALT] = (bits & DEMO_ALT) != 0 ? 1 : 0;
}
