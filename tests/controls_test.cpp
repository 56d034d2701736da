// The controls: the names of the keys and actions, the bindings of old
// with W/A/S/D besides, the configuration file read, refused and written,
// and the bindings driving the commands, the map, the screenshot and quit.

#include <gtest/gtest.h>

#include <allegro.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "app.h"
#include "controls.h"
#include "demo.h"
#include "keys.h"

namespace {

// Makes a fresh folder under /tmp with mkdtemp and returns its path, or an empty string if none
// could be made. Callers remove the folder, and anything they put in it, themselves.
std::string temp_folder()
{
    // This has to be a writable array, not a string literal, because mkdtemp rewrites the six
    // trailing X's in place to name the folder.
    char pattern[] = "/tmp/portalwalk-controls-XXXXXX";
    const char *dir = mkdtemp(pattern);
    // The std::string is built here from the local array, before the array goes out of scope.
    return dir != nullptr ? dir : "";
}

// Writes the text byte for byte, with no newline translation, and returns the path so that a call
// can stand where a path is wanted. The temporary stream closes at the end of the statement, so
// the file is complete before the path is returned.
std::string write_text(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Reads the whole file byte for byte; a file that cannot be opened reads as an empty string.
std::string text_of(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Compares field by field: the mouse, display and size settings, then every one of the ACTION_KEYS
// slots of every action. A change to an action's second key alone therefore counts as a
// difference.
bool same_settings(const Settings &a, const Settings &b)
{
    if (a.mouse_sensitivity != b.mouse_sensitivity || a.mouse_look != b.mouse_look ||
        a.invert_mouse != b.invert_mouse || a.window != b.window ||
        a.desktop_size != b.desktop_size || a.width != b.width || a.height != b.height) {
        return false;
    }
    for (int i = 0; i < ACTION_COUNT; i++) {
        for (int k = 0; k < ACTION_KEYS; k++) {
            if (a.keys[i][k] != b.keys[i][k]) {
                return false;
            }
        }
    }
    return true;
}

// Puts the settings in force back to the defaults when a test ends.
struct DefaultSettings : ::testing::Test {
    // The Bindings tests rebind keys in the global settings directly; putting the defaults back
    // here keeps one test's bindings from leaking into the next.
    void TearDown() override { settings = DEFAULT_SETTINGS; }
};

}  // namespace

// Every code from 1 to INPUT_CODES - 1 has a non-empty name that no other code has. The name reads
// back to the same code written as it is, in lower case, in upper case, and with its spaces taken
// out.
TEST(ControlNames, EveryCodeHasOneNameReadBackInAnyCase)
{
    std::set<std::string> seen;
    for (int code = 1; code < INPUT_CODES; code++) {
        const char *name = input_name(code);
        ASSERT_NE(name, nullptr) << code;
        ASSERT_NE(name[0], '\0') << code;
        EXPECT_TRUE(seen.insert(name).second) << "two codes are named " << name;
        EXPECT_EQ(input_of_name(name), code) << name;
        std::string lower(name);
        std::string upper(name);
        // The name without its spaces, e.g. "Left Shift" becomes "LeftShift" and "Page Up" becomes
        // "PageUp", which must still give the code.
        std::string squeezed;
        for (char &c : lower) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        for (char &c : upper) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        for (char c : std::string(name)) {
            if (c != ' ') {
                squeezed += c;
            }
        }
        EXPECT_EQ(input_of_name(lower.c_str()), code) << lower;
        EXPECT_EQ(input_of_name(upper.c_str()), code) << upper;
        EXPECT_EQ(input_of_name(squeezed.c_str()), code) << squeezed;
    }
    // Code 0, INPUT_CODES and negative codes lie outside the named range and have no name.
    EXPECT_EQ(input_name(0), nullptr);
    EXPECT_EQ(input_name(INPUT_CODES), nullptr);
    EXPECT_EQ(input_name(-1), nullptr);

    // The written forms of some keys, then other names for the same keys, then strings that name
    // nothing (-1). The last group includes a bare prefix ("Keypad", "Mouse"), a key past F12, a
    // name with its words swapped and a letter given twice.
    const struct {
        const char *name;
        int code;
    } named[] = {
        {"W", KEY_W},          {"Up", KEY_UP},           {"Left Shift", KEY_LSHIFT}, {"Page Up", KEY_PGUP},
        {"F12", KEY_F12},      {"Tab", KEY_TAB},         {"Escape", KEY_ESC},        {"Keypad +", KEY_PLUS_PAD},
        {"=", KEY_EQUALS},     {"-", KEY_MINUS},         {"Keypad -", KEY_MINUS_PAD}, {"AltGr", KEY_ALTGR},
        {"5", KEY_5},          {"Keypad 5", KEY_5_PAD},  {"Space", KEY_SPACE},       {"Caps Lock", KEY_CAPSLOCK},
        {"Mouse Left", INPUT_MOUSE_LEFT}, {"Mouse Right", INPUT_MOUSE_RIGHT}, {"Mouse Middle", INPUT_MOUSE_MIDDLE},
        // Other names for the same keys.
        {"esc", KEY_ESC},      {"PgUp", KEY_PGUP},       {"pgdn", KEY_PGDN},         {"Return", KEY_ENTER},
        {"Ctrl", KEY_LCONTROL}, {"Right Alt", KEY_ALTGR}, {"Del", KEY_DEL},
        // None.
        {"", -1},              {"Jump", -1},             {"Mouse", -1},              {"F13", -1},
        {"Keypad", -1},        {"Shift Left", -1},       {"WW", -1},
    };
    for (const auto &n : named) {
        EXPECT_EQ(input_of_name(n.name), n.code) << n.name;
    }
}

// Action names are unique and read back to their actions. Unlike key names they are matched as
// written, so "Walk" names nothing; action_name(ACTION_COUNT) is null.
TEST(ControlNames, ActionsByName)
{
    std::set<std::string> seen;
    for (int a = 0; a < ACTION_COUNT; a++) {
        ASSERT_NE(action_name(a), nullptr);
        EXPECT_TRUE(seen.insert(action_name(a)).second) << action_name(a);
        EXPECT_EQ(action_of_name(action_name(a)), a);
    }
    EXPECT_EQ(action_name(ACTION_COUNT), nullptr);
    EXPECT_EQ(action_of_name("jump"), -1);
    EXPECT_EQ(action_of_name("Walk"), -1);  // the file's keys are written as they are
    EXPECT_EQ(action_of_name("step_left"), ACTION_STEP_LEFT);
}

// The keys of old keep what they did, W/A/S/D come besides, and no code
// does two actions.
TEST(ControlDefaults, TheKeysOfOldAndWasd)
{
    const Settings &d = DEFAULT_SETTINGS;
    // The first and second key of each action, with NO_INPUT for an empty slot. A and D are the
    // only keys of stepping; the keys of old still step through the sideways action together with
    // Left and Right.
    const struct {
        int action;
        int first;
        int second;
    } keys[] = {
        {ACTION_WALK, KEY_UP, KEY_W},           {ACTION_BACK, KEY_DOWN, KEY_S},
        {ACTION_STEP_LEFT, KEY_A, NO_INPUT},    {ACTION_STEP_RIGHT, KEY_D, NO_INPUT},
        {ACTION_TURN_LEFT, KEY_LEFT, NO_INPUT}, {ACTION_TURN_RIGHT, KEY_RIGHT, NO_INPUT},
        {ACTION_RUN, KEY_LSHIFT, KEY_RSHIFT},   {ACTION_SIDEWAYS, KEY_ALT, KEY_ALTGR},
        {ACTION_LOOK_UP, KEY_PGUP, NO_INPUT},   {ACTION_LOOK_DOWN, KEY_PGDN, NO_INPUT},
        {ACTION_LOOK_LEVEL, KEY_END, NO_INPUT}, {ACTION_MAP, KEY_TAB, NO_INPUT},
        {ACTION_ZOOM_IN, KEY_EQUALS, KEY_PLUS_PAD}, {ACTION_ZOOM_OUT, KEY_MINUS, KEY_MINUS_PAD},
        {ACTION_POSITION, KEY_I, NO_INPUT},     {ACTION_SCREENSHOT, KEY_F12, NO_INPUT},
        {ACTION_QUIT, KEY_ESC, NO_INPUT},
    };
    // The table has to list every action; a new action fails this until it is added here.
    ASSERT_EQ(sizeof keys / sizeof keys[0], size_t{ACTION_COUNT});
    for (const auto &k : keys) {
        EXPECT_EQ(d.keys[k.action][0], k.first) << action_name(k.action);
        EXPECT_EQ(d.keys[k.action][1], k.second) << action_name(k.action);
    }
    // No code is bound twice across all actions and both slots: inserting a code already in the
    // set returns false.
    std::set<int> bound;
    for (int a = 0; a < ACTION_COUNT; a++) {
        for (int k = 0; k < ACTION_KEYS; k++) {
            if (d.keys[a][k] != NO_INPUT) {
                EXPECT_TRUE(bound.insert(d.keys[a][k]).second) << input_name(d.keys[a][k]);
            }
        }
    }
    // The defaults other than the keys. The same values appear in the written default file (see
    // TheDefaultTextHoldsEverySettingAtItsDefault).
    EXPECT_EQ(d.mouse_sensitivity, 8.0);
    EXPECT_FALSE(d.mouse_look);
    EXPECT_EQ(d.window, WINDOW_AUTOMATIC);
    EXPECT_FALSE(d.desktop_size);
    EXPECT_EQ(d.width, 800);
    EXPECT_EQ(d.height, 600);
    // Each action held by each of its codes and by nothing else.
    for (int a = 0; a < ACTION_COUNT; a++) {
        for (int k = 0; k < ACTION_KEYS; k++) {
            if (d.keys[a][k] != NO_INPUT) {
                // key_record holds only the given codes, and actions_held returns a mask of action
                // bits. Equality with action_bit(a) means this code turns on its own action and no
                // other.
                EXPECT_EQ(actions_held(&d, key_record({d.keys[a][k]}).keys), action_bit(a)) << action_name(a);
            }
        }
    }
    // Codes that no action is bound to give an empty mask.
    EXPECT_EQ(actions_held(&d, key_record({KEY_HOME, KEY_K, INPUT_MOUSE_LEFT}).keys), 0u);
}

// Reads `text` as the file config.toml of a folder of its own into a copy
// of the defaults.
struct Read {
    // result is the reading's outcome; settings starts as a copy of the defaults, so a refused
    // file can be checked to have changed nothing.
    ConfigReading result;
    Settings settings;
    std::string error;  // less the path
};

// Each call writes to a new folder, reads the file, then deletes it. The message begins with the
// full temporary path, which differs from run to run, so that prefix is replaced, e.g.
// "/tmp/portalwalk-controls-XXXXXX/config.toml:3: …" becomes "config.toml:3: …", which the tests
// can compare exactly.
Read read_text(const std::string &text)
{
    const std::string folder = temp_folder();
    const std::string path = write_text(folder + "/config.toml", text);
    Read r;
    r.settings = DEFAULT_SETTINGS;
    // The buffer starts empty, so a reading that writes no message leaves r.error empty.
    char error[1024] = "";
    r.result = read_config(path.c_str(), &r.settings, error, sizeof error);
    r.error = error;
    // rfind(path, 0) == 0 tests whether the message starts with the path; only such a message is
    // rewritten.
    if (r.error.rfind(path, 0) == 0) {
        r.error = "config.toml" + r.error.substr(path.size());
    }
    // The file goes first because rmdir removes only an empty folder.
    unlink(path.c_str());
    rmdir(folder.c_str());
    return r;
}

TEST(ConfigFile, GoodFilesSetWhatTheySayAndNothingElse)
{
    // Each case gives the text and the changes it should make to the defaults. A single string
    // binds one key and empties the second slot. An empty list empties step_left, which has no
    // second key. Naming an action's default key, as look_up = "PAGE UP" does, changes nothing.
    const struct {
        const char *text;
        void (*expect)(Settings *);
    } cases[] = {
        {"", [](Settings *) {}},
        {"# nothing but a comment\n\n[keys]\n", [](Settings *) {}},
        {"mouse_sensitivity = 2.5\n", [](Settings *s) { s->mouse_sensitivity = 2.5; }},
        {"mouse_sensitivity = 16\n", [](Settings *s) { s->mouse_sensitivity = 16; }},
        {"mouse_look = true\n", [](Settings *s) { s->mouse_look = true; }},
        {"invert_mouse = true\n", [](Settings *s) { s->invert_mouse = true; }},
        {"display = \"window\"\n", [](Settings *s) { s->window = WINDOW_WINDOWED; }},
        {"display = \"fullscreen\"\n", [](Settings *s) { s->window = WINDOW_FULL_SCREEN; }},
        {"display = \"automatic\"\n", [](Settings *) {}},
        {"size = \"1024x768\"\n",
         [](Settings *s) {
             s->width = 1024;
             s->height = 768;
         }},
        {"size = \"320x200\"\n",
         [](Settings *s) {
             s->width = 320;
             s->height = 200;
         }},
        {"size = \"desktop\"\n", [](Settings *s) { s->desktop_size = true; }},
        {"[keys]\nwalk = \"K\"\n",
         [](Settings *s) {
             s->keys[ACTION_WALK][0] = KEY_K;
             s->keys[ACTION_WALK][1] = NO_INPUT;
         }},
        {"[keys]\nwalk = [\"k\", \"mouse left\"]\nquit = [\"Q\"]\n",
         [](Settings *s) {
             s->keys[ACTION_WALK][0] = KEY_K;
             s->keys[ACTION_WALK][1] = INPUT_MOUSE_LEFT;
             // Quit's second slot is NO_INPUT by default, so only the first slot changes.
             s->keys[ACTION_QUIT][0] = KEY_Q;
         }},
        {"keys.step_left = []\nkeys.look_up = \"PAGE UP\"\n",
         [](Settings *s) { s->keys[ACTION_STEP_LEFT][0] = NO_INPUT; }},
        {"keys = { screenshot = \"Print Screen\", map = \"M\" }\n",
         [](Settings *s) {
             s->keys[ACTION_SCREENSHOT][0] = KEY_PRTSCR;
             s->keys[ACTION_MAP][0] = KEY_M;
         }},
        // Keys swapped between two actions in one file.
        {"[keys]\nwalk = \"S\"\nback = \"W\"\n",
         [](Settings *s) {
             // Each key moves to the other action within one file; only the bindings at the end of
             // the file are checked for a key doing two actions, so a swap is taken.
             s->keys[ACTION_WALK][0] = KEY_S;
             s->keys[ACTION_WALK][1] = NO_INPUT;
             s->keys[ACTION_BACK][0] = KEY_W;
             s->keys[ACTION_BACK][1] = NO_INPUT;
         }},
    };
    // Each case starts again from the defaults, so no case depends on the one before it.
    for (const auto &c : cases) {
        Settings expected = DEFAULT_SETTINGS;
        c.expect(&expected);
        const Read r = read_text(c.text);
        ASSERT_EQ(r.result, CONFIG_READ) << c.text << "\n" << r.error;
        EXPECT_TRUE(same_settings(r.settings, expected)) << c.text;
    }
}

TEST(ConfigFile, BadFilesAreRefusedWithTheLineAndTheRule)
{
    // Nine '[' then nine ']' make lists nested nine deep, one more than the 8 that the reader
    // accepts.
    const std::string deep = std::string(9, '[') + std::string(9, ']');
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"[keys]\nwalk = \"K\"\njump = \"J\"\n", "config.toml:3: unknown action \"jump\""},
        {"[keys]\nwalk = \"Hyper\"\n", "config.toml:2: unknown key \"Hyper\" for walk"},
        {"[keys]\nwalk = [\"W\", \"Nope\"]\n", "config.toml:2: unknown key \"Nope\" for walk"},
        {"walk = \"K\"\n", "config.toml:1: unknown setting \"walk\"; keys go under [keys]"},
        {"\nspeed = 3\n", "config.toml:2: unknown setting \"speed\""},
        {"mouse_sensitivity = \"fast\"\n", "config.toml:1: mouse_sensitivity must be a number, e.g. 8"},
        {"mouse_sensitivity = 0\n",
         "config.toml:1: mouse_sensitivity 0 is out of range: from 0.01 to 1024 angle steps a pixel"},
        {"mouse_sensitivity = -3.5\n",
         "config.toml:1: mouse_sensitivity -3.5 is out of range: from 0.01 to 1024 angle steps a pixel"},
        {"mouse_sensitivity = nan\n",
         "config.toml:1: mouse_sensitivity nan is out of range: from 0.01 to 1024 angle steps a pixel"},
        {"mouse_sensitivity = inf\n",
         "config.toml:1: mouse_sensitivity inf is out of range: from 0.01 to 1024 angle steps a pixel"},
        {"mouse_look = 1\n", "config.toml:1: mouse_look must be true or false"},
        {"invert_mouse = \"yes\"\n", "config.toml:1: invert_mouse must be true or false"},
        {"display = \"big\"\n", "config.toml:1: display must be \"automatic\", \"window\" or \"fullscreen\""},
        {"size = \"1024\"\n", "config.toml:1: size must be \"WxH\", e.g. \"1024x768\", or \"desktop\""},
        {"size = \"1024x768x\"\n", "config.toml:1: size must be \"WxH\", e.g. \"1024x768\", or \"desktop\""},
        {"size = \"x768\"\n", "config.toml:1: size must be \"WxH\", e.g. \"1024x768\", or \"desktop\""},
        {"size = 1024\n", "config.toml:1: size must be \"WxH\", e.g. \"1024x768\", or \"desktop\""},
        {"size = \"319x200\"\n", "config.toml:1: size 319x200 is out of range: each side from 320x200 to 3840x2160"},
        {"size = \"3840x2161\"\n",
         "config.toml:1: size 3840x2161 is out of range: each side from 320x200 to 3840x2160"},
        {"keys = 3\n", "config.toml:1: keys must be a table: [keys], then a line for each action"},
        {"[keys]\nwalk = 3\n",
         "config.toml:2: walk takes a key's name or a list of one or two, e.g. [\"Up\", \"W\"]"},
        {"[keys]\nwalk = [\"W\", \"Up\", \"K\"]\n", "config.toml:2: walk has 3 keys; one or two are allowed"},
        {"[keys]\nwalk = [\"W\", \"w\"]\n", "config.toml:2: \"W\" twice for walk"},
        {"[keys]\nquit = []\n", "config.toml:2: quit needs a key"},
        {"[keys]\nback = \"W\"\n",
         "config.toml:2: \"W\" is bound to walk by default too; a key does one action (bind walk to another key)"},
        {"[keys]\nwalk = \"K\"\n\nmap = \"K\"\n", "config.toml:4: \"K\" is bound to walk too; a key does one action"},
        {"[keys]\nmap = \"K\"\nwalk = [\"J\",\n  \"K\"]\n",
         "config.toml:4: \"K\" is bound to map too; a key does one action"},
        {"mouse_look = yes\n", "config.toml:1: not TOML: Error while parsing value: could not determine value type"},
        {"a = 1\na = 2\n", "config.toml:2: not TOML: Error while parsing key-value pair: cannot redefine existing integer 'a'"},
        // What toml++ must not be given.
        {"x = " + deep + "\n", "config.toml:1: lists and tables nested more than 8 deep"},
        {"\na.b.c.d.e.f.g.h.i = 1\n", "config.toml:2: a key of 9 parts; at most 8 are allowed"},
        {"[a.b.c.d.e.f.g.h.i]\n", "config.toml:1: a key of 9 parts; at most 8 are allowed"},
        {std::string(70000, '#'), "config.toml: larger than 65536 bytes; a configuration file is a few lines"},
    };
    // The outcome, the exact message and the unchanged settings are checked for every case.
    for (const auto &c : cases) {
        const Read r = read_text(c.text);
        EXPECT_EQ(r.result, CONFIG_REFUSED) << c.text;
        EXPECT_EQ(r.error, c.message) << c.text.substr(0, 200);
        EXPECT_TRUE(same_settings(r.settings, DEFAULT_SETTINGS)) << "a refused file changes nothing: " << c.text;
    }
}

