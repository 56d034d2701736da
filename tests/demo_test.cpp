// Walk files without a window: what the writer leaves in the file, also
// when the walk is cut short or the disk is full; what the reader takes
// and what it refuses; the keys kept moving the viewer exactly as the
// keys held did; the shipped walks played to their recorded ends; and the
// reader on mutants of the shipped walks, each one it takes played to
// its end.

#include <gtest/gtest.h>

#include <allegro.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app.h"
#include "demo.h"
#include "keys.h"
#include "level.h"
#include "pcx_files.h"
#include "scene.h"

// Commands compared as the walk file keeps them, and shown in words when
// they differ.
static bool operator==(const Command &a, const Command &b)
{
    return same_command(&a, &b);
}

static void PrintTo(const Command &c, std::ostream *out)
{
    *out << "{turn " << c.turn << ", steps";
    for (int i = 0; i < c.step_count; i++) {
        *out << " " << c.steps[i].way << "/" << c.steps[i].shift;
    }
    *out << ", look " << c.look << ", by " << c.look_by << "}";
}

namespace {

const int64_t MS = 1000000;

// The commands of frames of keys (as bits), one a frame.
std::vector<Command> commands_of(const std::vector<unsigned> &frames)
{
    std::vector<Command> commands(frames.size());
    for (size_t f = 0; f < frames.size(); f++) {
        demo_command_of_keys(frames[f], &commands[f]);
    }
    return commands;
}

// Writes commands through a writer, 10 ms apart on a clock of the test's
// own, and closes it.
bool record_commands(const std::string &path, const std::vector<Command> &frames, std::string *error)
{
    DemoLevel level = {};
    Level builtin = {};
    builtin.built_in = 1;
    demo_level_of(&builtin, &level);
    DemoWriter w;
    char text[300] = "";
    if (!demo_create(&w, path.c_str(), false, &level, 0, text, sizeof text)) {
        *error = text;
        return false;
    }
    int64_t now = 0;
    for (const Command &cmd : frames) {
        now += 10 * MS;
        demo_write_frame(&w, &cmd, now);
    }
    const bool closed = demo_close(&w, text, sizeof text);
    *error = text;
    return closed;
}

std::string fresh_folder()
{
    char pattern[] = "/tmp/pw_demo_XXXXXX";
    return mkdtemp(pattern);
}

std::string walk_path(const char *name)
{
    return std::string(WALK_DIR) + "/" + name;
}

// The built-in level as a walk names it.
DemoLevel builtin_identity()
{
    Level level = {};
    level.built_in = 1;
    DemoLevel identity;
    demo_level_of(&level, &identity);
    return identity;
}

// The level of the file at `path`, read as the program reads it.
DemoLevel identity_of_file(const std::string &path)
{
    Level level = {};
    char error[512] = "";
    DemoLevel identity = {};
    EXPECT_TRUE(load_level(path.c_str(), texture_slots, &level, error, sizeof error)) << error;
    demo_level_of(&level, &identity);
    free_level(&level);
    return identity;
}

// Writes the commands of `frames` (keys as bits), as the program records
// the keys held.
bool record(const std::string &path, const std::vector<unsigned> &frames, std::string *error)
{
    return record_commands(path, commands_of(frames), error);
}

std::vector<Command> frames_of(const Demo &demo)
{
    std::vector<Command> frames;
    DemoPlayer player;
    demo_start(&player, &demo);
    Command cmd;
    while (demo_next(&player, &cmd)) {
        frames.push_back(cmd);
    }
    return frames;
}

std::vector<Command> read_frames(const std::string &path, long *cut_line = nullptr)
{
    Demo demo;
    char error[512];
    EXPECT_TRUE(demo_read(path.c_str(), &demo, error, sizeof error)) << error;
    std::vector<Command> frames = frames_of(demo);
    if (cut_line != nullptr) {
        *cut_line = demo.cut_line;
    }
    demo_free(&demo);
    return frames;
}

TEST(WalkFile, WrittenAsRunsAndReadBackFrameForFrame)
{
    std::vector<unsigned> frames(200, DEMO_UP);  // two seconds of UP
    std::mt19937 random(7);
    for (int i = 0; i < 3000; i++) {
        // Keys that change every 1 to 20 frames, any of the 512 sets.
        const unsigned keys = random() % 512;
        for (auto n = 1 + random() % 20; n > 0; n--) {
            frames.push_back(keys);
        }
    }
    const std::string path = fresh_folder() + "/walk";
    std::string error;
    ASSERT_TRUE(record(path, frames, &error)) << error;
    EXPECT_EQ(read_frames(path), commands_of(frames));
    std::ifstream in(path);
    std::string first, second, third;
    std::getline(in, first);
    std::getline(in, second);
    std::getline(in, third);
    EXPECT_EQ(first, "portalwalk walk 4");
    EXPECT_EQ(second, "level built-in");
    EXPECT_EQ(third, "200 forward/3");  // two seconds held: one line
}

// The writer never holds more than a second back: read while the walk
// goes on, the file has every frame but those of the last second, also
// while one key is held the whole time.
TEST(WalkFile, AtMostTheLastSecondIsMissingWhileItIsWritten)
{
    DemoLevel level = builtin_identity();
    const std::string path = fresh_folder() + "/walk";
    DemoWriter w;
    char error[300];
    ASSERT_TRUE(demo_create(&w, path.c_str(), false, &level, 0, error, sizeof error)) << error;
    std::vector<Command> taken;
    int64_t now = 0;
    for (int f = 1; f <= 1000; f++) {
        now += 10 * MS;
        const unsigned keys = f < 700 ? static_cast<unsigned>(f / 37 % 3 * DEMO_LEFT) : unsigned{DEMO_UP};
        Command cmd;
        demo_command_of_keys(keys, &cmd);
        demo_write_frame(&w, &cmd, now);
        taken.push_back(cmd);
        if (f % 50 == 0) {
            const std::vector<Command> kept = read_frames(path);
            ASSERT_GE(kept.size() + 100, taken.size()) << "frame " << f;
            ASSERT_LE(kept.size(), taken.size());
            ASSERT_TRUE(std::equal(kept.begin(), kept.end(), taken.begin())) << "frame " << f;
        }
    }
    ASSERT_TRUE(demo_close(&w, error, sizeof error)) << error;
    EXPECT_EQ(read_frames(path), taken);
}

// The disk fills in the middle of a walk: the end says so, with the frames
// the file kept, and the file plays those.
TEST(WalkFile, AFullDiskIsReportedWithTheFramesKept)
{
    DemoLevel level = builtin_identity();
    const std::string path = fresh_folder() + "/walk";
    DemoWriter w;
    char error[300] = "";
    ASSERT_TRUE(demo_create(&w, path.c_str(), false, &level, 0, error, sizeof error)) << error;
    int64_t now = 0;
    for (int f = 1; f <= 600; f++) {
        now += 10 * MS;
        Command cmd;
        demo_command_of_keys((f / 25 % 2) * DEMO_RIGHT, &cmd);
        demo_write_frame(&w, &cmd, now);
        if (f == 350) {
            const int full = open("/dev/full", O_WRONLY);
            ASSERT_GE(full, 0);
            ASSERT_GE(dup2(full, w.fd), 0);
            close(full);
        }
    }
    EXPECT_FALSE(demo_close(&w, error, sizeof error));
    const size_t kept = read_frames(path).size();
    EXPECT_GE(kept, 250u);
    EXPECT_LE(kept, 350u);
    EXPECT_EQ(std::string(error),
              std::string(std::strerror(ENOSPC)) + "; it keeps the first " + std::to_string(kept) + " of 600 frames");
}

TEST(WalkFile, AnExistingFileIsWrittenOverOnlyWhenForced)
{
    const std::string path = fresh_folder() + "/walk";
    write_whole_file(path, "mine\n");
    DemoLevel level = builtin_identity();
    DemoWriter w;
    char error[300];
    EXPECT_FALSE(demo_create(&w, path.c_str(), false, &level, 0, error, sizeof error));
    EXPECT_STREQ(error, "the file exists");
    EXPECT_EQ(read_whole_file(path), "mine\n");
    // Written over, the old walk is whole until the first frame is
    // written, and whole again when the new one is given up before it.
    const std::string folder = path.substr(0, path.rfind('/'));
    ASSERT_TRUE(demo_create(&w, path.c_str(), true, &level, 0, error, sizeof error)) << error;
    EXPECT_EQ(read_whole_file(path), "mine\n");
    demo_discard(&w);
    EXPECT_EQ(read_whole_file(path), "mine\n");
    EXPECT_EQ(files_in(folder), std::vector<std::string>{"walk"});
    ASSERT_TRUE(demo_create(&w, path.c_str(), true, &level, 0, error, sizeof error)) << error;
    EXPECT_EQ(read_whole_file(path), "mine\n");
    Command back;
    demo_command_of_keys(DEMO_DOWN, &back);
    demo_write_frame(&w, &back, 10 * MS);
    EXPECT_EQ(read_whole_file(path), "portalwalk walk 4\nlevel built-in\n");
    ASSERT_TRUE(demo_close(&w, error, sizeof error)) << error;
    EXPECT_EQ(read_whole_file(path), "portalwalk walk 4\nlevel built-in\n1 back/3\n");
    EXPECT_EQ(files_in(folder), std::vector<std::string>{"walk"});
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0644 & ~mask);

