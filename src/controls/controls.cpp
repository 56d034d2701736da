// controls.cpp: the names of the actions and of the keys, the bindings in
// force by default, and the configuration file: where it is, reading it
// (its text looked over first for what toml++ cannot be trusted with,
// then parsed, then every setting checked), and the file written when
// there is none.  A broken rule is thrown as a Refusal from where it is
// found and caught in read_config, which makes it the one-line message.

#include "controls.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <toml++/toml.h>

#include "files.h"

namespace {

// What refuse() throws. read_config turns it into "path:line: rule", or "path: rule" when the line
// is 0.
struct Refusal {
    unsigned line;  // 0: the file as a whole
    std::string rule;
};

// One row of ACTIONS, indexed by action number. `name` is both the key under [keys] and what
// action_of_name matches exactly.
struct ActionEntry {
    const char *name;
    const char *says;      // the line of the default file that explains it
    // The default codes, with NO_INPUT in a slot left empty. make_default_settings copies them, so
    // ACTIONS is the one place the defaults are set.
    int keys[ACTION_KEYS];  // by default
};

}  // namespace

// The actions and the keys they had before they could be bound: the
// arrows, Alt or AltGr with the turns stepping sideways, either Shift to
// run, the horizon's three keys, and the map's, the position's, the
// picture's and Escape; W, A, S and D besides.
static constexpr ActionEntry ACTIONS[ACTION_COUNT] = {
    {"walk", "walk forward", {KEY_UP, KEY_W}},
    {"back", "walk back", {KEY_DOWN, KEY_S}},
    {"step_left", "step sideways to the left", {KEY_A, NO_INPUT}},
    {"step_right", "step sideways to the right", {KEY_D, NO_INPUT}},
    {"turn_left", "turn left", {KEY_LEFT, NO_INPUT}},
    {"turn_right", "turn right", {KEY_RIGHT, NO_INPUT}},
    {"run", "held: turn and walk faster", {KEY_LSHIFT, KEY_RSHIFT}},
    {"sideways", "held: the turn keys step sideways instead", {KEY_ALT, KEY_ALTGR}},
    {"look_up", "look up: more of what is above, the horizon moves down", {KEY_PGUP, NO_INPUT}},
    {"look_down", "look down: more of what is below, the horizon moves up", {KEY_PGDN, NO_INPUT}},
    {"look_level", "look straight ahead again", {KEY_END, NO_INPUT}},
    {"map", "the map: over the view, alone, off", {KEY_TAB, NO_INPUT}},
    {"zoom_in", "zoom the map in", {KEY_EQUALS, KEY_PLUS_PAD}},
    {"zoom_out", "zoom the map out", {KEY_MINUS, KEY_MINUS_PAD}},
    {"position", "show or hide where you stand", {KEY_I, NO_INPUT}},
    {"screenshot", "save the view as portalwalk-NNNN.png", {KEY_F12, NO_INPUT}},
    {"quit", "quit (it cannot be left without a key)", {KEY_ESC, NO_INPUT}},
};

// Built at compile time: sensitivity 8, both mouse switches off, automatic display and an 800x600
// view. The keys start zeroed and are then filled from ACTIONS.
static constexpr Settings make_default_settings()
{
    Settings s = {8.0, false, false, WINDOW_AUTOMATIC, false, 800, 600, {}};
    // Each action's default slots, in order, so slot 0 of walk is Up and slot 1 is W.
    for (int a = 0; a < ACTION_COUNT; a++) {
        for (int k = 0; k < ACTION_KEYS; k++) {
            s.keys[a][k] = ACTIONS[a].keys[k];
        }
    }
    return s;
}

// Read by the default file's text as well, so the file written always shows these same values.
extern const Settings DEFAULT_SETTINGS = make_default_settings();

