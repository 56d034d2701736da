// The real program with a level file: what it shows in a virtual X server,
// where it finds the level's textures, how it refuses a broken level, and
// its arguments.

#include <gtest/gtest.h>

#include <allegro.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "app.h"
#include "pcx_files.h"
#include "shown_palette.h"
#include "xsession.h"

namespace {

std::string write_file(const std::string &path, const std::string &text)
{
    std::ofstream(path) << text;
    return path;
}

// From the middle of S facing +x, the east wall of SE stands ten units
// ahead in "brick.pcx": 60 rows high about the middle row.  The ceiling
// is entry 36 and the floor entry 250, as the file says.
TEST(ProgramWithLevel, ShowsTheRingInItsColoursThenEndsOnEscape)
{
    XSession x;
    ASSERT_TRUE(x.ok()) << "no Xvfb";
    ASSERT_TRUE(x.start(make_run_folder("run"), {}, {std::string(LEVEL_DIR) + "/ring.toml"}));
    ASSERT_NE(x.window(), 0u) << x.error_output();
    Picture pic;
    ASSERT_TRUE(x.screenshot(&pic));
    const ShownPalette p;
    for (int xpos : {0, 400, 799}) {
        EXPECT_TRUE(p.matches(pic.at(xpos, 100), 36)) << "column " << xpos;
        EXPECT_TRUE(p.matches(pic.at(xpos, 599), 250)) << "column " << xpos;
    }
    for (int y = 275; y <= 325; y++) {
        ASSERT_TRUE(p.is_texture(pic.at(400, y), BRICK)) << "row " << y;
    }
    ASSERT_TRUE(x.key("Escape"));
    EXPECT_EQ(x.wait(5.0), 0) << x.error_output();
    EXPECT_EQ(x.error_output(), "");
}

// Tab twice: the map alone, the viewer's marker at the middle on the
// map's ground; I: a fourth overlay line; Tab again: the view as it was,
// the viewer where it stood.
TEST(ProgramWithLevel, TabShowsTheMapAndIWhereYouStand)
{
    const ShownPalette p;
    pick_map_colours(p.pal);
    XSession x;
    ASSERT_TRUE(x.ok()) << "no Xvfb";
    ASSERT_TRUE(x.start(make_run_folder("map"), {}, {std::string(LEVEL_DIR) + "/ring.toml"}));
    ASSERT_NE(x.window(), 0u) << x.error_output();
    Picture view;
    ASSERT_TRUE(x.screenshot(&view));
    ASSERT_TRUE(p.is_texture(view.at(400, 300), BRICK));
    auto fourth_line = [&](const Picture &pic) {
        int white = 0;
        for (int y = 24; y < 32; y++) {
            for (int xpos = 0; xpos < 400; xpos++) {
                white += p.matches(pic.at(xpos, y), 255) ? 1 : 0;
            }
        }
        return white > 100;
    };
    EXPECT_FALSE(fourth_line(view));

    Picture pic;
    ASSERT_TRUE(x.key("Tab"));
    ASSERT_TRUE(x.key("Tab"));
    EXPECT_TRUE(x.shows(&pic, [&](const Picture &m) {
        return p.matches(m.at(400, 300), map_viewer_colour) && p.matches(m.at(780, 300), map_ground_colour);
    })) << "no map alone";
    ASSERT_TRUE(x.key("i"));
    EXPECT_TRUE(x.shows(&pic, fourth_line)) << "no position line";
    ASSERT_TRUE(x.key("Tab"));
    EXPECT_TRUE(x.shows(&pic, [&](const Picture &m) {
        for (int y = 40; y < 600; y++) {
            for (int xpos = 0; xpos < 800; xpos++) {
                if (m.at(xpos, y) != view.at(xpos, y)) {
                    return false;
                }
            }
        }
        return fourth_line(m);
    })) << "not the view it was, with the position line";
    ASSERT_TRUE(x.key("Escape"));
    EXPECT_EQ(x.wait(5.0), 0) << x.error_output();
    EXPECT_EQ(x.error_output(), "");
}

// A one-room level with a texture of its own beside it, started from a
// folder that does not hold that texture.
const char *const ROOM = R"(textures = { stone = "stone.pcx" }
vertices = [[-2, -2], [2, -2], [2, 2], [-2, 2]]
start = { sector = 1, x = 0, y = 0 }
[[sector]]
walls = [[1, 2, "stone"], [2, 3, "stone"], [3, 4, "stone"], [4, 1, "stone"]]
)";