    // A walk recorded over while another program records over it too is
    // refused, before and after the first frame takes its place.
    DemoWriter other;
    ASSERT_TRUE(demo_create(&w, path.c_str(), true, &level, 0, error, sizeof error)) << error;
    EXPECT_FALSE(demo_create(&other, path.c_str(), true, &level, 0, error, sizeof error));
    EXPECT_STREQ(error, "another program is recording to it");
    demo_write_frame(&w, &back, 10 * MS);
    EXPECT_FALSE(demo_create(&other, path.c_str(), true, &level, 0, error, sizeof error));
    EXPECT_STREQ(error, "another program is recording to it");
    ASSERT_TRUE(demo_close(&w, error, sizeof error)) << error;
    EXPECT_EQ(files_in(folder), std::vector<std::string>{"walk"});
}

// What a person may write: comments, blank lines, tabs, keys in any order,
// line ends of either kind; and a last line without its end, as a walk
// killed while it was written leaves, left out and noted.
TEST(WalkFile, TakesWhatAPersonWritesAndLeavesOutACutLastLine)
{
    const struct {
        const char *text;
        std::vector<unsigned> frames;
        long cut_line;
    } cases[] = {
        {"portalwalk walk 1\nlevel built-in\n", {}, 0},
        {"portalwalk walk 1\nlevel built-in\n# a comment\n\n  2\tSHIFT  UP \n1 none\n",
         {DEMO_UP | DEMO_SHIFT, DEMO_UP | DEMO_SHIFT, 0}, 0},
        {"portalwalk walk 1\r\nlevel built-in\r\n1 ALT RIGHT LEFT DOWN\r\n",
         {DEMO_ALT | DEMO_RIGHT | DEMO_LEFT | DEMO_DOWN}, 0},
        {"portalwalk walk 1\nlevel built-in\n2 UP\n30 LE", {DEMO_UP, DEMO_UP}, 4},
        {"portalwalk walk 1\nlevel built-in\n2 UP\n3", {DEMO_UP, DEMO_UP}, 4},
        {"portalwalk walk 1\nlevel built-in\n2 UP\n# no end", {DEMO_UP, DEMO_UP}, 0},
        // Whole but for its end: read.
        {"portalwalk walk 1\nlevel built-in\n2 UP\n1 LEFT", {DEMO_UP, DEMO_UP, DEMO_LEFT}, 0},
        {"portalwalk walk 1\nlevel ring.toml 906D4C6D3511E5E1\n1 UP\n", {DEMO_UP}, 0},
        // Version 2's PGUP plays as PGDN does now, and the other way round.
        {"portalwalk walk 2\nlevel built-in\n2 END PGDN\tPGUP\n1 none\n1 UP PGUP\n",
         {DEMO_END | DEMO_PGDN | DEMO_PGUP, DEMO_END | DEMO_PGDN | DEMO_PGUP, 0, DEMO_UP | DEMO_PGDN}, 0},
        {"portalwalk walk 2\nlevel built-in\n1 PGDN\n2 PGU", {DEMO_PGUP}, 4},
    };
    for (const auto &c : cases) {
        Demo demo;
        char error[512];
        ASSERT_TRUE(demo_parse("w", c.text, std::strlen(c.text), &demo, error, sizeof error)) << c.text << error;
        EXPECT_EQ(frames_of(demo), commands_of(c.frames)) << c.text;
        EXPECT_EQ(demo.cut_line, c.cut_line) << c.text;
        demo_free(&demo);
    }
}