// A missing file is CONFIG_MISSING, and so is a path that passes through a regular file as if it
// were a folder. A folder or a device at the path is refused, each with its own message. The same
// settings go through all four reads and must still be the defaults at the end.
TEST(ConfigFile, MissingFolderAndDeviceAreToldApart)
{
    const std::string folder = temp_folder();
    Settings s = DEFAULT_SETTINGS;
    char error[1024] = "";
    EXPECT_EQ(read_config((folder + "/none.toml").c_str(), &s, error, sizeof error), CONFIG_MISSING);
    // A regular file, so that "file/none.toml" has a file where a folder should be.
    std::ofstream(folder + "/file") << "x";
    EXPECT_EQ(read_config((folder + "/file/none.toml").c_str(), &s, error, sizeof error), CONFIG_MISSING);
    unlink((folder + "/file").c_str());
    EXPECT_EQ(read_config(folder.c_str(), &s, error, sizeof error), CONFIG_REFUSED);
    EXPECT_EQ(std::string(error), folder + ": it is a folder, not a file");
    EXPECT_EQ(read_config("/dev/null", &s, error, sizeof error), CONFIG_REFUSED);
    EXPECT_EQ(std::string(error), "/dev/null: a device, not a regular file");
    EXPECT_TRUE(same_settings(s, DEFAULT_SETTINGS));
    rmdir(folder.c_str());
}

