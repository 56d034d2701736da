// keys.h: held keys for the tests that step frames by keys of their own
// rather than by a walk: a record of held keys from a list of key codes,
// the viewer moved by the command of a record, and one whole frame run by
// it.

#ifndef PORTALWALK_TEST_KEYS_H
#define PORTALWALK_TEST_KEYS_H

#include <gtest/gtest.h>

#include <allegro.h>

#include <ctime>
#include <vector>

#include "app.h"

// A record of held keys (or of keys gone down), as a frame takes it.
struct KeyRecord {
    char keys[INPUT_CODES] = {};
};

inline KeyRecord key_record(const std::vector<int> &codes)
{
    KeyRecord r;
    for (int k : codes) {
        r.keys[k] = 1;
    }
    return r;
}

// Moves the viewer by the command of the held keys, without the rest of a
// frame; returns the most passes one of its steps made (move.h).
inline int apply_keys(const char *keys)
{
    Command cmd;
    command_of_keys(keys, &cmd);
    return apply_command(&viewer, &cmd);
}

// One frame through run_frame, moved by the command of the held keys, the
// map keys acting as `went_down` says (null for none).
inline void run_frame_by_keys(BITMAP *target, const char *held, const char *went_down, time_t now,
                              int refresh_rate)
{
    Command cmd;
    command_of_keys(held, &cmd);
    run_frame(target, &cmd, went_down, now, refresh_rate);
}

// Two commands the same: the same turn, the same steps in the same
// order, and the same move of the horizon.
inline ::testing::AssertionResult same_command(const Command &a, const Command &b)
{
    if (a.turn != b.turn || a.step_count != b.step_count || a.look != b.look || a.look_by != b.look_by) {
        return ::testing::AssertionFailure() << "turns " << a.turn << " and " << b.turn << ", steps "
                                             << a.step_count << " and " << b.step_count << ", looks " << a.look
                                             << " and " << b.look << ", by " << a.look_by << " and " << b.look_by;
    }
    for (int i = 0; i < a.step_count; i++) {
        if (a.steps[i].way != b.steps[i].way || a.steps[i].shift != b.steps[i].shift) {
            return ::testing::AssertionFailure() << "step " << i << ": way " << a.steps[i].way << " shift "
                                                 << a.steps[i].shift << ", and way " << b.steps[i].way
                                                 << " shift " << b.steps[i].shift;
        }
    }
    return ::testing::AssertionSuccess();
}

#endif