// Version 1 knows the six keys that walk and turn and nothing else: the
// keys that move the horizon are unknown keys there, as any other.
// Version 2 knows all nine, and reads a version 1 walk's lines as version
// 1 does.  Any other version is refused.
TEST(WalkFile, EachVersionKnowsItsKeys)
{
    const std::string v1 = "portalwalk walk 1\nlevel built-in\n";
    const std::string v2 = "portalwalk walk 2\nlevel built-in\n";
    const std::string six = "the keys are LEFT, RIGHT, UP, DOWN, SHIFT and ALT, or none";
    const std::string nine = "the keys are LEFT, RIGHT, UP, DOWN, SHIFT, ALT, PGUP, PGDN and END, or none";
    const struct {
        std::string text;
        std::string error;  // empty when it is taken
        int version;
    } cases[] = {
        {v1 + "3 UP LEFT\n2 none\n", "", 1},
        {v2 + "3 UP LEFT\n2 none\n", "", 2},
        {v2 + "3 PGUP\n1 PGDN\n1 END\n", "", 2},
        {v1 + "3 UP\n1 PGUP\n", "w:4: unknown key \"PGUP\": " + six, 0},
        {v1 + "1 UP PGDN\n", "w:3: unknown key \"PGDN\": " + six, 0},
        {v1 + "1 END\n", "w:3: unknown key \"END\": " + six, 0},
        {v2 + "1 HOME\n", "w:3: unknown key \"HOME\": " + nine, 0},
        {v2 + "1 pgup\n", "w:3: unknown key \"pgup\": " + nine, 0},
        {v2 + "1 END PGUP END\n", "w:3: END named twice", 0},
        {"portalwalk walk 5\nlevel built-in\n", "w:1: a walk of format version 5; this program reads versions 1 to 4",
         0},
        {"portalwalk walk 0\nlevel built-in\n", "w:1: a walk of format version 0; this program reads versions 1 to 4",
         0},
        {"portalwalk walk 2.0\nlevel built-in\n",
         "w:1: a walk of format version 2.0; this program reads versions 1 to 4", 0},
        {"portalwalk walk\nlevel built-in\n", "w:1: not a walk file: the first line must be \"portalwalk walk 4\"", 0},
    };
    for (const auto &c : cases) {
        Demo demo;
        char error[512] = "";
        const bool taken = demo_parse("w", c.text.data(), c.text.size(), &demo, error, sizeof error);
        EXPECT_EQ(taken, c.error.empty()) << c.text;
        if (taken) {
            EXPECT_EQ(demo.version, c.version) << c.text;
            demo_free(&demo);
        } else {
            EXPECT_EQ(std::string(error), c.error) << c.text;
            EXPECT_EQ(demo.runs, nullptr) << c.text;
        }
    }

    // The same runs under either version are the same frames.
    Demo one;
    Demo two;
    char error[512] = "";
    const std::string runs = "# the same lines\n3 UP LEFT SHIFT\n2 none\n1 ALT RIGHT DOWN\n";
    ASSERT_TRUE(demo_parse("w", (v1 + runs).data(), (v1 + runs).size(), &one, error, sizeof error)) << error;
    ASSERT_TRUE(demo_parse("w", (v2 + runs).data(), (v2 + runs).size(), &two, error, sizeof error)) << error;
    EXPECT_EQ(frames_of(one), frames_of(two));
    EXPECT_EQ(frames_of(one).size(), 6u);
    demo_free(&one);
    demo_free(&two);
}

// The command of every set of keys is written and read back, the widest
// of them whole.
TEST(WalkFile, TheCommandOfEveryKeySetIsWrittenAndReadBack)
{
    std::vector<unsigned> frames;
    for (unsigned keys = 0; keys < 1u << DEMO_KEY_COUNT; keys++) {
        frames.insert(frames.end(), 1 + keys % 3, keys);
    }
    const std::string path = fresh_folder() + "/walk";
    std::string error;
    ASSERT_TRUE(record(path, frames, &error)) << error;
    EXPECT_EQ(read_frames(path), commands_of(frames));
    const std::string text = read_whole_file(path);
    EXPECT_NE(text.find("\n2 right/3 left/3 forward/2 back/2 look level\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n3 turn -64 forward/2 look up\n"), std::string::npos) << text;
}

// A random command of any turn, steps and move of the horizon, the turn
// and the horizon's move at times far past what a walk file holds.
Command random_command(std::mt19937 &random)
{
    Command cmd = {};
    switch (random() % 4) {
    case 0:
        break;
    case 1:
        cmd.turn = static_cast<int>(random() % 129) - 64;
        break;
    case 2:
        cmd.turn = static_cast<int>(random() % (2 * DEMO_MAX_TURN + 1)) - DEMO_MAX_TURN;
        break;
    default:
        cmd.turn = static_cast<int>(random());  // any int, INT_MIN and INT_MAX included
        break;
    }
    cmd.step_count = static_cast<int>(random() % (MAX_COMMAND_STEPS + 1));
    for (int i = 0; i < cmd.step_count; i++) {
        cmd.steps[i].way = static_cast<int>(random() % 4);
        cmd.steps[i].shift = RUN_SHIFT + static_cast<int>(random() % (DEMO_MAX_SHIFT - RUN_SHIFT + 1));
    }
    cmd.look = static_cast<int>(random() % 4);
    switch (random() % 3) {
    case 0:
        break;
    case 1:
        cmd.look_by = static_cast<int>(random() % (2 * DEMO_MAX_LOOK_BY + 1)) - DEMO_MAX_LOOK_BY;
        break;
    default:
        cmd.look_by = static_cast<int>(random());
        break;
    }
    return cmd;
}