// The names of the key codes, in their order, and of the mouse's buttons.
static const char *const INPUT_NAMES[INPUT_CODES] = {
    nullptr,
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
    "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z",
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
    "Keypad 0", "Keypad 1", "Keypad 2", "Keypad 3", "Keypad 4",
    "Keypad 5", "Keypad 6", "Keypad 7", "Keypad 8", "Keypad 9",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
    "Escape", "`", "-", "=", "Backspace", "Tab", "[", "]", "Enter", ";", "'", "\\",
    "Backslash 2", ",", ".", "/", "Space", "Insert", "Delete", "Home", "End", "Page Up", "Page Down",
    "Left", "Right", "Up", "Down",
    "Keypad /", "Keypad *", "Keypad -", "Keypad +", "Keypad .", "Keypad Enter",
    "Print Screen", "Pause", "ABNT C1", "Yen", "Kana", "Convert", "No Convert", "@", "^", ":", "Kanji",
    "Keypad =", "Mac `", "Mac ;", "Command",
    "Unknown 1", "Unknown 2", "Unknown 3", "Unknown 4", "Unknown 5", "Unknown 6", "Unknown 7", "Unknown 8",
    "Left Shift", "Right Shift", "Left Ctrl", "Right Ctrl", "Alt", "AltGr", "Left Windows", "Right Windows",
    "Menu", "Scroll Lock", "Num Lock", "Caps Lock",
    "Mouse Left", "Mouse Right", "Mouse Middle",
};

// INPUT_NAMES is indexed by key code. With Caps Lock last at KEY_MAX - 1, the three mouse buttons
// take the codes from KEY_MAX on; a key added to the library would shift them.
static_assert(KEY_CAPSLOCK == KEY_MAX - 1, "the names end with the library's last key");

// Other names for a few keys, as keyboards and habits write them.
static const struct {
    // Read only by input_of_name, and only after every name in INPUT_NAMES has failed. The file
    // written by default uses INPUT_NAMES alone.
    const char *name;
    // Several names may share a code: "Ctrl" and "Control" both give Left Ctrl, and "Shift" gives
    // the left one only.
    int code;
} OTHER_NAMES[] = {
    {"Esc", KEY_ESC},        {"PgUp", KEY_PGUP},        {"PgDn", KEY_PGDN},          {"Del", KEY_DEL},
    {"Ins", KEY_INSERT},     {"Return", KEY_ENTER},     {"Left Alt", KEY_ALT},       {"Right Alt", KEY_ALTGR},
    {"Left Control", KEY_LCONTROL}, {"Right Control", KEY_RCONTROL}, {"Shift", KEY_LSHIFT},
    {"Ctrl", KEY_LCONTROL},  {"Control", KEY_LCONTROL},
};

// Null for any number outside 0 to ACTION_COUNT - 1.
const char *action_name(int action)
{
    return action >= 0 && action < ACTION_COUNT ? ACTIONS[action].name : nullptr;
}

// Exact and case-sensitive, unlike key names: "Walk" is no action. The name must not be null,
// since strcmp reads it.
int action_of_name(const char *name)
{
    for (int a = 0; a < ACTION_COUNT; a++) {
        if (std::strcmp(ACTIONS[a].name, name) == 0) {
            return a;
        }
    }
    return -1;
}

// Code 0 has no name (its entry is null), so 0 and any code out of range both give null.
const char *input_name(int code)
{
    return code > 0 && code < INPUT_CODES ? INPUT_NAMES[code] : nullptr;
}

// Whether two names are the same but for case and spaces.
static bool same_name(const char *a, const char *b)
{
    // Spaces are skipped on both sides wherever they stand. "pageup", "Page Up" and "PAGE UP" all
    // match "Page Up".
    for (;;) {
        while (*a == ' ') {
            a++;
        }
        while (*b == ' ') {
            b++;
        }
        const unsigned char ca = static_cast<unsigned char>(*a);
        const unsigned char cb = static_cast<unsigned char>(*b);
        // A match needs both names to end together, so "F1" does not match "F12": after "F1", a
        // ends while b still has '2'.
        if (ca == 0 || cb == 0) {
            return ca == cb;
        }
        // Only ASCII is folded to lower case. Bytes from 128 up, as in UTF-8 text, are compared
        // unchanged whatever the locale.
        const int la = ca < 128 ? std::tolower(ca) : ca;
        const int lb = cb < 128 ? std::tolower(cb) : cb;
        if (la != lb) {
            return false;
        }
        a++;
        b++;
    }
}

// The first name that matches wins, the library's names before OTHER_NAMES. Any code found is 1 or
// more, and -1 means no key has that name.
int input_of_name(const char *name)
{
    // Starts at 1 because INPUT_NAMES[0] is null, and same_name would read through it.
    for (int code = 1; code < INPUT_CODES; code++) {
        if (same_name(INPUT_NAMES[code], name)) {
            return code;
        }
    }
    for (const auto &other : OTHER_NAMES) {
        if (same_name(other.name, name)) {
            return other.code;
        }
    }
    return -1;
}

