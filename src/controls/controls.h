// controls.h: what the user may set: the actions and the keys and mouse
// buttons bound to them, the mouse's sensitivity and looking, the window
// the program opens; and the configuration file they are read from.
//
// An input code is one of the library's key codes (KEY_A .. KEY_MAX - 1)
// or one of the three mouse buttons numbered after them.  A record of
// input codes has INPUT_CODES entries, non-zero for a code that counts.
// Every action is bound to one or two codes; a code does one action at
// most.

#ifndef PORTALWALK_CONTROLS_H
#define PORTALWALK_CONTROLS_H

#include <allegro.h>

#include <cstddef>

constexpr int INPUT_MOUSE_LEFT = KEY_MAX;
constexpr int INPUT_MOUSE_RIGHT = KEY_MAX + 1;
constexpr int INPUT_MOUSE_MIDDLE = KEY_MAX + 2;
constexpr int INPUT_CODES = KEY_MAX + 3;

// The actions, in the order the configuration file lists them.
enum Action {
    ACTION_WALK,
    ACTION_BACK,
    ACTION_STEP_LEFT,
    ACTION_STEP_RIGHT,
    ACTION_TURN_LEFT,
    ACTION_TURN_RIGHT,
    ACTION_RUN,         // held: turns, walks and steps back faster
    ACTION_SIDEWAYS,    // held: the turns step sideways instead
    ACTION_LOOK_UP,
    ACTION_LOOK_DOWN,
    ACTION_LOOK_LEVEL,
    ACTION_MAP,         // these six act once a press
    ACTION_ZOOM_IN,
    ACTION_ZOOM_OUT,
    ACTION_POSITION,
    ACTION_SCREENSHOT,
    ACTION_QUIT,        // held: the program ends
    ACTION_COUNT
};

// A set of actions: bit 1 << action.
constexpr unsigned action_bit(int action)
{
    return 1u << action;
}

constexpr int ACTION_KEYS = 2;  // codes bound to one action at most
constexpr int NO_INPUT = -1;    // an empty place among an action's codes

// The action's name in the configuration file ("step_left"); null for
// none.  -1 when a name is no action's.
const char *action_name(int action);
int action_of_name(const char *name);

// The name a user reads on the keyboard ("W", "Left Shift", "Page Up",
// "Keypad +", "Mouse Left"); null for a code that is none.  Every code
// from 1 to INPUT_CODES - 1 has one, and no two the same.
const char *input_name(int code);
// The code of a name, or of one of a few other names for the same keys
// ("Esc", "PgUp", "Return", "Ctrl"): case and spaces do not matter.  -1
// when the name is no key's.
int input_of_name(const char *name);

// How the display opens when the command line does not say.
enum WindowSetting { WINDOW_AUTOMATIC, WINDOW_WINDOWED, WINDOW_FULL_SCREEN };

// The sizes a view may have, each side on its own.
constexpr int SETTINGS_MIN_W = 320;
constexpr int SETTINGS_MIN_H = 200;
constexpr int SETTINGS_MAX_W = 3840;
constexpr int SETTINGS_MAX_H = 2160;

// The mouse's sensitivity: angle steps (ANGLE_STEPS a whole turn) a
// pixel of sideways movement turns by.  At the default a movement of
// 512 pixels turns half round.
constexpr double MIN_MOUSE_SENSITIVITY = 0.01;
constexpr double MAX_MOUSE_SENSITIVITY = 1024.0;

struct Settings {
    double mouse_sensitivity;
    bool mouse_look;    // moving the mouse forward and back looks up and down
    bool invert_mouse;  // and forward looks down rather than up
    int window;       // a WindowSetting
    bool desktop_size;  // the view as large as the desktop; else width x height
    int width;
    int height;
    int keys[ACTION_COUNT][ACTION_KEYS];  // codes, NO_INPUT for an empty place
};

// What holds when nothing is set: the window opened as ever, 800 x 600,
// and the keys of the table in controls.cpp.
extern const Settings DEFAULT_SETTINGS;

// The actions with a code bound to them held in `codes`, a record of
// INPUT_CODES entries.
unsigned actions_held(const Settings *settings, const char *codes);

// Where the configuration file is: $XDG_CONFIG_HOME/portalwalk/config.toml,
// or ~/.config/portalwalk/config.toml when XDG_CONFIG_HOME is unset, empty
// or not an absolute path.  False when neither it nor HOME says.
bool config_path(char *path, size_t size);

enum ConfigReading {
    CONFIG_READ,     // *settings holds the file's settings over the defaults
    CONFIG_MISSING,  // there is no such file (nor its folder); *settings untouched
    CONFIG_REFUSED,  // `error` says why, as "FILE:LINE: rule"; *settings untouched
};

// Reads the configuration file at `path` into *settings.  Every setting
// it leaves out keeps the default.  A setting of keys names the action's
// codes, one name or a list of one or two; an empty list leaves the
// action unbound (quit excepted).
ConfigReading read_config(const char *path, Settings *settings, char *error, size_t error_size);

// The text of the file written when there is none: every setting with its
// default, commented out, with a line saying what it does.
const char *default_config_text();

enum ConfigWriting {
    CONFIG_WRITTEN,
    CONFIG_KEPT,          // a file was there already: it is left as it is
    CONFIG_NOT_WRITTEN,   // `error` says why; nothing is left half written
};

// Writes default_config_text() to `path`, making the folders that lead to
// it, never over a file that is there.
ConfigWriting write_default_config(const char *path, char *error, size_t error_size);

#endif