bool within_bounds(const Command &cmd)
{
    return cmd.turn >= -DEMO_MAX_TURN && cmd.turn <= DEMO_MAX_TURN && cmd.look_by >= -DEMO_MAX_LOOK_BY &&
           cmd.look_by <= DEMO_MAX_LOOK_BY;
}

// Commands of every kind, written and read back: a command within the
// bounds of a walk file comes back as it was; one past them comes back
// within them; and each moves a viewer exactly as the command taken did,
// from the same place, on the built-in level.
TEST(WalkCommands, WrittenAndReadBackTheyMoveTheViewerAsTaken)
{
    Level level = {};
    char error[512] = "";
    ASSERT_TRUE(load_builtin_level(texture_slots, &level, error, sizeof error)) << error;
    std::mt19937 random(31);
    std::vector<Command> frames;
    frames.push_back(Command{INT_MAX, 0, {}, LOOK_KEEP, INT_MIN});
    frames.push_back(Command{INT_MIN, 0, {}, LOOK_UP, INT_MAX});
    frames.push_back(Command{DEMO_MAX_TURN + 1, 0, {}, LOOK_KEEP, DEMO_MAX_LOOK_BY + 1});
    frames.push_back(Command{-DEMO_MAX_TURN, 0, {}, LOOK_DOWN, -DEMO_MAX_LOOK_BY});
    while (frames.size() < 4000) {
        const Command cmd = random_command(random);
        frames.insert(frames.end(), 1 + random() % 5, cmd);
    }
    const std::string path = fresh_folder() + "/walk";
    std::string text;
    ASSERT_TRUE(record_commands(path, frames, &text)) << text;
    const std::vector<Command> back = read_frames(path);
    ASSERT_EQ(back.size(), frames.size());
    int bounded = 0;
    Viewer taken = {level.start_sector, 0, 0, 300, EYE_HEIGHT, 40};
    Viewer kept = taken;
    for (size_t f = 0; f < frames.size(); f++) {
        if (within_bounds(frames[f])) {
            ASSERT_EQ(back[f], frames[f]) << "frame " << f;
        } else {
            bounded++;
            ASSERT_TRUE(within_bounds(back[f])) << "frame " << f;
        }
        apply_command(&taken, &frames[f]);
        apply_command(&kept, &back[f]);
        ASSERT_TRUE(taken.x == kept.x && taken.y == kept.y && taken.angle == kept.angle &&
                    taken.sector == kept.sector && taken.look == kept.look && taken.eye == kept.eye)
            << "frame " << f << ": " << ::testing::PrintToString(frames[f]) << " read back as "
            << ::testing::PrintToString(back[f]);
    }
    EXPECT_GT(bounded, 100) << "commands past the bounds were tried";
    const std::string written = read_whole_file(path);
    EXPECT_EQ(written.rfind("portalwalk walk 4\nlevel built-in\n", 0), 0u);
    // INT_MAX angle steps are 8191 within a turn; INT_MIN, 0.
    EXPECT_NE(written.find("\n1 turn 8191 look -512\n1 look up look 512\n1 turn 1 look 512\n"
                           "1 turn -524288 look down look -512\n"),
              std::string::npos)
        << written.substr(0, 300);
    free_level(&level);
}

// A walk of commands as a person writes it: the words in any order, the
// steps in theirs, signs, comments, tabs; each line made into the command
// it says.
TEST(WalkCommands, TakesTheCommandsAPersonWrites)
{
    const std::string v3 = "portalwalk walk 4\nlevel built-in\n";
    Command far_turn = {-DEMO_MAX_TURN, 0, {}, LOOK_KEEP, 0};
    Command stepping = {0, 4, {{STEP_LEFT, 2}, {STEP_FORWARD, 16}, {STEP_RIGHT, 3}, {STEP_BACK, 2}}, LOOK_KEEP, 0};
    Command all = {+37, 2, {{STEP_BACK, 3}, {STEP_LEFT, 2}}, LOOK_LEVEL, -DEMO_MAX_LOOK_BY};
    Command looks = {0, 0, {}, LOOK_UP, 5};
    const struct {
        std::string text;
        std::vector<Command> frames;
    } cases[] = {
        {v3, {}},
        {v3 + "2 none\n", {Command{}, Command{}}},
        {v3 + "1 turn -524288\n", {far_turn}},
        {v3 + "# steps in order\n1 left/2 forward/16\tright/3 back/2\r\n", {stepping}},
        {v3 + "1 look -512 back/3 look level turn +37 left/2\n", {all}},
        {v3 + "1 look up look 5\n1 look +5 look up\n", {looks, looks}},
        {v3 + "1 turn 0 look 0\n", {Command{}}},
        {v3 + "2 look up\n1 forwa", {Command{0, 0, {}, LOOK_UP, 0}, Command{0, 0, {}, LOOK_UP, 0}}},
    };
    for (const auto &c : cases) {
        Demo demo;
        char error[512] = "";
        ASSERT_TRUE(demo_parse("w", c.text.data(), c.text.size(), &demo, error, sizeof error)) << c.text << error;
        EXPECT_EQ(demo.version, 4);
        EXPECT_EQ(frames_of(demo), c.frames) << c.text;
        demo_free(&demo);
    }
}