// `codes` is indexed by input code, nonzero for held, and needs INPUT_CODES entries. The result
// has one bit per action whose key in either slot is held: walk is held with Up, W or both.
unsigned actions_held(const Settings *settings, const char *codes)
{
    unsigned held = 0;
    for (int a = 0; a < ACTION_COUNT; a++) {
        for (int k = 0; k < ACTION_KEYS; k++) {
            const int code = settings->keys[a][k];
            // Only codes from 1 to INPUT_CODES - 1 are looked up, so no other value can index past
            // `codes`.
            if (code > 0 && code < INPUT_CODES && codes[code] != 0) {
                held |= action_bit(a);
            }
        }
    }
    return held;
}

// -------------------------------------------------------------------------
// Where the file is.
// -------------------------------------------------------------------------

bool config_path(char *path, size_t size)
{
    // Following the XDG rule, XDG_CONFIG_HOME counts only when it is absolute; a relative or empty
    // value falls back to HOME.
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    const char *home = std::getenv("HOME");
    int n;
    if (xdg != nullptr && xdg[0] == '/') {
        n = std::snprintf(path, size, "%s/portalwalk/config.toml", xdg);
    } else if (home != nullptr && home[0] != '\0') {
        n = std::snprintf(path, size, "%s/.config/portalwalk/config.toml", home);
    } else {
        // Neither variable usable: there is no path, and the caller gets false.
        return false;
    }
    // False too when snprintf failed or the path was cut short. With HOME "/home/u" the path is 38
    // characters, so `size` must be at least 39.
    return n > 0 && static_cast<size_t>(n) < size;
}

// -------------------------------------------------------------------------
// The look at the text before it is parsed.
// -------------------------------------------------------------------------

// toml++ follows a dotted key or a table header part by part down the
// stack, and nested lists and tables too, so that a text of a few
// kilobytes can overflow it.  The file needs keys of two parts at most
// ([keys] then walk, or keys.walk) and lists in a table, so these limits
// leave room for any way of writing it and none for such a text.
static const long MAX_CONFIG_SIZE = 65536;
// Nine parts, as in a.b.c.d.e.f.g.h.i = 1, is refused; eight still pass.
static const int MAX_KEY_PARTS = 8;
// Table headers count too: "[keys]" goes to depth 1 and back, and "[[x]]" reaches 2.
static const int MAX_NESTING = 8;

// Never returns. Callers lean on that, as read_sensitivity does: its `v` is set on every path that
// goes on.
[[noreturn]] static void refuse(unsigned line, std::string rule)
{
    throw Refusal{line, std::move(rule)};
}

// Past a string that starts at text[*at] with `quote`: after its closing
// quotes, or at the line end or the text's end, where the parser refuses
// it.  Basic strings have escapes; literal ones have none.  A multi-line
// string ends at the first three quotes, which may follow one or two of
// its own.
static void skip_string(const char *text, size_t size, size_t *at, unsigned *line, char quote)
{
    // `*at` is at the opening quote.
    size_t i = *at;
    // Three quotes open a multi-line string. An empty string "" followed by anything else is a
    // one-line string that closes at its second quote.
    const bool multi_line = i + 2 < size && text[i + 1] == quote && text[i + 2] == quote;
    i += multi_line ? 3 : 1;
    while (i < size) {
        const char c = text[i];
        // An unclosed one-line string stops here, at the line end. check_bounds then reads the
        // '\n' itself and counts the line.
        if (c == '\n') {
            if (!multi_line) {
                break;
            }
            ++*line;
        } else if (c == '\\' && quote == '"') {
            // A backslash at the end of a line within a multi-line string still ends that line, so
            // it is counted here, the newline being skipped with it.
            if (i + 1 < size && text[i + 1] == '\n') {
                if (!multi_line) {
                    break;
                }
                ++*line;
            }
            i++;
        } else if (c == quote) {
            // `run` counts the quotes in a row from here.
            size_t run = 1;
            while (i + run < size && text[i + run] == quote) {
                run++;
            }
            // A one-line string closes at its first quote; i++ leaves `*at` just past it.
            if (!multi_line) {
                i++;
                break;
            }
            // Three to five quotes close a multi-line string; one or two extra are the string's
            // own last characters. With `""""`, one quote is text and three close it. Only five
            // are passed at most.
            if (run >= 3) {
                i += run < 5 ? run : 5;
                break;
            }
            // One or two quotes inside are text. This and the i++ below pass the whole run: with
            // `a""b` the scan goes on at b.
            i += run - 1;
        }
        i++;
    }
    *at = i < size ? i : size;
}