// The file written when there is none reads as the defaults, and as the
// defaults again with every setting's '#' taken away; every setting and
// every action is in it.
TEST(ConfigFile, TheDefaultTextHoldsEverySettingAtItsDefault)
{
    // The text read as written, with every setting commented out, must give exactly the defaults.
    const std::string text = default_config_text();
    const Read as_written = read_text(text);
    ASSERT_EQ(as_written.result, CONFIG_READ) << as_written.error;
    EXPECT_TRUE(same_settings(as_written.settings, DEFAULT_SETTINGS));

    std::istringstream lines(text);
    std::string line;
    std::string uncommented;
    int settings_shown = 0;
    // Only lines that begin with "# " and contain " = " count as settings shown in comment; their
    // "# " is dropped, and every other line is kept as it is.
    while (std::getline(lines, line)) {
        if (line.rfind("# ", 0) == 0 && line.find(" = ") != std::string::npos) {
            line = line.substr(2);
            settings_shown++;
        }
        uncommented += line + "\n";
    }
    // The five general settings (mouse_sensitivity, mouse_look, invert_mouse, display, size) plus
    // one line per action, e.g. 5 + 17 = 22 with the seventeen actions of the defaults table.
    EXPECT_EQ(settings_shown, 5 + ACTION_COUNT);
    for (int a = 0; a < ACTION_COUNT; a++) {
        // The leading "\n" means each action's name must begin a line of its own.
        EXPECT_NE(uncommented.find("\n" + std::string(action_name(a)) + " = "), std::string::npos) << action_name(a);
    }
    for (const char *s : {"mouse_sensitivity = 8", "mouse_look = false", "invert_mouse = false", "display = \"automatic\"",
                          "size = \"800x600\"", "walk = [\"Up\", \"W\"]", "zoom_in = [\"=\", \"Keypad +\"]"}) {
        // A newline on both sides makes each string match a whole line, value included.
        EXPECT_NE(uncommented.find(std::string("\n") + s + "\n"), std::string::npos) << s;
    }
    // With every setting now given explicitly at its default, the text must still read and still
    // give exactly the defaults, so the values written agree with DEFAULT_SETTINGS.
    const Read every = read_text(uncommented);
    ASSERT_EQ(every.result, CONFIG_READ) << every.error << "\n" << uncommented;
    EXPECT_TRUE(same_settings(every.settings, DEFAULT_SETTINGS));
}

