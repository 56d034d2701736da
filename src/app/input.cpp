// input.cpp: the keys a frame sees.
//
// The library's input thread keeps its key array up to date as presses and
// releases arrive, at any moment of a frame.  A frame that looked only at
// that array would miss a key pressed and let go between two frames.  So
// the library's low-level hook notes every press here, and once a frame
// the loop takes a record of held keys: a key counts when it is down as the
// record is taken, or has been pressed since the last record was taken.
// A key held across frames counts in every frame that finds it down, as
// ever.  A tap shorter than the time between two records counts in exactly
// one frame: the one whose record finds it down, or else the next; a
// longer one in each frame whose record finds it down.

#include "app.h"

#include <allegro.h>

// Set by the input thread on a press, cleared by the frame that counts it.
static std::atomic<bool> pressed_since_last_record[KEY_MAX];

static_assert(std::atomic<bool>::is_always_lock_free, "presses are noted from the library's input thread");

// The library's scancodes carry 0x80 on a release.
void note_key_event(int scancode)
{
    const int code = scancode & 0x7F;
    if ((scancode & 0x80) == 0 && code < KEY_MAX) {
        pressed_since_last_record[code].store(true);
    }
}

void latch_key_presses()
{
    keyboard_lowlevel_callback = note_key_event;
}

// The array is read before the press is taken: a press that lands between
// the two is then counted in this frame and not again in the next.
void take_held_keys(char *held)
{
    for (int k = 0; k < KEY_MAX; k++) {
        const bool down = key[k] != 0;
        const bool pressed = pressed_since_last_record[k].exchange(false);
        held[k] = (down || pressed) ? 1 : 0;
    }
}