// Outside strings and comments: a dot joins two parts of a key (or
// stands in a number, which has one at most), and every bracket, brace,
// comma, '=' and line end ends a key; '[' and '{' open a list, a table or
// a header, ']' and '}' close one.
static void check_bounds(const char *text, size_t size)
{
    // `parts` counts the key parts since the last character that ends a key, so "keys.walk"
    // reaches 2.
    size_t at = 0;
    unsigned line = 1;
    int depth = 0;
    int parts = 1;
    while (at < size) {
        const char c = text[at];
        // Strings are passed whole, so a dot or bracket inside a value such as "Keypad ." or "["
        // counts for nothing.
        if (c == '"' || c == '\'') {
            skip_string(text, size, &at, &line, c);
            continue;
        }
        // A comment is passed up to its line end, which is left for the loop to count.
        if (c == '#') {
            while (at < size && text[at] != '\n') {
                at++;
            }
            continue;
        }
        // A dot in a number counts as well: 8.5 makes 2 parts, well within the limit.
        if (c == '.') {
            parts++;
        } else if (c == '[' || c == '{' || c == ']' || c == '}' || c == ',' || c == '=' || c == '\n') {
            // Checked where the key ends. "a.b.c.d.e.f.g.h.i = 1" is refused at its '=' with 9
            // parts.
            if (parts > MAX_KEY_PARTS) {
                refuse(line, "a key of " + std::to_string(parts) + " parts; at most " +
                                 std::to_string(MAX_KEY_PARTS) + " are allowed");
            }
            parts = 1;
            if (c == '[' || c == '{') {
                depth++;
                if (depth > MAX_NESTING) {
                    refuse(line, "lists and tables nested more than " + std::to_string(MAX_NESTING) + " deep");
                }
            } else if ((c == ']' || c == '}') && depth > 0) {
                depth--;
            } else if (c == '\n') {
                // Lines are counted only for the messages. Line ends inside strings are counted by
                // skip_string.
                line++;
            }
        }
        at++;
    }
    // For a text whose last key runs to the end with no line end after it.
    if (parts > MAX_KEY_PARTS) {
        refuse(line, "a key of " + std::to_string(parts) + " parts; at most " + std::to_string(MAX_KEY_PARTS) +
                         " are allowed");
    }
}

// -------------------------------------------------------------------------
// The settings.
// -------------------------------------------------------------------------

static std::string quoted(const std::string &s)
{
    // The text is put between quotes as it stands, with nothing escaped.
    return "\"" + s + "\"";
}

// The line toml++ gives for where the node begins. toml++ counts lines from 1, so 0 stays free for
// the file as a whole.
static unsigned line_of(const toml::node &node)
{
    return node.source().begin.line;
}

// Takes a whole number or a floating one, so 8 and 8.0 give the same setting.
static void read_sensitivity(const toml::node &node, Settings *s)
{
    double v;
    if (const auto *i = node.as_integer()) {
        v = static_cast<double>(i->get());
    } else if (const auto *f = node.as_floating_point()) {
        v = f->get();
    } else {
        refuse(line_of(node), "mouse_sensitivity must be a number, e.g. 8");
    }
    // Written as the negation of the range so that nan, which TOML allows, fails both comparisons
    // and is refused.
    if (!(v >= MIN_MOUSE_SENSITIVITY && v <= MAX_MOUSE_SENSITIVITY)) {
        char text[160];
        std::snprintf(text, sizeof text, "mouse_sensitivity %g is out of range: from %g to %g angle steps a pixel",
                      v, MIN_MOUSE_SENSITIVITY, MAX_MOUSE_SENSITIVITY);
        refuse(line_of(node), text);
    }
    s->mouse_sensitivity = v;
}

// Only true or false. `name` is the setting named in the message.
static bool read_switch(const toml::node &node, const char *name)
{
    const auto *b = node.as_boolean();
    if (b == nullptr) {
        refuse(line_of(node), std::string(name) + " must be true or false");
    }
    return b->get();
}