TEST(ProgramWithLevel, FindsTheLevelsTexturesBesideIt)
{
    const std::string level_folder = make_run_folder("level");
    copy_file(level_folder + "/weirdo.pcx", level_folder + "/stone.pcx");
    const std::string level = write_file(level_folder + "/room.toml", ROOM);

    XSession x;
    ASSERT_TRUE(x.ok()) << "no Xvfb";
    ASSERT_TRUE(x.start(make_run_folder("run"), {}, {level}));
    ASSERT_NE(x.window(), 0u) << x.error_output();
    Picture pic;
    ASSERT_TRUE(x.screenshot(&pic));
    const ShownPalette p;
    // The wall two units ahead stands 300 rows high.
    for (int y = 160; y <= 440; y++) {
        ASSERT_TRUE(p.is_texture(pic.at(400, y), WEIRDO)) << "row " << y;
    }
    ASSERT_TRUE(x.key("Escape"));
    EXPECT_EQ(x.wait(5.0), 0) << x.error_output();
}

// Refused before a window opens: status 1 and one line.
TEST(ProgramWithLevel, BrokenLevelsEndWithStatusOneAndOneLine)
{
    const std::string level_folder = make_run_folder("level");
    const std::string run_folder = make_run_folder("run");
    char real[PATH_MAX];
    ASSERT_NE(realpath(TEXTURE_DIR, real), nullptr);
    const std::string program_folder = real;
    std::string own_neighbour = ROOM;
    own_neighbour.replace(own_neighbour.find("[2, 3, \"stone\"]"), 15, "[2, 3, \"stone\", 1]");
    // A file name that would clear the terminal and break the line.
    std::string raw_name = ROOM;
    raw_name.replace(raw_name.find("\"stone.pcx\""), 11, "\"st\\u001b[2Jone\\n.pcx\"");
    struct Case {
        const char *what;
        std::string level;
        std::string message;
    } cases[] = {
        {"a broken rule", write_file(level_folder + "/own.toml", own_neighbour),
         "portalwalk: " + level_folder + "/own.toml:5: sector 1, wall 2: a portal to its own sector\n"},
        {"a missing file", level_folder + "/none.toml", "portalwalk: " + level_folder + "/none.toml: no such file\n"},
        {"a texture found nowhere", write_file(level_folder + "/room.toml", ROOM),
         "portalwalk: cannot load texture \"stone.pcx\": no such file in " + level_folder + ", in " + run_folder +
             " or in " + program_folder + "\n"},
        {"a texture name with control characters", write_file(level_folder + "/raw.toml", raw_name),
         "portalwalk: cannot load texture \"st\\x1b[2Jone\\n.pcx\": no such file in " + level_folder + ", in " +
             run_folder + " or in " + program_folder + "\n"},
    };
    XSession x;
    ASSERT_TRUE(x.ok()) << "no Xvfb";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(x.start(run_folder, {}, {c.level}));
        EXPECT_EQ(x.wait(10.0), 1);
        EXPECT_EQ(x.error_output(), c.message);
    }
}

// Runs the program without a display and with the given arguments.
Outcome run_without_display(const std::string &arguments)
{
    return run_program(make_run_folder("args"), "env -u DISPLAY", arguments);
}

TEST(ProgramArguments, HelpAndBadArguments)
{
    const Outcome help = run_without_display("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: portalwalk [--window | --fullscreen] [--size WxH | --size desktop]\n"
                             "                  [--record WALK [--force] | --play WALK | --timedemo WALK]\n"
                             "                  [--shot FILE.png] [--] [level.toml]\n",
                             0),
              0u)
        << help.out;
    for (const char *option : {"--window", "--fullscreen", "--size WxH", "\"desktop\"", "--record WALK", "--force",
                               "--play WALK", "--timedemo WALK", "--shot FILE.png", "--version", "F12",
                               "PgUp, PgDn, End"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(help.err, "");
    // One screen: 24 lines of 80 columns at most.
    int lines = 0;
    size_t line_start = 0;
    for (size_t i = 0; i < help.out.size(); i++) {
        if (help.out[i] == '\n') {
            lines++;
            EXPECT_LE(i - line_start, 80u) << help.out.substr(line_start, i - line_start);
            line_start = i + 1;
        }
    }
    EXPECT_LE(lines, 24);

    // Each refused at once with one line, or, when good, refused only for
    // want of a display.  The display options and the level are read
    // before anything is opened: each side of a size from 320x200 to
    // 3840x2160; after "--" every argument is a level file, even one that
    // looks like an option.
    const std::string usage = " (portalwalk --help shows the usage)";
    const std::string no_display = "cannot initialise the graphics library: no display found (DISPLAY is not set)";
    const struct {
        std::string arguments;
        int status;
        std::string message;
    } cases[] = {
        {"--fast", 2, "unknown option \"--fast\"" + usage},
        {"a.toml b.toml", 2, "one level file at most" + usage},
        {"-- --help", 1, "--help: no such file"},
        {"-- a.toml --fast", 2, "one level file at most" + usage},
        {"--size 319x200", 2, "size 319x200 is out of range: each side from 320x200 to 3840x2160"},
        {"--size 320x199", 2, "size 320x199 is out of range: each side from 320x200 to 3840x2160"},
        {"--size 3841x2160", 2, "size 3841x2160 is out of range: each side from 320x200 to 3840x2160"},
        {"--size 3840x2161", 2, "size 3840x2161 is out of range: each side from 320x200 to 3840x2160"},
        {"--size 99999999999999999999x600", 2,
         "size 99999999999999999999x600 is out of range: each side from 320x200 to 3840x2160"},
        {"--size 1024", 2, "bad size \"1024\": give it as WxH, e.g. 1024x768, or \"desktop\""},
        {"--size 1024x768x", 2, "bad size \"1024x768x\": give it as WxH, e.g. 1024x768, or \"desktop\""},
        {"--size -1024x768", 2, "bad size \"-1024x768\": give it as WxH, e.g. 1024x768, or \"desktop\""},
        {"--size x768", 2, "bad size \"x768\": give it as WxH, e.g. 1024x768, or \"desktop\""},
        {"--window --size", 2, "--size needs a size, WxH or \"desktop\""},
        {"--window --fullscreen", 2, "--window and --fullscreen exclude each other"},
        {"--window --size 320x200", 1, no_display},
        {"--fullscreen --size 3840x2160 --fullscreen", 1, no_display},
        {"--size desktop --fullscreen", 1, no_display},
        {std::string(LEVEL_DIR) + "/no-such-level.toml", 1,
         std::string(LEVEL_DIR) + "/no-such-level.toml: no such file"},
        // The walk options: one walk, --shot only to play one, --force
        // only to record one.
        {"--record", 2, "--record needs a file name"},
        {"--window --timedemo", 2, "--timedemo needs a file name"},
        {"--play a --shot", 2, "--shot needs a file name"},
        {"--play a --timedemo b", 2, "one of --record, --play and --timedemo at most, once"},
        {"--record a --record b", 2, "one of --record, --play and --timedemo at most, once"},
        {"--play a --shot x.png --shot y.png", 2, "one --shot at most"},
        {"--shot x.png", 2, "--shot goes with --play or --timedemo"},
        {"--record a --shot x.png", 2, "--shot goes with --play or --timedemo"},
        {"--force", 2, "--force goes with --record"},
        {"--timedemo a --force", 2, "--force goes with --record"},
        {"-- --play", 1, "--play: no such file"},
        {"--play no-such.walk --size 640x480", 1, "no-such.walk: no such file"},
        // The threads that draw a frame: 1 to 16.
        {"--threads", 2, "--threads needs a count of threads from 1 to 16"},
        {"--threads 0", 2, "--threads needs a count of threads from 1 to 16"},
        {"--threads 17", 2, "--threads needs a count of threads from 1 to 16"},
        {"--threads 2x", 2, "--threads needs a count of threads from 1 to 16"},
        {"--threads 16 --window", 1, no_display},
    };
    for (const auto &c : cases) {
        const Outcome r = run_without_display(c.arguments);
        EXPECT_EQ(r.status, c.status) << c.arguments;
        EXPECT_EQ(r.out, "") << c.arguments;
        EXPECT_EQ(r.err, "portalwalk: " + c.message + "\n") << c.arguments;
    }
}


// Every shipped level, and a folder of broken ones, checked without a
// display: a line each, as the reader and the program word it.
TEST(ProgramChecksLevels, OkOrTheRefusalForEachAndTheStatus)
{
    std::string shipped;
    std::string expected;
    for (const char *name : {"doorways", "grid", "heights", "ring", "six-rooms", "two-rooms"}) {
        const std::string path = std::string(LEVEL_DIR) + "/" + name + ".toml";
        static BITMAP *slots[LEVEL_MAX_TEXTURES];
        Level level;
        char error[1024];
        ASSERT_TRUE(load_level(path.c_str(), slots, &level, error, sizeof error)) << error;
        shipped += " " + path;
        expected += path + ": ok (" + std::to_string(level.sector_count) + " sectors, " +
                    std::to_string(level.wall_count) + " walls)\n";
        free_level(&level);
    }
    const Outcome good = run_without_display("--check" + shipped);
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_EQ(good.out, expected);
    EXPECT_EQ(good.err, "");

    // One sector is one sector.
    const std::string single = make_run_folder("single");
    copy_file(single + "/brick.pcx", single + "/stone.pcx");
    const std::string room = write_file(single + "/room.toml", ROOM);
    const Outcome one = run_without_display("--check " + room);
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, room + ": ok (1 sector, 4 walls)\n");

    const std::string broken = make_run_folder("broken");
    std::string own_neighbour = ROOM;
    own_neighbour.replace(own_neighbour.find("[2, 3, \"stone\"]"), 15, "[2, 3, \"stone\", 1]");
    const struct {
        std::string path;
        std::string line;
    } cases[] = {
        {write_file(broken + "/own.toml", own_neighbour),
         broken + "/own.toml:5: sector 1, wall 2: a portal to its own sector"},
        {broken + "/none.toml", broken + "/none.toml: no such file"},
        {write_file(broken + "/empty.toml", ""), ""},
        {broken, ""},
        {write_file(broken + "/room.toml", ROOM),
         broken + "/room.toml: cannot load texture \"stone.pcx\": no such file in " + broken},
    };
    std::string arguments = "--check " + std::string(LEVEL_DIR) + "/ring.toml";
    for (const auto &c : cases) {
        arguments += " " + c.path;
    }
    const Outcome bad = run_without_display(arguments);
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "");
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = bad.out.find('\n', at)) != std::string::npos; at = end + 1) {
        lines.push_back(bad.out.substr(at, end - at));
    }
    ASSERT_EQ(lines.size(), 1 + std::size(cases)) << bad.out;
    EXPECT_EQ(lines[0].rfind(std::string(LEVEL_DIR) + "/ring.toml: ok (", 0), 0u) << lines[0];
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(cases[i].path);
        // Each line names its file, and is the refusal where it is known.
        EXPECT_EQ(lines[i + 1].rfind(cases[i].path + ":", 0), 0u) << lines[i + 1];
        EXPECT_EQ(lines[i + 1].find(": ok ("), std::string::npos) << lines[i + 1];
        if (!cases[i].line.empty()) {
            EXPECT_EQ(lines[i + 1].rfind(cases[i].line, 0), 0u) << lines[i + 1];
        }
    }
    EXPECT_EQ(run_without_display("--check").status, 2);
}

// A level that gives light, with a palette that has no darker shades of
// its colours (a wheel of bright hues), is good but warned of once, after
// its line; the same level at full light without fading, or with the
// generated palette, is not.
TEST(ProgramChecksLevels, WarnsOfAPaletteThatCannotShowLight)
{
    const std::string folder = make_run_folder("light");
    PcxPlan wheel;
    for (int c = 0; c < 256; c++) {
        // Red to yellow to green to cyan to blue to magenta, 43 steps each.
        const int up = c % 43 * 255 / 42;
        const int rgb[6][3] = {{255, up, 0}, {255 - up, 255, 0}, {0, 255, up},
                               {0, 255 - up, 255}, {up, 0, 255}, {255, 0, 255 - up}};
        for (int k = 0; k < 3; k++) {
            wheel.palette.push_back(static_cast<unsigned char>(rgb[c / 43][k]));
        }
    }
    write_whole_file(folder + "/wheel.pcx", pcx_file(wheel));
    copy_file(folder + "/brickd.pcx", folder + "/ramps.pcx");
    std::string room = ROOM;
    room.replace(room.find("stone = \"stone.pcx\""), 20, "stone = \"%s.pcx\"");
    const struct {
        const char *texture;
        int light;
        int fade;  // 0: none
        bool warned;
    } cases[] = {
        {"wheel", 100, 0, true},
        {"wheel", 255, 8, true},
        {"wheel", 255, 0, false},
        {"ramps", 100, 8, false},
    };
    int number = 0;
    for (const auto &c : cases) {
        std::string text = room;
        text.replace(text.find("%s"), 2, c.texture);
        text.replace(text.find("[[sector]]\n"), 11, "[[sector]]\nlight = " + std::to_string(c.light) + "\n");
        if (c.fade > 0) {
            text = "fade = " + std::to_string(c.fade) + "\n" + text;
        }
        const std::string path = write_file(folder + "/" + std::to_string(++number) + ".toml", text);
        SCOPED_TRACE(text);
        const Outcome r = run_without_display("--check " + path);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        const std::string ok = path + ": ok (1 sector, 4 walls)\n";
        const std::string warning = path + ": warning: the palette of \"" + c.texture + ".pcx\" cannot show light: ";
        EXPECT_EQ(r.out.rfind(ok, 0), 0u) << r.out;
        if (c.warned) {
            EXPECT_EQ(r.out.find(warning, ok.size()), ok.size()) << r.out;
            EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;
        } else {
            EXPECT_EQ(r.out, ok);
        }
    }
}

// Two rooms side by side; the far wall of the second at x = far.
std::string two_rooms(int far)
{
    return "textures = { brick = \"brick.pcx\", dark = \"brickd.pcx\" }\n"
           "palette = \"brick\"\n"
           "vertices = [[0, 0], [4, 0], [4, 4], [0, 4], [" +
           std::to_string(far) + ", 0], [" + std::to_string(far) +
           ", 4]]\n"
           "start = { sector = 1, x = 1, y = 2, heading = 90 }\n"
           "[[sector]]\n"
           "walls = [[1, 2, \"brick\"], [2, 3, \"brick\", 2], [3, 4, \"brick\"], [4, 1, \"brick\"]]\n"
           "[[sector]]\n"
           "walls = [[2, 5, \"dark\"], [5, 6, \"dark\"], [6, 3, \"dark\"], [3, 2, \"dark\", 1]]\n";
}

// A save as an editor makes it: a new file renamed over the old.
void save(const std::string &path, const std::string &text)
{
    write_file(path + ".new", text);
    ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
}

int count_of(const std::string &text, const std::string &part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        n++;
    }
    return n;
}

// Waits up to `seconds` for the program to have said `part` `count` times.
bool said(XSession &x, const std::string &part, int count, double seconds = 5.0)
{
    for (int i = 0; i < seconds * 20; i++) {
        if (count_of(x.error_output(), part) >= count) {
            return true;
        }
        usleep(50000);
    }
    return false;
}

// The view below the overlay's lines, the same in both pictures.
bool same_view(const Picture &a, const Picture &b)
{
    if (a.width != b.width || a.height != b.height) {
        return false;
    }
    const size_t from = static_cast<size_t>(48) * a.width * 3;
    return std::equal(a.rgb.begin() + static_cast<ptrdiff_t>(from), a.rgb.end(),
                      b.rgb.begin() + static_cast<ptrdiff_t>(from));
}

// Whether the overlay has a line below its three.
bool shows_note(const Picture &pic)
{
    for (int y = 24; y < 32; y++) {
        for (int x = 0; x < 200; x++) {
            if (pic.at(x, y) == 0xFFFFFF) {
                return true;
            }
        }
    }
    return false;
}

// The view the program shows at the start of a level, started afresh.
Picture first_view(const std::string &level_text)
{
    const std::string folder = make_run_folder("fresh");
    write_file(folder + "/rooms.toml", level_text);
    XSession x;
    Picture pic;
    if (x.ok() && x.start(folder, {}, {"--no-follow", "rooms.toml"}) && x.window() != 0) {
        x.screenshot(&pic);
        x.key("Escape");
        x.wait(5.0);
    }
    return pic;
}

// The program walking rooms.toml, the rooms with the far wall at 10, in
// a folder of its own.
class ProgramFollowsTheLevel : public ::testing::Test {
protected:
    void start(const std::vector<std::string> &arguments)
    {
        const std::string folder = make_run_folder("follow");
        level = folder + "/rooms.toml";
        write_file(level, two_rooms(10));
        ASSERT_TRUE(x.ok()) << "no Xvfb";
        ASSERT_TRUE(x.start(folder, {}, arguments));
        ASSERT_NE(x.window(), 0u) << x.error_output();
    }

    std::string level;
    XSession x;
};

TEST_F(ProgramFollowsTheLevel, ShowsEachGoodSaveAndKeepsTheLevelThroughABadOne)
{
    const Picture near = first_view(two_rooms(7));
    const Picture far = first_view(two_rooms(10));
    ASSERT_GT(near.width, 0);
    ASSERT_FALSE(same_view(near, far));
    start({"rooms.toml"});
    Picture pic;
    ASSERT_TRUE(x.shows(&pic, [&](const Picture &p) { return same_view(p, far); }));

    // The room moved, saved in place and by a rename.
    write_file(level, two_rooms(7));
    ASSERT_TRUE(said(x, "rooms.toml read again", 1)) << x.error_output();
    EXPECT_TRUE(x.shows(&pic, [&](const Picture &p) { return same_view(p, near) && shows_note(p); }));

    // Refused: said once, shown, and the level walked as it was.
    const std::string refusal = "rooms.toml:3: ";
    save(level, "textures = { brick = \"brick.pcx\" }\npalette = \"brick\"\nvertices = 3\n");
    ASSERT_TRUE(said(x, refusal, 1)) << x.error_output();
    EXPECT_TRUE(x.running());
    usleep(2500000);
    ASSERT_TRUE(x.screenshot(&pic));
    EXPECT_TRUE(same_view(pic, near));
    EXPECT_TRUE(shows_note(pic)) << "the refusal stays on the overlay";
    EXPECT_EQ(count_of(x.error_output(), refusal), 1) << x.error_output();

    // Mended: the new level, and the note gone after a while.
    save(level, two_rooms(10));
    ASSERT_TRUE(said(x, "rooms.toml read again", 2)) << x.error_output();
    EXPECT_TRUE(x.shows(&pic, [&](const Picture &p) { return same_view(p, far) && !shows_note(p); }));

    // Removed: said, and the level kept.
    ASSERT_EQ(std::rename(level.c_str(), (level + ".away").c_str()), 0);
    ASSERT_TRUE(said(x, "rooms.toml: no such file", 1)) << x.error_output();
    ASSERT_TRUE(x.screenshot(&pic));
    EXPECT_TRUE(same_view(pic, far));
    ASSERT_TRUE(x.key("Escape"));
    EXPECT_EQ(x.wait(5.0), 0) << x.error_output();
}

// A hundred saves in a second, some of them half written: read a few times
// at most, and the last save is what is walked.  The program reads a file
// that has stayed as it is for a fifth of a second: a busy machine that
// holds the test up that long between two saves may make it read once
// more.
TEST_F(ProgramFollowsTheLevel, ABurstOfSavesIsReadOnceItIsOver)
{
    const Picture near = first_view(two_rooms(7));
    ASSERT_GT(near.width, 0);
    start({"rooms.toml"});
    int pauses = 0;
    auto last = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; i++) {
        const std::string text = two_rooms(i % 2 == 0 ? 10 : 7);
        write_file(level, i % 3 == 1 ? text.substr(0, text.size() / 2) : text);
        const auto now = std::chrono::steady_clock::now();
        pauses += now - last >= std::chrono::milliseconds(200) ? 1 : 0;
        last = now;
        usleep(10000);
    }
    ASSERT_TRUE(said(x, "rooms.toml read again", 1)) << x.error_output();
    usleep(1000000);
    const int reads = count_of(x.error_output(), "portalwalk: ");
    EXPECT_LE(reads, 3 + pauses) << x.error_output();
    Picture pic;
    EXPECT_TRUE(x.shows(&pic, [&](const Picture &p) { return same_view(p, near); }));
    ASSERT_TRUE(x.key("Escape"));
    EXPECT_EQ(x.wait(5.0), 0) << x.error_output();
}

// Not followed with --no-follow, nor while a walk is recorded: a walk
// names one level.
class NotFollowed : public ProgramFollowsTheLevel,
                    public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(NotFollowed, WithNoFollowNorWhileRecording)
{
    const Picture far = first_view(two_rooms(10));
    ASSERT_GT(far.width, 0);
    start(GetParam());
    save(level, two_rooms(7));
    usleep(1500000);
    Picture pic;
    ASSERT_TRUE(x.screenshot(&pic));
    EXPECT_TRUE(same_view(pic, far));
    ASSERT_TRUE(x.key("Escape"));
    EXPECT_EQ(x.wait(5.0), 0) << x.error_output();
    EXPECT_EQ(x.error_output(), "");
}

INSTANTIATE_TEST_SUITE_P(ProgramFollowsTheLevel, NotFollowed,
                         ::testing::Values(std::vector<std::string>{"--no-follow", "rooms.toml"},
                                           std::vector<std::string>{"--record", "kept.walk", "rooms.toml"}),
                         [](const ::testing::TestParamInfo<std::vector<std::string>> &param) {
                             return param.param[0] == "--no-follow" ? std::string("NoFollow")
                                                                    : std::string("Recording");
                         });

// --version prints the name and the version the build gives, wherever it
// stands among the options, and ends without a display; --help and
// --version that cannot be written end with status 1 and say so.
TEST(ProgramArguments, VersionIsTheBuildsAndEndsAtOnce)
{
    const std::string version = std::string("portalwalk ") + PORTALWALK_VERSION + "\n";
    for (const char *arguments : {"--version", "--window --size 640x480 --version", "--no-config --version"}) {
        const Outcome r = run_without_display(arguments);
        EXPECT_EQ(r.status, 0) << arguments;
        EXPECT_EQ(r.out, version) << arguments;
        EXPECT_EQ(r.err, "") << arguments;
    }
    // A bad argument before it is still refused, and anything after it.
    const Outcome bad = run_without_display("--fast --version");
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
    const Outcome extra = run_without_display("--version extra");
    EXPECT_EQ(extra.status, 2);
    EXPECT_EQ(extra.out, "");
    EXPECT_EQ(extra.err, "portalwalk: nothing goes after --version: \"extra\" (portalwalk --help shows the usage)\n");

    const std::string full_output = std::string("sh -c 'exec \"$0\" \"$@\" >/dev/full' ") + PORTALWALK_BIN;
    for (const char *arguments : {"--version", "--help"}) {
        const Outcome r = run_program(make_run_folder("full"), "env -u DISPLAY", arguments, full_output);
        EXPECT_EQ(r.status, 1) << arguments;
        EXPECT_EQ(r.err, "portalwalk: cannot write to standard output: No space left on device\n") << arguments;
    }
}

}  // namespace