// Each version reads its own lines: a walk of keys knows no command's
// words, and one of commands no keys.  The lines of keys of versions 1
// and 2 are the commands of those keys.
TEST(WalkCommands, EachVersionReadsItsOwnLines)
{
    const std::string unknown_key =
        "unknown key \"forward/3\": the keys are LEFT, RIGHT, UP, DOWN, SHIFT, ALT, PGUP, PGDN and END, or none";
    const std::string words = "a frame is turn N, forward/N, back/N, left/N, right/N, look up, look down, "
                              "look level, look N, or none";
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"portalwalk walk 2\nlevel built-in\n1 forward/3\n", "w:3: " + unknown_key},
        {"portalwalk walk 1\nlevel built-in\n1 turn 3\n",
         "w:3: unknown key \"turn\": the keys are LEFT, RIGHT, UP, DOWN, SHIFT and ALT, or none"},
        {"portalwalk walk 3\nlevel built-in\n1 UP\n", "w:3: unknown word \"UP\": " + words},
        {"portalwalk walk 4\nlevel built-in\n1 PGUP\n", "w:3: unknown word \"PGUP\": " + words},
        {"portalwalk walk 3\nlevel built-in\n1 LEFT SHIFT\n", "w:3: unknown word \"LEFT\": " + words},
    };
    for (const auto &c : cases) {
        Demo demo;
        char error[512] = "";
        EXPECT_FALSE(demo_parse("w", c.text.data(), c.text.size(), &demo, error, sizeof error)) << c.text;
        EXPECT_EQ(std::string(error), c.error);
        EXPECT_EQ(demo.runs, nullptr);
    }
    const std::string keys = "portalwalk walk 2\nlevel built-in\n3 UP LEFT SHIFT\n2 ALT RIGHT\n1 PGDN END\n";
    const std::string commands =
        "portalwalk walk 3\nlevel built-in\n3 turn 64 forward/2\n2 right/3\n1 look level\n";
    Demo a;
    Demo b;
    char error[512] = "";
    ASSERT_TRUE(demo_parse("w", keys.data(), keys.size(), &a, error, sizeof error)) << error;
    ASSERT_TRUE(demo_parse("w", commands.data(), commands.size(), &b, error, sizeof error)) << error;
    EXPECT_EQ(frames_of(a), frames_of(b));
    EXPECT_EQ(frames_of(a).size(), 6u);
    demo_free(&a);
    demo_free(&b);
}

// Walks kept before looking up showed what is above (versions 2 and 3)
// are played as they were seen: their looks up are looks down, and the
// other way round; levelling and the rest are as they were.
TEST(WalkCommands, OlderWalksLookAsTheyWereSeen)
{
    const struct {
        std::string older;
        std::string now;  // the same frames in version 4
    } cases[] = {
        {"portalwalk walk 2\nlevel built-in\n2 PGUP\n", "2 look down\n"},
        {"portalwalk walk 2\nlevel built-in\n1 PGDN UP\n", "1 forward/3 look up\n"},
        {"portalwalk walk 2\nlevel built-in\n1 PGDN END\n1 PGUP PGDN\n", "1 look level\n1 none\n"},
        {"portalwalk walk 3\nlevel built-in\n1 look up look 5\n", "1 look down look -5\n"},
        {"portalwalk walk 3\nlevel built-in\n1 look down look -512\n", "1 look up look 512\n"},
        {"portalwalk walk 3\nlevel built-in\n1 look level look -7 turn 3\n", "1 turn 3 look level look 7\n"},
    };
    for (const auto &c : cases) {
        const std::string now = "portalwalk walk 4\nlevel built-in\n" + c.now;
        Demo older;
        Demo current;
        char error[512] = "";
        ASSERT_TRUE(demo_parse("w", c.older.data(), c.older.size(), &older, error, sizeof error)) << error;
        ASSERT_TRUE(demo_parse("w", now.data(), now.size(), &current, error, sizeof error)) << error;
        EXPECT_EQ(frames_of(older), frames_of(current)) << c.older;
        demo_free(&older);
        demo_free(&current);
    }
}

// Every way a line of commands can be wrong, refused with its line and
// the rule.
TEST(WalkCommands, BadLinesAreRefusedWithTheRule)
{
    const std::string v3 = "portalwalk walk 3\nlevel built-in\n1 none\n";
    const std::string words = "a frame is turn N, forward/N, back/N, left/N, right/N, look up, look down, "
                              "look level, look N, or none";
    const std::string turns = "a turn is -524288 to 524288 angle steps";
    const std::string looks = "look up, down or level, or a number -512 to 512";
    const std::string shifts = "its shift is 2 to 16, so that it is shorter than the clearance";
    const struct {
        std::string line;
        std::string error;
    } cases[] = {
        {"1", "no command after the count: write it, or \"none\""},
        {"x none", "\"x\" is not a count of frames: a line is a count, then the command"},
        {"0 none", "a count of 0 frames: each line is 1 to 1000000000 frames"},
        {"1000000001 none", "a count of 1000000001 frames: each line is 1 to 1000000000 frames"},
        {"1 none none", "\"none\" stands alone: the frames do nothing"},
        {"1 forward/3 none", "\"none\" stands alone: the frames do nothing"},
        {"1 jump", "unknown word \"jump\": " + words},
        {"1 Forward/3", "unknown word \"Forward/3\": " + words},
        {"1 forward", "unknown word \"forward\": " + words},
        {"1 up/3", "unknown word \"up/3\": " + words},
        {"1 turn", "\"turn\" without its angle steps: a turn is -524288 to 524288"},
        {"1 turn left", "a turn of \"left\": " + turns},
        {"1 turn 524289", "a turn of \"524289\": " + turns},
        {"1 turn -524289", "a turn of \"-524289\": " + turns},
        {"1 turn 99999999999999999999", "a turn of \"99999999999999999999\": " + turns},
        {"1 turn 1.5", "a turn of \"1.5\": " + turns},
        {"1 turn -", "a turn of \"-\": " + turns},
        {"1 turn 3 turn 3", "two turns in one frame"},
        {"1 forward/1", "a step \"forward/1\": " + shifts},
        {"1 back/0", "a step \"back/0\": " + shifts},
        {"1 left/17", "a step \"left/17\": " + shifts},
        {"1 right/-3", "a step \"right/-3\": " + shifts},
        {"1 right/", "a step \"right/\": " + shifts},
        {"1 right/3x", "a step \"right/3x\": " + shifts},
        {"1 forward/3 forward/3 forward/3 forward/3 back/2", "more than 4 steps in one frame"},
        {"1 look", "\"look\" without its way: " + looks},
        {"1 look sideways", "a look of \"sideways\": " + looks},
        {"1 look 513", "a look of \"513\": " + looks},
        {"1 look -513", "a look of \"-513\": " + looks},
        {"1 look UP", "a look of \"UP\": " + looks},
        {"1 look up look down", "two looks up, down or level in one frame"},
        {"1 look 3 look -3", "two looks by a number in one frame"},
    };
    for (const auto &c : cases) {
        const std::string text = v3 + c.line + "\n1 none\n";
        Demo demo;
        char error[512] = "";
        EXPECT_FALSE(demo_parse("w", text.data(), text.size(), &demo, error, sizeof error)) << c.line;
        EXPECT_EQ(std::string(error), "w:4: " + c.error) << c.line;
        EXPECT_EQ(demo.runs, nullptr) << c.line;
    }
}