static void read_display(const toml::node &node, Settings *s)
{
    // A value that is not a string becomes "", so a number meets the same refusal as a wrong word.
    const auto *text = node.as_string();
    const std::string v = text != nullptr ? text->get() : "";
    if (v == "automatic") {
        s->window = WINDOW_AUTOMATIC;
    } else if (v == "window") {
        s->window = WINDOW_WINDOWED;
    } else if (v == "fullscreen") {
        s->window = WINDOW_FULL_SCREEN;
    } else {
        refuse(line_of(node), "display must be \"automatic\", \"window\" or \"fullscreen\"");
    }
}

// "WxH", two whole numbers in decimal and nothing else, or "desktop".
static void read_size(const toml::node &node, Settings *s)
{
    const auto *text = node.as_string();
    const std::string bad = "size must be \"WxH\", e.g. \"1024x768\", or \"desktop\"";
    if (text == nullptr) {
        refuse(line_of(node), bad);
    }
    const std::string &v = text->get();
    // "desktop" sets the flag only; width and height keep what they held.
    if (v == "desktop") {
        s->desktop_size = true;
        return;
    }
    long sides[2] = {0, 0};
    size_t p = 0;
    for (int k = 0; k < 2; k++) {
        // Each side must begin with a digit, so "x600", "-800x600", "+800x600" and " 800x600" are
        // refused.
        if (p >= v.size() || v[p] < '0' || v[p] > '9') {
            refuse(line_of(node), bad);
        }
        while (p < v.size() && v[p] >= '0' && v[p] <= '9') {
            // Digits past 100000 are read but no longer added. A long run stays out of range
            // without overflowing: "99999999x600" stops at 999999.
            sides[k] = sides[k] < 100000 ? sides[k] * 10 + (v[p] - '0') : sides[k];
            p++;
        }
        // After the first side must come a lower-case 'x' ("800X600" is refused); after the
        // second, the end of the text. The p++ below passes the 'x'.
        if (k == 0 ? (p >= v.size() || v[p] != 'x') : p != v.size()) {
            refuse(line_of(node), bad);
        }
        p++;
    }
    if (sides[0] < SETTINGS_MIN_W || sides[0] > SETTINGS_MAX_W || sides[1] < SETTINGS_MIN_H ||
        sides[1] > SETTINGS_MAX_H) {
        refuse(line_of(node), "size " + v + " is out of range: each side from " + std::to_string(SETTINGS_MIN_W) +
                                  "x" + std::to_string(SETTINGS_MIN_H) + " to " + std::to_string(SETTINGS_MAX_W) +
                                  "x" + std::to_string(SETTINGS_MAX_H));
    }
    // A size given as WxH turns the desktop size off, even if the settings handed in had it on.
    s->desktop_size = false;
    s->width = static_cast<int>(sides[0]);
    s->height = static_cast<int>(sides[1]);
}

// The line each code bound came from: 0 for a default.
using BindingLines = unsigned[ACTION_COUNT][ACTION_KEYS];

// The name goes through input_of_name, so case, spaces and the other names are accepted. Any code
// returned is 1 or more.
static int key_code(const toml::node &node, const std::string &action)
{
    const auto *name = node.as_string();
    if (name == nullptr) {
        refuse(line_of(node), action + " takes a key's name or a list of one or two, e.g. [\"Up\", \"W\"]");
    }
    const int code = input_of_name(name->get().c_str());
    if (code < 0) {
        refuse(line_of(node), "unknown key " + quoted(name->get()) + " for " + action);
    }
    return code;
}

