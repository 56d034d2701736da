// input.cpp: the keys a frame sees.
//
// The library's input thread keeps its key array up to date as presses and
// releases arrive, at any moment of a frame.  A frame that looked only at
// that array would miss a key pressed and let go between two frames.  So
// the library's low-level hook notes every press here, with the time the
// key went down, and once a frame the loop takes a record of held keys.
// A key counts in a frame when
//
//   - it has been pressed since the last record was taken, or
//   - it is down as the record is taken, and has been down for at least
//     three quarters of a frame period.
//
// A key held across frames so counts in every frame that finds it down, as
// ever: a record finds a held key down a whole period after the record that
// counted its press.  A tap shorter than three quarters of a period counts
// in exactly one frame, even when a late frame is followed at once by the
// next and two records fall within the tap; a longer one counts in each
// frame whose record finds it down.
//
// Keys that act once a press (a toggle, a picture) look at a second record:
// which keys went down since the last record.  A press the key's repeat
// sends while it stays down is not a new one.
//
// The mouse's buttons are noted the same way, as the input codes after the
// keys'.  When the window loses the focus its keys' and buttons' releases
// go elsewhere, so every one of them counts as released then: a key or
// button counts as down only while the events say so, until it is pressed
// again.

#include "app.h"

#include <allegro.h>


// Set by the input thread on a press, cleared by the frame that counts it.
static std::atomic<bool> pressed_since_last_record[INPUT_CODES];
// Set by the input thread when a key goes down after a release.
static std::atomic<bool> went_down_since_last_record[INPUT_CODES];
// Whether the events say a key is down, and since when (monotonic
// nanoseconds): the first press after a release starts a hold.
static std::atomic<bool> down_by_events[INPUT_CODES];
static std::atomic<int64_t> down_since[INPUT_CODES];

static_assert(std::atomic<bool>::is_always_lock_free, "presses are noted from the library's input thread");
static_assert(std::atomic<int64_t>::is_always_lock_free, "presses are noted from the library's input thread");

static void note_event(int code, bool down, int64_t now)
{
    if (!down) {
        down_by_events[code].store(false);
        return;
    }
    if (!down_by_events[code].exchange(true)) {
        down_since[code].store(now);
        went_down_since_last_record[code].store(true);
    }
    pressed_since_last_record[code].store(true);
}

// The library's scancodes carry 0x80 on a release.
void note_key_event(int scancode, int64_t now)
{
    const int code = scancode & 0x7F;
    if (code < KEY_MAX) {
        note_event(code, (scancode & 0x80) == 0, now);
    }
}

void note_button_event(int button, bool down, int64_t now)
{
    if (button >= 0 && button < MOUSE_BUTTONS) {
        note_event(MOUSE_BUTTON_CODES + button, down, now);
    }
}

bool any_input_down()
{
    for (int k = 0; k < INPUT_CODES; k++) {
        if (down_by_events[k].load()) {
            return true;
        }
    }
    return false;
}

void release_all_input()
{
    for (int k = 0; k < INPUT_CODES; k++) {
        down_by_events[k].store(false);
        pressed_since_last_record[k].store(false);
    }
}

static void on_key_event(int scancode)
{
    note_key_event(scancode, monotonic_now());
}

void latch_key_presses()
{
    keyboard_lowlevel_callback = on_key_event;
}

// The library's MOUSE_FLAG_ bits of the press and release of each button.
static const int BUTTON_FLAGS[MOUSE_BUTTONS][2] = {
    {MOUSE_FLAG_LEFT_DOWN, MOUSE_FLAG_LEFT_UP},
    {MOUSE_FLAG_RIGHT_DOWN, MOUSE_FLAG_RIGHT_UP},
    {MOUSE_FLAG_MIDDLE_DOWN, MOUSE_FLAG_MIDDLE_UP},
};

static void on_mouse_event(int flags)
{
    const int64_t now = monotonic_now();
    for (int b = 0; b < MOUSE_BUTTONS; b++) {
        if ((flags & BUTTON_FLAGS[b][0]) != 0) {
            note_button_event(b, true, now);
        }
        if ((flags & BUTTON_FLAGS[b][1]) != 0) {
            note_button_event(b, false, now);
        }
    }
}

void latch_button_presses()
{
    mouse_callback = on_mouse_event;
}

// Whether the library says the key or button of an input code is down;
// mouse_b holds the buttons in the input codes' order.
static bool library_down(int code)
{
    if (code < KEY_MAX) {
        return key[code] != 0;
    }
    return (mouse_b & (1 << (code - MOUSE_BUTTON_CODES))) != 0;
}

// The array is read before the press is taken: a press that lands between
// the two is then counted in this frame, and its hold is timed from it.
void take_held_keys(char *held, char *went_down, int64_t now, int64_t period)
{
    const int64_t hold = period - period / 4;
    for (int k = 0; k < INPUT_CODES; k++) {
        const bool down = library_down(k) && down_by_events[k].load();
        const bool pressed = pressed_since_last_record[k].exchange(false);
        held[k] = (pressed || (down && now - down_since[k].load() >= hold)) ? 1 : 0;
        went_down[k] = went_down_since_last_record[k].exchange(false) ? 1 : 0;
    }
}