// A level is known by its bytes: a renamed, moved copy is the same level,
// and a copy with one byte changed (a comment, even) is another.
TEST(WalkFile, ALevelIsKnownByItsBytesNotItsName)
{
    Demo walk;
    char error[512];
    ASSERT_TRUE(demo_read(walk_path("ring.walk").c_str(), &walk, error, sizeof error)) << error;
    const std::string bytes = read_whole_file(std::string(LEVEL_DIR) + "/ring.toml");
    const std::string folder = fresh_folder();
    write_whole_file(folder + "/elsewhere.toml", bytes);
    write_whole_file(folder + "/ring.toml", bytes + "# mine\n");
    write_whole_file(folder + "/odd\n.toml", bytes);
    const DemoLevel moved = identity_of_file(folder + "/elsewhere.toml");
    const DemoLevel changed = identity_of_file(folder + "/ring.toml");
    const DemoLevel odd = identity_of_file(folder + "/odd\n.toml");
    const DemoLevel builtin = builtin_identity();
    EXPECT_STREQ(moved.name, "elsewhere.toml");
    EXPECT_STREQ(odd.name, "odd\\n.toml");
    EXPECT_TRUE(same_level(&walk.level, &moved));
    EXPECT_TRUE(same_level(&walk.level, &odd));
    EXPECT_FALSE(same_level(&walk.level, &changed));
    EXPECT_FALSE(same_level(&walk.level, &builtin));
    EXPECT_EQ(moved.checksum, level_checksum(bytes.data(), bytes.size()));
    demo_free(&walk);

    // The built-in level is levels/six-rooms.toml compiled in: a walk of
    // one is a walk of the other.
    ASSERT_TRUE(demo_read(walk_path("far-room.walk").c_str(), &walk, error, sizeof error)) << error;
    const DemoLevel six_rooms = identity_of_file(std::string(LEVEL_DIR) + "/six-rooms.toml");
    EXPECT_TRUE(same_level(&walk.level, &builtin));
    EXPECT_TRUE(same_level(&walk.level, &six_rooms));
    demo_free(&walk);
}

// Every set of the eight movement keys and the three of the horizon, kept
// in a walk and given back, makes the command the keys held make, and
// moves and turns the viewer and its horizon exactly as the keys held did,
// from a heading where the low bits of the steps show.
TEST(WalkKeys, TheKeysKeptMoveTheViewerAsTheKeysHeld)
{
    Level level = {};
    char error[512] = "";
    ASSERT_TRUE(load_builtin_level(texture_slots, &level, error, sizeof error)) << error;
    Sector *start = level.start_sector;
    const int codes[11] = {KEY_LEFT,   KEY_RIGHT, KEY_UP,    KEY_DOWN, KEY_LSHIFT, KEY_RSHIFT,
                           KEY_ALT,    KEY_ALTGR, KEY_PGUP,  KEY_PGDN, KEY_END};
    EXPECT_EQ(demo_keys_of(key_record({KEY_ESC, KEY_TAB, KEY_I, KEY_HOME}).keys), 0u);  // not kept
    EXPECT_EQ(demo_keys_of(key_record({KEY_PGUP}).keys), unsigned{DEMO_PGUP});
    EXPECT_EQ(demo_keys_of(key_record({KEY_PGDN}).keys), unsigned{DEMO_PGDN});
    EXPECT_EQ(demo_keys_of(key_record({KEY_END}).keys), unsigned{DEMO_END});
    for (unsigned set = 0; set < 1u << 11; set++) {
        KeyRecord held;
        for (int k = 0; k < 11; k++) {
            held.keys[codes[k]] = (set >> k & 1) != 0 ? 1 : 0;
        }
        held.keys[KEY_ESC] = 1;  // not a movement key: not kept
        reset_run_state(start, 0);
        viewer.angle = 300;
        viewer.look = 40;
        apply_keys(held.keys);
        const fixed x = viewer.x;
        const fixed y = viewer.y;
        const int angle = viewer.angle;
        const int look = viewer.look;

        Command of_held;
        Command kept;
        command_of_keys(held.keys, &of_held);
        demo_command_of_keys(demo_keys_of(held.keys), &kept);
        EXPECT_TRUE(same_command(kept, of_held)) << "keys " << set;
        reset_run_state(start, 0);
        viewer.angle = 300;
        viewer.look = 40;
        apply_command(&viewer, &kept);
        EXPECT_EQ(viewer.x, x) << "keys " << set;
        EXPECT_EQ(viewer.y, y) << "keys " << set;
        EXPECT_EQ(viewer.angle, angle) << "keys " << set;
        EXPECT_EQ(viewer.look, look) << "keys " << set;
    }
    free_level(&level);
}