static void read_binding(int a, const toml::node &node, Settings *s, BindingLines lines)
{
    // The name is copied into a std::string once, for the messages.
    const std::string action = ACTIONS[a].name;
    // Both slots start unbound. A single name or a one-item list therefore drops the second
    // default: walk = "Up" leaves W free.
    int codes[ACTION_KEYS] = {NO_INPUT, NO_INPUT};
    // A slot that stays empty carries the binding's own line. check_each_code_once passes over
    // NO_INPUT, so that line is never reported.
    unsigned at[ACTION_KEYS] = {line_of(node), line_of(node)};
    if (const auto *list = node.as_array()) {
        // More than ACTION_KEYS names is refused. An empty list [] passes and unbinds the action.
        if (list->size() > ACTION_KEYS) {
            refuse(line_of(node), action + " has " + std::to_string(list->size()) +
                                      " keys; one or two are allowed");
        }
        for (size_t k = 0; k < list->size(); k++) {
            // Each item is checked by itself, so a number in the list is refused on the item's own
            // line.
            codes[k] = key_code(*list->get(k), action);
            at[k] = line_of(*list->get(k));
        }
        // The same key twice for one action is refused at the second. Two empty slots are equal
        // too, which the first test keeps from counting.
        if (codes[0] != NO_INPUT && codes[0] == codes[1]) {
            refuse(at[1], quoted(INPUT_NAMES[codes[1]]) + " twice for " + action);
        }
    } else {
        codes[0] = key_code(node, action);
    }
    // Only quit must keep a key. quit = [] would leave no way out but closing the window.
    if (a == ACTION_QUIT && codes[0] == NO_INPUT) {
        refuse(line_of(node), "quit needs a key");
    }
    // Both slots are written every time, along with the lines they came from.
    for (int k = 0; k < ACTION_KEYS; k++) {
        s->keys[a][k] = codes[k];
        lines[a][k] = at[k];
    }
}

// A code bound to two actions is refused on the later line of the two
// that bind it; a default is on no line.
static void check_each_code_once(const Settings *s, const BindingLines lines)
{
    // Pairs are taken across different actions only (b after a); read_binding has already refused
    // a repeat within one action. Only the first clash found is reported, since refuse throws.
    for (int a = 0; a < ACTION_COUNT; a++) {
        for (int k = 0; k < ACTION_KEYS; k++) {
            const int code = s->keys[a][k];
            // The loop condition passes over unbound slots, so two actions that are both unbound
            // do not clash.
            for (int b = a + 1; b < ACTION_COUNT && code != NO_INPUT; b++) {
                for (int j = 0; j < ACTION_KEYS; j++) {
                    if (s->keys[b][j] != code) {
                        continue;
                    }
                    const bool a_later = lines[a][k] > lines[b][j];
                    const int other = a_later ? b : a;
                    const unsigned other_line = a_later ? lines[b][j] : lines[a][k];
                    const unsigned line = a_later ? lines[a][k] : lines[b][j];
                    const std::string other_name = ACTIONS[other].name;
                    refuse(line, quoted(INPUT_NAMES[code]) + " is bound to " + other_name +
                                     (other_line == 0 ? " by default too; a key does one action (bind " +
                                                            other_name + " to another key)"
                                                      : " too; a key does one action"));
                }
            }
        }
    }
}

// Actions the table leaves out keep the bindings `s` held, and their lines stay 0, as for
// defaults.
static void read_keys(const toml::node &node, Settings *s)
{
    const toml::table *table = node.as_table();
    if (table == nullptr) {
        refuse(line_of(node), "keys must be a table: [keys], then a line for each action");
    }
    BindingLines lines = {};
    for (auto &&entry : *table) {
        const std::string name(entry.first.str());
        const int a = action_of_name(name.c_str());
        if (a < 0) {
            // An action's name, unlike a key's, must match exactly.
            refuse(entry.first.source().begin.line, "unknown action " + quoted(name));
        }
        read_binding(a, entry.second, s, lines);
    }
    // Run after every binding is read, so a key can move from one action to another in the same
    // file without a false clash.
    check_each_code_once(s, lines);
}

// Settings go into `s` in file order. A refusal midway leaves `s` half changed, which is why
// read_config reads into a copy.
static void read_settings(const toml::table &root, Settings *s)
{
    for (auto &&entry : root) {
        const std::string name(entry.first.str());
        const toml::node &value = entry.second;
        if (name == "mouse_sensitivity") {
            read_sensitivity(value, s);
        } else if (name == "mouse_look") {
            s->mouse_look = read_switch(value, "mouse_look");
        } else if (name == "invert_mouse") {
            s->invert_mouse = read_switch(value, "invert_mouse");
        } else if (name == "display") {
            read_display(value, s);
        } else if (name == "size") {
            read_size(value, s);
        } else if (name == "keys") {
            read_keys(value, s);
        } else {
            // The hint covers an action's binding written at the top level, such as walk = "W"
            // before [keys].
            refuse(entry.first.source().begin.line,
                   "unknown setting " + quoted(name) + (action_of_name(name.c_str()) >= 0 ? "; keys go under [keys]" : ""));
        }
    }
}