// Written once, with the folders that lead to it; never over a file that
// is there.
TEST(ConfigFile, TheDefaultFileIsWrittenOnceAndNeverOverAUsersFile)
{
    const std::string home = temp_folder();
    // Three folders deep, none of which exists yet; writing has to make all of them.
    const std::string path = home + "/a/b/portalwalk/config.toml";
    char error[1024] = "";
    ASSERT_EQ(write_default_config(path.c_str(), error, sizeof error), CONFIG_WRITTEN) << error;
    EXPECT_EQ(text_of(path), default_config_text());
    struct stat st;
    ASSERT_EQ(stat((home + "/a/b/portalwalk").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));

    // The user's own file stands at the path; a second write must keep it as it is.
    write_text(path, "[keys]\nwalk = \"K\"\n");
    EXPECT_EQ(write_default_config(path.c_str(), error, sizeof error), CONFIG_KEPT);
    EXPECT_EQ(text_of(path), "[keys]\nwalk = \"K\"\n");

    // A folder that cannot be made, whoever runs the test: a file stands
    // where it would go.  Nothing is written.
    write_text(home + "/file", "x");
    // A regular file stands where a folder is needed, so the folder cannot be made, whatever the
    // permissions of the user running the test.
    const std::string blocked = home + "/file/portalwalk/config.toml";
    EXPECT_EQ(write_default_config(blocked.c_str(), error, sizeof error), CONFIG_NOT_WRITTEN);
    EXPECT_EQ(std::string(error), "cannot make the folder \"" + home + "/file\": something else has its name");
    EXPECT_EQ(text_of(home + "/file"), "x");
    // Removes the whole tree, a/b/portalwalk and file included; std::system returns 0 when the
    // command succeeds.
    const std::string cleanup = "rm -r " + home;
    EXPECT_EQ(std::system(cleanup.c_str()), 0);
}

// An absolute, non-empty XDG_CONFIG_HOME gives the folder; one that is empty, unset or relative
// falls back to HOME/.config. With neither usable there is no path. The environment is saved first
// and put back at the end.
TEST(ConfigFile, ThePathFollowsXdgConfigHomeElseHome)
{
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    const char *home = std::getenv("HOME");
    // The values are copied, because getenv's pointers may not stay valid once setenv changes the
    // variables.
    const std::string kept_xdg = xdg != nullptr ? xdg : "";
    const std::string kept_home = home != nullptr ? home : "";
    const struct {
        const char *xdg;   // null: unset
        const char *home;
        const char *path;  // null: none
    } cases[] = {
        {"/x/conf", "/home/u", "/x/conf/portalwalk/config.toml"},
        {"", "/home/u", "/home/u/.config/portalwalk/config.toml"},
        {nullptr, "/home/u", "/home/u/.config/portalwalk/config.toml"},
        {"relative/conf", "/home/u", "/home/u/.config/portalwalk/config.toml"},
        {"/x/conf", nullptr, "/x/conf/portalwalk/config.toml"},
        {nullptr, nullptr, nullptr},
        {"", "", nullptr},
    };
    for (const auto &c : cases) {
        c.xdg != nullptr ? setenv("XDG_CONFIG_HOME", c.xdg, 1) : unsetenv("XDG_CONFIG_HOME");
        c.home != nullptr ? setenv("HOME", c.home, 1) : unsetenv("HOME");
        char path[256] = "";
        const bool found = config_path(path, sizeof path);
        EXPECT_EQ(found, c.path != nullptr) << (c.xdg ? c.xdg : "unset") << " " << (c.home ? c.home : "unset");
        if (c.path != nullptr) {
            EXPECT_EQ(std::string(path), c.path);
        }
    }
    // "/x/conf/portalwalk/config.toml" needs 30 characters, which do not fit in 10, so config_path
    // must report no path rather than a truncated one.
    char small[10];
    setenv("XDG_CONFIG_HOME", "/x/conf", 1);
    EXPECT_FALSE(config_path(small, sizeof small)) << "a path cut short is none";
    // Only the saved pointers' nullness is tested here; the values restored are the copies taken
    // before the loop.
    xdg != nullptr ? setenv("XDG_CONFIG_HOME", kept_xdg.c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
    home != nullptr ? setenv("HOME", kept_home.c_str(), 1) : unsetenv("HOME");
}

// Builds the command for one frame with just these codes held. ARebindingTakesEffect shows that it
// follows the bindings in the global settings.
Command command_of(const std::vector<int> &codes)
{
    Command cmd;
    command_of_keys(key_record(codes).keys, &cmd);
    return cmd;
}

using Bindings = DefaultSettings;

// W walks as Up does, S goes back as Down, A and D step as Alt with Left
// and Right, with Shift as with the keys of old.
TEST_F(Bindings, WasdMoveAsTheKeysOfOld)
{
    // Each pair must give the same command and the same demo key bits. D pairs with AltGr and
    // Right because AltGr is the sideways action's second key. Holding A together with Alt+Left
    // sets the same action once, so it gives one step, not two.
    const struct {
        std::vector<int> wasd;
        std::vector<int> old;
    } cases[] = {
        {{KEY_W}, {KEY_UP}},
        {{KEY_S}, {KEY_DOWN}},
        {{KEY_A}, {KEY_ALT, KEY_LEFT}},
        {{KEY_D}, {KEY_ALT, KEY_RIGHT}},
        {{KEY_W, KEY_LSHIFT}, {KEY_UP, KEY_LSHIFT}},
        {{KEY_W, KEY_D}, {KEY_UP, KEY_ALTGR, KEY_RIGHT}},
        {{KEY_A, KEY_D, KEY_S, KEY_RSHIFT}, {KEY_ALT, KEY_LEFT, KEY_RIGHT, KEY_DOWN, KEY_RSHIFT}},
        {{KEY_W, KEY_UP}, {KEY_UP}},
        {{KEY_A, KEY_ALT, KEY_LEFT}, {KEY_ALT, KEY_LEFT}},  // one step left, not two
    };
    for (const auto &c : cases) {
        EXPECT_TRUE(same_command(command_of(c.wasd), command_of(c.old))) << c.wasd.size() << " keys";
        EXPECT_EQ(demo_keys_of(key_record(c.wasd).keys), demo_keys_of(key_record(c.old).keys));
    }
    // A step and a turn at once: the turn first, then the step.
    const Command both = command_of({KEY_A, KEY_RIGHT});
    EXPECT_EQ(both.turn, -TURN_STEP);
    ASSERT_EQ(both.step_count, 1);
    EXPECT_EQ(both.steps[0].way, STEP_LEFT);
    EXPECT_EQ(both.steps[0].shift, WALK_SHIFT);
    // K is bound to nothing by default, so it gives no step.
    EXPECT_EQ(command_of({KEY_K}).step_count, 0);
}

// A key bound in place of another does what it did, and the other nothing;
// a mouse button works as a key.
TEST_F(Bindings, ARebindingTakesEffect)
{
    // Both slots of walk are replaced, so Up no longer walks. Left was turn_left's only key, so
    // after this it turns nothing.
    settings.keys[ACTION_WALK][0] = KEY_K;
    settings.keys[ACTION_WALK][1] = INPUT_MOUSE_LEFT;
    settings.keys[ACTION_TURN_LEFT][0] = INPUT_MOUSE_MIDDLE;
    const Command up = command_of({KEY_UP});
    EXPECT_EQ(up.step_count, 0);
    for (int code : {int{KEY_K}, INPUT_MOUSE_LEFT}) {
        const Command k = command_of({code});
        ASSERT_EQ(k.step_count, 1);
        EXPECT_EQ(k.steps[0].way, STEP_FORWARD);
        // The demo records the action, not the key, so a rebound walk key is recorded as DEMO_UP.
        EXPECT_EQ(demo_keys_of(key_record({code}).keys), unsigned{DEMO_UP});
    }
    EXPECT_EQ(command_of({INPUT_MOUSE_MIDDLE}).turn, TURN_STEP);
    EXPECT_EQ(command_of({KEY_LEFT}).turn, 0);
}

TEST_F(Bindings, MapScreenshotAndQuitGoByTheirBindings)
{
    // The map state is global; it is set to a known start here.
    map_mode = MAP_OFF;
    map_zoom = 2;
    position_shown = false;
    apply_map_keys(key_record({KEY_TAB, KEY_EQUALS, KEY_I}).keys);
    EXPECT_EQ(map_mode, MAP_OVER_VIEW);
    EXPECT_EQ(map_zoom, 3);
    EXPECT_TRUE(position_shown);
    // The keypad minus, zoom_out's second key, zooms out just as minus does.
    apply_map_keys(key_record({KEY_MINUS_PAD}).keys);
    EXPECT_EQ(map_zoom, 2);

    // Map, zoom_in and position are rebound. In the next frame the keys of old, Tab, =, keypad +
    // and I, change nothing.
    settings.keys[ACTION_MAP][0] = KEY_M;
    settings.keys[ACTION_ZOOM_IN][0] = INPUT_MOUSE_RIGHT;
    settings.keys[ACTION_ZOOM_IN][1] = NO_INPUT;
    settings.keys[ACTION_POSITION][0] = KEY_P;
    apply_map_keys(key_record({KEY_TAB, KEY_EQUALS, KEY_PLUS_PAD, KEY_I}).keys);
    EXPECT_EQ(map_mode, MAP_OVER_VIEW);
    EXPECT_EQ(map_zoom, 2);
    EXPECT_TRUE(position_shown);
    // The new keys act: the map moves on from over the view to the map alone, zoom goes to 3, and
    // the position display toggles off.
    apply_map_keys(key_record({KEY_M, INPUT_MOUSE_RIGHT, KEY_P}).keys);
    EXPECT_EQ(map_mode, MAP_ALONE);
    EXPECT_EQ(map_zoom, 3);
    EXPECT_FALSE(position_shown);
    // TearDown restores only the settings, so the map mode is put back here.
    map_mode = MAP_OFF;

    // With quit rebound, Esc no longer ends the frame loop and Q does. F12, still bound, still
    // takes the screenshot.
    settings.keys[ACTION_QUIT][0] = KEY_Q;
    EXPECT_FALSE(frame_loop_done(key_record({KEY_ESC}).keys));
    EXPECT_TRUE(frame_loop_done(key_record({KEY_Q}).keys));
    EXPECT_EQ(actions_held(&settings, key_record({KEY_F12}).keys), action_bit(ACTION_SCREENSHOT));
}