// Walks played frame by frame through run_frame, without a window, into a
// scene (scene.h) of 320 x 200 with one plain texture in every slot,
// levels started at second 0.
class WalkPlay : public Scene {
protected:
    void SetUp() override
    {
        SceneSetup setup;
        setup.width = 320;
        setup.height = 200;
        setup.start_second = 0;
        open(setup);
    }

    // Puts the viewer at the start of the level a walk is of: the
    // built-in level, or `level_file`.
    void start_walk_level(const char *level_file)
    {
        if (!load(level_file != nullptr ? level_file : "")) {
            return;
        }
        const Level *in_play = level_file != nullptr ? &level : &built_in_level();
        demo_level_of(in_play, &identity);
        sectors = in_play->sectors;
    }

    // Plays the walk to its end: what play_walk prints, the sectors passed
    // through, the frames and where it ends.
    std::string play(const Demo &demo)
    {
        DemoPlayer player;
        demo_start(&player, &demo);
        std::ostringstream out;
        const Sector *last = viewer.sector;
        out << "# sectors: " << (last - sectors) + 1;
        long long frames = 0;
        while (play_walk_frame(&player, view_buffer.view, 0, 0)) {
            frames++;
            if (viewer.sector != last) {
                last = viewer.sector;
                out << " " << (last - sectors) + 1;
            }
        }
        char position[160];
        format_position(position, sizeof position);
        out << "\n# frames: " << frames << "\n";
        if (viewer.look != 0) {
            out << "# look: " << viewer.look << "\n";
        }
        out << position << "\n";
        return out.str();
    }

    const Sector *sectors = nullptr;
    DemoLevel identity;
};

struct ShippedWalk {
    const char *walk;
    const char *level;  // in levels/, or null for the built-in level
};

const ShippedWalk SHIPPED[] = {
    {"far-room.walk", nullptr}, {"ring.walk", "ring.toml"}, {"heights.walk", "heights.toml"}};

std::string level_path(const ShippedWalk &w)
{
    return w.level != nullptr ? std::string(LEVEL_DIR) + "/" + w.level : "";
}

// A walk recorded and played through play_walk_frame moves the viewer,
// frame for frame, as the commands of its keys move a viewer of the
// test's own, one frame a call and in order; at its end it runs no frame.
TEST_F(WalkPlay, AWalkPlaysFrameForFrameByTheCommandsOfItsKeys)
{
    start_walk_level(nullptr);
    std::vector<unsigned> frames;
    std::mt19937 random(11);
    while (frames.size() < 3000) {
        const unsigned keys = random() % 512;
        for (auto n = 1 + random() % 20; n > 0; n--) {
            frames.push_back(keys);
        }
    }
    const std::string path = fresh_folder() + "/walk";
    std::string text;
    ASSERT_TRUE(record(path, frames, &text)) << text;
    Demo demo;
    char error[512];
    ASSERT_TRUE(demo_read(path.c_str(), &demo, error, sizeof error)) << error;
    DemoPlayer player;
    demo_start(&player, &demo);
    Viewer ours = viewer;
    int sectors_entered = 0;
    for (size_t f = 0; f < frames.size(); f++) {
        const int counted = frame_count;
        ASSERT_TRUE(play_walk_frame(&player, view_buffer.view, 0, 0)) << "frame " << f;
        EXPECT_EQ(frame_count, counted + 1) << "one frame a call";
        Command cmd;
        demo_command_of_keys(frames[f], &cmd);
        const Sector *was = ours.sector;
        apply_command(&ours, &cmd);
        sectors_entered += ours.sector != was ? 1 : 0;
        ASSERT_TRUE(viewer.x == ours.x && viewer.y == ours.y && viewer.angle == ours.angle &&
                    viewer.sector == ours.sector && viewer.look == ours.look)
            << "frame " << f << ", keys " << frames[f];
    }
    EXPECT_GT(sectors_entered, 0) << "the walk goes places";
    const int counted = frame_count;
    EXPECT_FALSE(play_walk_frame(&player, view_buffer.view, 0, 0));
    EXPECT_EQ(frame_count, counted);
    EXPECT_TRUE(viewer.x == ours.x && viewer.y == ours.y && viewer.angle == ours.angle);
    demo_free(&demo);
}

// A walk that looks up or down ends where the same walk without those
// keys ends, with the look told on a line of its own before the start
// line; one that levels it again ends with no such line.  The walk is of
// version 2, whose PGUP is played as looking down (as it was seen).
TEST_F(WalkPlay, TheHorizonIsToldAtTheEndOnlyWhenItIsMoved)
{
    const std::string head = "portalwalk walk 2\nlevel built-in\n";
    const struct {
        std::string runs;
        const char *look_line;  // null for none
    } cases[] = {
        {"40 UP\n10 UP PGUP\n16 LEFT\n", "# look: -80\n"},
        {"40 UP\n10 UP PGDN SHIFT\n16 LEFT PGDN\n", "# look: 208\n"},
        {"40 UP PGUP\n10 UP PGUP\n16 LEFT\n", "# look: -256\n"},  // held past the limit
        {"40 UP PGUP\n10 UP END\n16 LEFT\n", nullptr},
        {"40 UP PGUP PGDN\n10 UP\n16 LEFT\n", nullptr},
    };
    start_walk_level(nullptr);
    Demo plain;
    char error[512] = "";
    const std::string walk = head + "40 UP\n10 UP\n16 LEFT\n";
    ASSERT_TRUE(demo_parse("w", walk.data(), walk.size(), &plain, error, sizeof error)) << error;
    const std::string plain_end = play(plain);
    demo_free(&plain);
    EXPECT_EQ(plain_end.find("# look"), std::string::npos) << plain_end;
    for (const auto &c : cases) {
        start_walk_level(nullptr);
        Demo demo;
        const std::string text = head + c.runs;
        ASSERT_TRUE(demo_parse("w", text.data(), text.size(), &demo, error, sizeof error)) << error;
        std::string want = plain_end;
        if (c.look_line != nullptr) {
            want.insert(want.find("start = "), c.look_line);
        }
        EXPECT_EQ(play(demo), want) << c.runs;
        demo_free(&demo);
    }
}