static void read_text(const char *path, const char *text, size_t size, Settings *s)
{
    // The text is checked before toml++ parses it, so a text nested too deep is refused before the
    // parser's recursion can reach it.
    check_bounds(text, size);
    toml::table root;
    try {
        root = toml::parse(std::string_view(text, size), std::string_view(path));
    } catch (const toml::parse_error &e) {
        // toml++'s own parse errors become a Refusal with its line and its description.
        refuse(e.source().begin.line, "not TOML: " + std::string(e.description()));
    }
    read_settings(root, s);
}

// Returns CONFIG_MISSING, CONFIG_REFUSED or CONFIG_READ. `error` is written only on a refusal.
ConfigReading read_config(const char *path, Settings *settings, char *error, size_t error_size)
{
    WholeFile file;
    FileRefusal refusal;
    if (!read_regular_file(path, MAX_CONFIG_SIZE, &file, &refusal)) {
        // No file, or a part of its path that is a file (ENOTDIR), counts as missing: no message,
        // and the caller may write the default file.
        if (refusal.kind == FILE_NOT_OPENED && (refusal.error == ENOENT || refusal.error == ENOTDIR)) {
            return CONFIG_MISSING;
        }
        char words[128];
        // A folder and a file too large get their own words. Anything else gets the words
        // refusal_words gives.
        if (refusal.kind == FILE_NOT_REGULAR && S_ISDIR(refusal.mode)) {
            std::snprintf(words, sizeof words, "it is a folder, not a file");
        } else if (refusal.kind == FILE_TOO_LARGE) {
            std::snprintf(words, sizeof words, "larger than %ld bytes; a configuration file is a few lines",
                          MAX_CONFIG_SIZE);
        } else {
            refusal_words(&refusal, words, sizeof words);
        }
        std::snprintf(error, error_size, "%s: %s", path, words);
        return CONFIG_REFUSED;
    }
    // Read into a copy that begins with the caller's values. Settings the file leaves out stay as
    // they were, and `*settings` changes only when the whole file was accepted.
    Settings read = *settings;
    ConfigReading result = CONFIG_READ;
    try {
        read_text(path, file.bytes, file.size, &read);
    } catch (const Refusal &r) {
        if (r.line > 0) {
            std::snprintf(error, error_size, "%s:%u: %s", path, r.line, r.rule.c_str());
        } else {
            std::snprintf(error, error_size, "%s: %s", path, r.rule.c_str());
        }
        result = CONFIG_REFUSED;
    } catch (const std::bad_alloc &) {
        std::snprintf(error, error_size, "%s: out of memory", path);
        result = CONFIG_REFUSED;
    }
    // Freed on every path once read_regular_file has succeeded.
    free_whole_file(&file);
    if (result == CONFIG_READ) {
        *settings = read;
    }
    return result;
}

// -------------------------------------------------------------------------
// The file written when there is none.
// -------------------------------------------------------------------------

static void add_binding(std::string *text, int a)
{
    // Two comment lines per action, such as "# walk forward" then "# walk = ["Up", "W"]", or "#
    // step_left = "A"" when there is one key. Every action's first default key is bound in
    // ACTIONS, so keys[0] always has a name.
    const int *keys = DEFAULT_SETTINGS.keys[a];
    *text += "# " + std::string(ACTIONS[a].says) + "\n# " + ACTIONS[a].name + " = ";
    if (keys[1] == NO_INPUT) {
        *text += quoted(INPUT_NAMES[keys[0]]);
    } else {
        *text += "[" + quoted(INPUT_NAMES[keys[0]]) + ", " + quoted(INPUT_NAMES[keys[1]]) + "]";
    }
    *text += "\n";
}

static std::string make_default_text()
{
    // Each value in the text comes from DEFAULT_SETTINGS: %g writes 8.0 as "8", and the size comes
    // out as "800x600".
    const Settings &d = DEFAULT_SETTINGS;
    char sensitivity[32];
    std::snprintf(sensitivity, sizeof sensitivity, "%g", d.mouse_sensitivity);
    // Every setting is commented out and the [keys] header is not. Read back, the file is an empty
    // [keys] table, which read_keys accepts while changing nothing.
    std::string text =
        "# portalwalk's settings.  Each is shown with its default, commented out:\n"
        "# take away the '#' before one and change it.  The command line's\n"
        "# options win over what is set here.\n"
        "\n"
        "# Angle steps the view turns by for each pixel the mouse moves sideways;\n"
        "# a whole turn is 8192 steps, so at 8 a movement of 512 pixels turns half round.\n"
        "# mouse_sensitivity = " + std::string(sensitivity) + "\n"
        "\n"
        "# Whether moving the mouse forward and back looks up and down.\n"
        "# mouse_look = false\n"
        "\n"
        "# Whether moving the mouse forward looks down rather than up.\n"
        "# invert_mouse = false\n"
        "\n"
        "# How the display opens: \"automatic\" (the whole screen where it can, else\n"
        "# a window), \"window\" or \"fullscreen\".\n"
        "# display = \"automatic\"\n"
        "\n"
        "# The view's size, \"WxH\" each side from 320x200 to 3840x2160, or \"desktop\".\n"
        "# size = \"" + std::to_string(d.width) + "x" + std::to_string(d.height) + "\"\n"
        "\n"
        "# The keys: one name or a list of one or two for each action, as written\n"
        "# on the keyboard (\"W\", \"Up\", \"Left Shift\", \"Page Up\", \"Keypad +\", \"F12\"),\n"
        "# or a mouse button (\"Mouse Left\", \"Mouse Right\", \"Mouse Middle\").  A key\n"
        "# does one action; case does not matter.  docs/keys.md names every key.\n"
        "[keys]\n";
    // One binding per action, in ACTIONS order.
    for (int a = 0; a < ACTION_COUNT; a++) {
        add_binding(&text, a);
    }
    return text;
}

const char *default_config_text()
{
    // Made on the first call only (a local static). The pointer returned stays valid for as long
    // as the program runs.
    static const std::string text = make_default_text();
    return text.c_str();
}

// Makes each folder of `path` that is missing, as mkdir -p does for the
// folder the file goes in; the folders made only the user may enter, as
// is usual for settings.
static bool make_folders(const char *path, char *error, size_t error_size)
{
    // The search begins at 1 so the leading '/' of an absolute path names no empty folder. Each
    // prefix up to a slash is made, and the last part, the file, never is.
    std::string folder(path);
    for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        // For "/home/u/.config/portalwalk/config.toml" it tries /home, /home/u, /home/u/.config,
        // then /home/u/.config/portalwalk. The mode is 0700 before the umask.
        if (mkdir(part.c_str(), 0700) == 0) {
            continue;
        }
        struct stat st;
        // errno is saved before stat, which may change it.
        const int e = errno;
        // A folder already there is fine. stat follows links, so a link to a folder counts as one.
        if (e == EEXIST && stat(part.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            continue;
        }
        std::snprintf(error, error_size, "cannot make the folder \"%s\": %s", part.c_str(),
                      e == EEXIST ? "something else has its name" : open_failure(e));
        return false;
    }
    return true;
}

ConfigWriting write_default_config(const char *path, char *error, size_t error_size)
{
    if (!make_folders(path, error, error_size)) {
        return CONFIG_NOT_WRITTEN;
    }
    // O_EXCL never overwrites, and it fails on a link standing at the path as well. A file that
    // appeared after read_config found none is kept.
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
        if (errno == EEXIST) {
            return CONFIG_KEPT;
        }
        std::snprintf(error, error_size, "cannot write \"%s\": %s", path, open_failure(errno));
        return CONFIG_NOT_WRITTEN;
    }
    const char *text = default_config_text();
    size_t left = std::strlen(text);
    bool written = true;
    // Writes until all is out, going on from where a short write stopped. A write cut off by a
    // signal (EINTR) is tried again.
    while (left > 0 && written) {
        const ssize_t n = write(fd, text, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        written = n > 0;
        if (written) {
            text += n;
            left -= static_cast<size_t>(n);
        }
    }
    // The write's errno is saved before close can overwrite it.
    const int write_error = written ? 0 : errno;
    const bool closed = close(fd) == 0;
    if (!written || !closed) {
        // If every write succeeded, the error reported is close's.
        const int e = written ? errno : write_error;
        // The partial file is removed so that it is not left in place of the default text, and the
        // next start can write the file again.
        unlink(path);
        std::snprintf(error, error_size, "cannot write \"%s\": %s", path, std::strerror(e));
        return CONFIG_NOT_WRITTEN;
    }
    return CONFIG_WRITTEN;
}