// Each shipped walk is of its level and ends where its .end file says: a
// change that moves the viewer otherwise fails here.
TEST_F(WalkPlay, ShippedWalksEndWhereTheyEnded)
{
    for (const ShippedWalk &w : SHIPPED) {
        SCOPED_TRACE(w.walk);
        const std::string level_file = level_path(w);
        start_walk_level(w.level != nullptr ? level_file.c_str() : nullptr);
        Demo demo;
        char error[512];
        ASSERT_TRUE(demo_read(walk_path(w.walk).c_str(), &demo, error, sizeof error)) << error;
        EXPECT_TRUE(same_level(&demo.level, &identity))
            << "the level's bytes changed since the walk was recorded: give the walk its level's new checksum, "
               "and if the walk no longer goes where it went, record it again (build/play_walk writes its .end)";
        EXPECT_EQ(demo.cut_line, 0);
        std::string end = walk_path(w.walk);
        end.replace(end.size() - 4, 4, "end");
        EXPECT_EQ(play(demo), read_whole_file(end));
        demo_free(&demo);
    }
}

// Each shipped walk, its every frame's command written again as a walk
// of commands, reads back frame for frame and ends where its .end says.
TEST_F(WalkPlay, ShippedWalksWrittenAsCommandsEndWhereTheyEnded)
{
    for (const ShippedWalk &w : SHIPPED) {
        SCOPED_TRACE(w.walk);
        const std::string level_file = level_path(w);
        start_walk_level(w.level != nullptr ? level_file.c_str() : nullptr);
        Demo original;
        char error[512];
        ASSERT_TRUE(demo_read(walk_path(w.walk).c_str(), &original, error, sizeof error)) << error;
        ASSERT_LT(original.version, 3) << "a walk of keys";
        const std::vector<Command> frames = frames_of(original);
        demo_free(&original);
        const std::string path = fresh_folder() + "/walk";
        DemoWriter writer;
        ASSERT_TRUE(demo_create(&writer, path.c_str(), false, &identity, 0, error, sizeof error)) << error;
        int64_t now = 0;
        for (const Command &cmd : frames) {
            now += 10 * MS;
            demo_write_frame(&writer, &cmd, now);
        }
        ASSERT_TRUE(demo_close(&writer, error, sizeof error)) << error;
        Demo commands;
        ASSERT_TRUE(demo_read(path.c_str(), &commands, error, sizeof error)) << error;
        EXPECT_EQ(commands.version, DEMO_VERSION);
        EXPECT_TRUE(same_level(&commands.level, &identity));
        EXPECT_EQ(frames_of(commands), frames);
        std::string end = walk_path(w.walk);
        end.replace(end.size() - 4, 4, "end");
        EXPECT_EQ(play(commands), read_whole_file(end));
        demo_free(&commands);
    }
}

// Mutants of the shipped walks: a byte changed, put in or taken out, a
// line doubled, dropped or swapped with the next, the file cut.  The
// reader takes or refuses each without a fault (the sanitizer build runs
// this too), a refusal says where, and every walk it takes plays to its
// end.
TEST_F(WalkPlay, MutantsAreReadSafelyAndThoseTakenPlayToTheirEnd)
{
#ifdef PORTALWALK_SANITIZE
    const int per_walk = 30;
#else
    const int per_walk = 100;
#endif
    const char bytes[] = "0123456789 \t\n\r#-xUPDOWNLEFTRIGHTSHIFTALTnone\x00\x7f\xff\xc2";
    std::mt19937 random(2024);
    int taken = 0;
    int refused = 0;
    for (const ShippedWalk &w : SHIPPED) {
        const std::string original = read_whole_file(walk_path(w.walk));
        ASSERT_FALSE(original.empty());
        const std::string level_file = level_path(w);
        for (int m = 0; m < per_walk; m++) {
            std::string text = original;
            const size_t at = random() % text.size();
            const char byte = bytes[random() % (sizeof bytes - 1)];
            switch (random() % 7) {
            case 0:
                text[at] = byte;
                break;
            case 1:
                text.insert(at, 1, byte);
                break;
            case 2:
                text.erase(at, 1);
                break;
            case 3:
                text.resize(at);
                break;
            default: {
                // Whole lines: doubled, dropped, or swapped with the next.
                const size_t begin = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
                const size_t end = text.find('\n', at);
                if (end == std::string::npos) {
                    break;
                }
                const std::string line = text.substr(begin, end + 1 - begin);
                const int how = static_cast<int>(random() % 3);
                if (how == 0) {
                    text.insert(begin, line);
                } else if (how == 1) {
                    text.erase(begin, line.size());
                } else {
                    const size_t next_end = text.find('\n', end + 1);
                    if (next_end != std::string::npos) {
                        const std::string next = text.substr(end + 1, next_end - end);
                        text.replace(begin, line.size() + next.size(), next + line);
                    }
                }
            }
            }
            Demo demo;
            char error[512] = "";
            if (!demo_parse("mutant", text.data(), text.size(), &demo, error, sizeof error)) {
                refused++;
                EXPECT_EQ(std::string(error).rfind("mutant:", 0), 0u) << error;
                EXPECT_EQ(demo.runs, nullptr);
                continue;
            }
            taken++;
            ASSERT_LT(demo.frames, 200000) << text;
            start_walk_level(w.level != nullptr ? level_file.c_str() : nullptr);
            const std::string ended = play(demo);
            EXPECT_NE(ended.find("\n# frames: " + std::to_string(demo.frames) + "\n"), std::string::npos) << text;
            demo_free(&demo);
        }
    }
    std::printf("mutants of the shipped walks: %d taken and played, %d refused\n", taken, refused);
    EXPECT_GT(taken, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace
