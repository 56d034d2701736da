// The real program's walks and pictures: a walk recorded in a virtual X
// server with keys held by xdotool, played back flat out to the same end
// and the same last view as its keys stepped through the frame code here;
// a walk killed while recorded; playback that only Escape cuts short;
// F12; and the walk files and options it refuses before any display.

#include <gtest/gtest.h>

#include <allegro.h>

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app.h"
#include "demo.h"
#include "level.h"
#include "pcx_files.h"
#include "scene.h"
#include "shown_palette.h"
#include "xsession.h"

namespace {

// A PNG as read back: its header and, for an 8-bit palette image, the
// entries and the palette.
struct Png {
    bool read = false;
    int width = 0;
    int height = 0;
    int colour_type = -1;
    int bit_depth = 0;
    std::vector<unsigned char> pixels;  // width x height palette entries
    std::vector<unsigned char> palette;  // r, g, b of each entry
};

// Reads what it can into *out; libpng jumps back here on a fault.
void read_png_from(FILE *f, Png *out)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        out->read = false;
        return;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    out->width = static_cast<int>(png_get_image_width(png, info));
    out->height = static_cast<int>(png_get_image_height(png, info));
    out->colour_type = png_get_color_type(png, info);
    out->bit_depth = png_get_bit_depth(png, info);
    if (out->colour_type == PNG_COLOR_TYPE_PALETTE && out->bit_depth == 8) {
        png_colorp colours = nullptr;
        int count = 0;
        png_get_PLTE(png, info, &colours, &count);
        for (int i = 0; i < count; i++) {
            out->palette.insert(out->palette.end(), {colours[i].red, colours[i].green, colours[i].blue});
        }
        out->pixels.resize(static_cast<size_t>(out->width) * out->height);
        for (int y = 0; y < out->height; y++) {
            png_read_row(png, &out->pixels[static_cast<size_t>(y) * out->width], nullptr);
        }
        png_read_end(png, nullptr);
        out->read = true;
    }
    png_destroy_read_struct(&png, &info, nullptr);
}

Png read_png(const std::string &path)
{
    Png out;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f != nullptr) {
        read_png_from(f, &out);
        std::fclose(f);
    }
    return out;
}

// The built-in level with the generated textures, drawn here as the
// program draws it, into an 800 x 600 bitmap.
class Walker {
public:
    Walker()
    {
        SceneSetup setup;
        setup.generated_textures = true;
        setup.palette = &palette_;
        setup.start_second = 0;
        ok_ = open_scene(&scene_, setup);
    }
    ~Walker() { close_scene(&scene_); }
    Walker(const Walker &) = delete;
    Walker &operator=(const Walker &) = delete;

    bool ok() const { return ok_; }

    // Plays a walk from the start through run_frame; where it ends.
    std::string play(const Demo &demo)
    {
        start_level(&built_in_level(), 0);
        DemoPlayer player;
        demo_start(&player, &demo);
        while (play_walk_frame(&player, view_buffer.view, 0, 100)) {
        }
        char position[160];
        format_position(position, sizeof position);
        return position;
    }

    // The view where the viewer stands, without the overlay.
    void draw() { render_view(view_buffer.view, viewer.sector, viewer.angle, viewer.x, viewer.y); }

    // Pixels of a PNG read back that differ from the view drawn, in rows
    // `first` to the last.
    int differing(const Png &png, int first) const
    {
        int n = 0;
        for (int y = first; y < 600; y++) {
            for (int x = 0; x < 800; x++) {
                n += png.pixels[static_cast<size_t>(y) * 800 + x] != view_buffer.view->line[y][x] ? 1 : 0;
            }
        }
        return n;
    }

    // The palette in force, as the PNG must hold it.
    const std::vector<unsigned char> &palette() const { return palette_; }

private:
    SceneParts scene_;
    bool ok_ = false;
    std::vector<unsigned char> palette_;
};

// The checksum a walk names the level file at `path` by, in hex.
std::string checksum_of(const std::string &path)
{
    const std::string bytes = read_whole_file(path);
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(level_checksum(bytes.data(), bytes.size())));
    return hex;
}

Demo read_walk(const std::string &path)
{
    Demo demo;
    char error[512];
    EXPECT_TRUE(demo_read(path.c_str(), &demo, error, sizeof error)) << error;
    return demo;
}

// Reads the walk a program is recording, as its file holds it now, until
// its last run is of `keys` for at least `frames` frames, for up to ten
// seconds: the frames the file then holds, or -1.  The program writes its
// runs out once a second, the one still going in its place.
long long wait_for_run(const std::string &path, unsigned keys, uint32_t frames)
{
    Command want;
    demo_command_of_keys(keys, &want);
    for (int i = 0; i < 200; i++) {
        Demo demo;
        char error[512];
        if (demo_read(path.c_str(), &demo, error, sizeof error)) {
            const long long all = demo.frames;
            bool done = false;
            if (demo.run_count > 0) {
                const DemoRun &last = demo.runs[demo.run_count - 1];
                Command cmd;
                demo_run_command(&last, &cmd);
                done = same_command(&cmd, &want) && last.count >= frames;
            }
            demo_free(&demo);
            if (done) {
                return all;
            }
        }
        usleep(50000);
    }
    return -1;
}

// Whether a run of the walk is of the command of `keys`.
bool has_run_of_keys(const Demo &demo, unsigned keys)
{
    Command want;
    demo_command_of_keys(keys, &want);
    for (long i = 0; i < demo.run_count; i++) {
        Command cmd;
        demo_run_command(&demo.runs[i], &cmd);
        if (same_command(&cmd, &want)) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// Records a walk with keys held and let go as a person would, the last
// part with several held at once, and the mouse moved, fast and a pixel at
// a time; then times it with a shot of its end.  Both the end point and
// the shot are those of the recorded commands stepped through the frame
// code here, and play_walk ends where the timed walk does.
TEST(ProgramWalks, ARecordedWalkPlaysBackToTheSameEndAndView)
{
    Walker walker;
    ASSERT_TRUE(walker.ok());
    XSession x;
    ASSERT_TRUE(x.ok()) << "no Xvfb";
    const std::string folder = make_run_folder("record");
    ASSERT_TRUE(x.start(folder, {}, {"--record", "walk"}));
    ASSERT_NE(x.window(), 0u) << x.error_output();
    ASSERT_TRUE(x.key_down("Left"));
    usleep(300000);
    ASSERT_TRUE(x.key_down("Up"));
    usleep(500000);
    ASSERT_TRUE(x.key_up("Left"));
    ASSERT_TRUE(x.key_down("shift"));
    usleep(400000);
    ASSERT_TRUE(x.key_up("shift"));
    ASSERT_TRUE(x.key_up("Up"));
    ASSERT_TRUE(x.key_down("alt"));
    ASSERT_TRUE(x.key_down("Right"));
    usleep(300000);
    ASSERT_TRUE(x.key_up("Right"));
    ASSERT_TRUE(x.key_up("alt"));
    // The horizon up a while, then levelled: the walk ends with it level.
    ASSERT_TRUE(x.key_down("Prior"));
    usleep(300000);
    ASSERT_TRUE(x.key_up("Prior"));
    ASSERT_TRUE(x.key("End"));
    usleep(100000);
    ASSERT_TRUE(x.move_pointer(90, 0, 3, 30));
    ASSERT_TRUE(x.move_pointer(-1, 0, 25, 20));
    usleep(100000);
    ASSERT_TRUE(x.key("Escape"));
    ASSERT_EQ(x.wait(5.0), 0) << x.error_output();
    EXPECT_EQ(x.error_output(), "");

    Demo demo = read_walk(folder + "/walk");
    // The mouse's turns: some not of the keys' steps.
    bool mouse_turned = false;
    for (long i = 0; i < demo.run_count; i++) {
        const int turn = demo.runs[i].turn;
        mouse_turned = mouse_turned || (turn != 0 && turn % TURN_STEP != 0);
    }
    EXPECT_TRUE(mouse_turned) << read_file(folder + "/walk");
    for (int keys : {int{DEMO_LEFT}, DEMO_LEFT | DEMO_UP, DEMO_UP | DEMO_SHIFT, DEMO_ALT | DEMO_RIGHT, int{DEMO_PGUP},
                     int{DEMO_END}}) {
        EXPECT_TRUE(has_run_of_keys(demo, static_cast<unsigned>(keys)))
            << "keys " << keys << " never held in:\n" << read_file(folder + "/walk");
    }
    const std::string end = walker.play(demo);
    walker.draw();

    const Outcome timed = run_program(folder, "DISPLAY=" + x.display(), "--timedemo walk --shot shot.png");
    EXPECT_EQ(timed.status, 0) << timed.err;
    EXPECT_EQ(timed.err, "");
    const std::vector<std::string> lines = lines_of(timed.out);
    ASSERT_EQ(lines.size(), 2u) << timed.out;
    EXPECT_EQ(lines[0].rfind("timedemo: " + std::to_string(demo.frames) + " frames in ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], end);
    const Outcome played = run_program(folder, "", "walk", PLAY_WALK_BIN);
    ASSERT_EQ(played.status, 0) << played.err;
    EXPECT_EQ(lines_of(played.out).back(), end);
    const Png shot = read_png(folder + "/shot.png");
    ASSERT_TRUE(shot.read) << "not an 8-bit palette PNG";
    ASSERT_EQ(shot.width, 800);
    ASSERT_EQ(shot.height, 600);
    EXPECT_EQ(shot.palette, walker.palette());
    EXPECT_EQ(walker.differing(shot, 0), 0);  // no overlay either
    demo_free(&demo);
}

// Drawn by one thread or by several, each over a part of the columns, a
// walk's timed frames end on the same line and the same last view, on a
// flat level and on one of heights, at two sizes: a short walk on the
// level of each shipped one, through doorways and up steps.
TEST(ProgramWalks, ThreadsDrawTheSameFrames)
{
    XSession x("1280x720");
    ASSERT_TRUE(x.ok()) << "no Xvfb";
    const std::string folder = make_run_folder("threads");
    const std::string display = "DISPLAY=" + x.display();
    for (const char *walk : {"far-room", "heights"}) {
        const std::vector<std::string> shipped = lines_of(read_whole_file(std::string(WALK_DIR) + "/" + walk + ".walk"));
        ASSERT_GE(shipped.size(), 2u);
        write_whole_file(folder + "/short.walk", "portalwalk walk 3\n" + shipped[1] +
                                                     "\n60 forward/2\n30 turn 64 forward/3 look up\n"
                                                     "40 turn -32 forward/2 left/3\n20 back/3 look -9\n");
        const std::string level = std::strcmp(walk, "heights") == 0 ? std::string(LEVEL_DIR) + "/heights.toml" : "";
        for (const char *size : {"800x600", "1280x720"}) {
            SCOPED_TRACE(std::string(walk) + " at " + size);
            std::string last_line;
            std::string shot;
            for (const char *threads : {"1", "3"}) {
                const Outcome timed =
                    run_program(folder, display,
                                std::string("--window --size ") + size + " --threads " + threads +
                                    " --timedemo short.walk --shot t" + threads + ".png " + level);
                ASSERT_EQ(timed.status, 0) << timed.err;
                const std::vector<std::string> lines = lines_of(timed.out);
                ASSERT_EQ(lines.size(), 2u) << timed.out;
                const std::string picture = read_whole_file(folder + "/t" + threads + ".png");
                ASSERT_FALSE(picture.empty());
                if (last_line.empty()) {
                    last_line = lines[1];
                    shot = picture;
                } else {
                    EXPECT_EQ(lines[1], last_line);
                    EXPECT_TRUE(picture == shot) << "the last views differ";
                }
            }
        }
    }
}

// Each shipped walk, timed by the program itself in a window, ends on the
// start line its .end file keeps: the program moves its viewer as
// play_walk does, on levels with heights as on flat ones.
TEST(ProgramWalks, ShippedWalksTimedEndWhereTheirEndFilesSay)
{
    XSession x;
    ASSERT_TRUE(x.ok()) << "no Xvfb";
    const struct {
        const char *walk;
        const char *level;  // in levels/, or null for the built-in level
    } walks[] = {{"far-room", nullptr}, {"ring", "ring.toml"}, {"heights", "heights.toml"}};
    for (const auto &w : walks) {
        SCOPED_TRACE(w.walk);
        const std::string folder = make_run_folder(std::string("shipped-") + w.walk);
        const std::string walk = std::string(WALK_DIR) + "/" + w.walk;
        const std::string level = w.level != nullptr ? std::string(LEVEL_DIR) + "/" + w.level : "";
        const std::vector<std::string> kept = lines_of(read_file(walk + ".end"));
        ASSERT_GE(kept.size(), 3u) << "no .end beside " << walk;
        ASSERT_EQ(kept[1].rfind("# frames: ", 0), 0u) << kept[1];
        const Outcome timed =
            run_program(folder, "DISPLAY=" + x.display(), "--window --timedemo " + walk + ".walk " + level);
        EXPECT_EQ(timed.status, 0) << timed.err;
        EXPECT_EQ(timed.err, "");
        const std::vector<std::string> lines = lines_of(timed.out);
        ASSERT_EQ(lines.size(), 2u) << timed.out;
        EXPECT_EQ(lines[0].rfind("timedemo: " + kept[1].substr(10) + " frames in ", 0), 0u)
            << lines[0] << " against " << kept[1];
        EXPECT_EQ(lines[1], kept.back());
    }
}

// Killed while a key is held: the run still going was written out while
// it went on, and the walk plays.  A last line cut off, as a full disk
// could leave it, plays what is whole, with a warning.
TEST(ProgramWalks, AWalkKilledWhileRecordedStillPlays)
{
    XSession x;
    ASSERT_TRUE(x.ok()) << "no Xvfb";
    const std::string folder = make_run_folder("killed");
    ASSERT_TRUE(x.start(folder, {}, {"--record", "walk"}));
    ASSERT_NE(x.window(), 0u) << x.error_output();
    ASSERT_TRUE(x.key_down("Left"));
    // Left held for 50 frames or more, written out while it is held.
    const long long written = wait_for_run(folder + "/walk", DEMO_LEFT, 50);
    ASSERT_GT(written, 0) << read_file(folder + "/walk");
    ASSERT_TRUE(x.signal(SIGKILL));
    EXPECT_EQ(x.wait(5.0), 128 + SIGKILL);

    // Left was never let go: the file holds its run, written in its place,
    // with at least what was written before the kill.
    Demo demo = read_walk(folder + "/walk");
    ASSERT_GT(demo.run_count, 0);
    const DemoRun &last = demo.runs[demo.run_count - 1];
    Command left;
    Command kept;
    demo_command_of_keys(DEMO_LEFT, &left);
    demo_run_command(&last, &kept);
    EXPECT_TRUE(same_command(&kept, &left)) << read_file(folder + "/walk");
    EXPECT_GE(last.count, 50u) << read_file(folder + "/walk");
    EXPECT_GE(demo.frames, written) << read_file(folder + "/walk");
    const long long frames = demo.frames;
    demo_free(&demo);

    const std::string display = "DISPLAY=" + x.display();
    // Timed at the size asked for.
    const Outcome played = run_program(folder, display, "--timedemo walk --size 640x480 --shot shot.png");
    EXPECT_EQ(played.status, 0) << played.err;
    EXPECT_EQ(played.err, "");
    EXPECT_EQ(played.out.rfind("timedemo: " + std::to_string(frames) + " frames in ", 0), 0u) << played.out;
    const Png shot = read_png(folder + "/shot.png");
    EXPECT_TRUE(shot.read);
    EXPECT_EQ(shot.width, 640);
    EXPECT_EQ(shot.height, 480);

    const std::string whole = read_whole_file(folder + "/walk");
    write_whole_file(folder + "/walk", whole + "40 LE");
    const Outcome cut = run_program(folder, display, "--timedemo walk");
    EXPECT_EQ(cut.status, 0) << cut.err;
    const size_t cut_line = lines_of(whole).size() + 1;
    EXPECT_EQ(cut.err, "portalwalk: warning: walk:" + std::to_string(cut_line) +
                           ": the last line is cut off; the walk is played to the line before\n");
    EXPECT_EQ(cut.out.rfind("timedemo: " + std::to_string(frames) + " frames in ", 0), 0u) << cut.out;
    // play_walk says it alike.
    const Outcome cut_played = run_program(folder, "", "walk", PLAY_WALK_BIN);
    EXPECT_EQ(cut_played.status, 0) << cut_played.err;
    EXPECT_EQ(cut_played.err, "play_walk: walk:" + std::to_string(cut_line) +
                                  ": the last line is cut off; the walk is played to the line before\n");
    EXPECT_NE(cut_played.out.find("# frames: " + std::to_string(frames) + "\n"), std::string::npos);

    // A last line whole but for its end, as a person may write it, is read
    // by both, without a word.
    write_whole_file(folder + "/walk", whole + "40 turn 3");
    const Outcome ended = run_program(folder, display, "--timedemo walk");
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_EQ(ended.err, "");
    EXPECT_EQ(ended.out.rfind("timedemo: " + std::to_string(frames + 40) + " frames in ", 0), 0u) << ended.out;
    const Outcome ended_played = run_program(folder, "", "walk", PLAY_WALK_BIN);
    EXPECT_EQ(ended_played.err, "");
    EXPECT_NE(ended_played.out.find("# frames: " + std::to_string(frames + 40) + "\n"), std::string::npos);
}

// A walk of commands as the mouse makes them, turns of odd and large
// amounts and the horizon moved by amounts: --timedemo and --play end on
// the line play_walk ends on.
TEST(ProgramWalks, AWalkOfCommandsEndsWherePlayWalkEnds)
{
    XSession x;
    ASSERT_TRUE(x.ok()) << "no Xvfb";
    const std::string folder = make_run_folder("commands");
    write_whole_file(folder + "/walk", "portalwalk walk 3\nlevel built-in\n"
                                       "30 turn 117 forward/3 look -6\n"
                                       "1 turn -524288 look 512\n"
                                       "40 turn -3 forward/2 left/3\n"
                                       "25 turn 1001 back/3 look up look -37\n"
                                       "20 forward/2 right/2 look 9\n");
    const Outcome played = run_program(folder, "", "walk", PLAY_WALK_BIN);
    ASSERT_EQ(played.status, 0) << played.err;
    const std::vector<std::string> end = lines_of(played.out);
    ASSERT_GE(end.size(), 3u) << played.out;
    EXPECT_EQ(end[1], "# frames: 116");
    EXPECT_NE(played.out.find("# look: "), std::string::npos) << played.out;
    const std::string display = "DISPLAY=" + x.display();
    const Outcome timed = run_program(folder, display, "--timedemo walk --shot timed.png");
    EXPECT_EQ(timed.status, 0) << timed.err;
    const std::vector<std::string> lines = lines_of(timed.out);
    ASSERT_EQ(lines.size(), 2u) << timed.out;
    EXPECT_EQ(lines[1], end.back());
    // Played paced, its last view is the timed walk's.
    const Outcome paced = run_program(folder, display, "--play walk --shot paced.png");
    EXPECT_EQ(paced.status, 0) << paced.err;
    const Png timed_view = read_png(folder + "/timed.png");
    const Png paced_view = read_png(folder + "/paced.png");
    ASSERT_TRUE(timed_view.read && paced_view.read);
    EXPECT_TRUE(timed_view.pixels == paced_view.pixels);
}

// Two programs recording to one file with --force: the second is refused
// before its display opens and the first records its walk whole.
TEST(ProgramWalks, ASecondRecorderOfOneFileIsRefused)
{
    XSession x;
    ASSERT_TRUE(x.ok()) << "no Xvfb";
    const std::string folder = make_run_folder("two");
    ASSERT_TRUE(x.start(folder, {}, {"--record", "walk", "--force"}));
    ASSERT_NE(x.window(), 0u) << x.error_output();
    ASSERT_TRUE(x.key_down("Left"));
    // Frames of Left recorded, and written out, before the second tries.
    const long long written = wait_for_run(folder + "/walk", DEMO_LEFT, 1);
    ASSERT_GT(written, 0) << read_file(folder + "/walk");
    const Outcome second = run_program(folder, "timeout 20 env DISPLAY=" + x.display(), "--record walk --force");
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err, "portalwalk: cannot record the walk to \"walk\": another program is recording to it\n");
    ASSERT_TRUE(x.key_up("Left"));
    usleep(300000);
    ASSERT_TRUE(x.key("Escape"));
    ASSERT_EQ(x.wait(5.0), 0) << x.error_output();
    EXPECT_EQ(x.error_output(), "");
    const std::string text = read_whole_file(folder + "/walk");
    EXPECT_EQ(text.rfind("portalwalk walk 4\nlevel built-in\n", 0), 0u) << text;
    Demo demo = read_walk(folder + "/walk");
    EXPECT_TRUE(has_run_of_keys(demo, DEMO_LEFT)) << text;
    // All of them, and more after.
    EXPECT_GT(demo.frames, written) << text;
    demo_free(&demo);
}

// A file-size limit met while recording: the write fails as any other,
// reported at the end with the frames the file kept, status 1, and the
// file plays those frames.
TEST(ProgramWalks, AFileSizeLimitIsAFailedWriteWithTheFramesKept)
{
    XSession x;
    ASSERT_TRUE(x.ok()) << "no Xvfb";
    const std::string folder = make_run_folder("limit");
    x.limit_file_size(300);  // the line said on standard error fits
    // No configuration file: the default one would pass the limit too.
    ASSERT_TRUE(x.start(folder, {}, {"--no-config", "--record", "walk"}));
    ASSERT_NE(x.window(), 0u) << x.error_output();
    // Runs of turning and of nothing, until the walk's lines pass the limit.
    for (int i = 0; i < 40 && x.running(); i++) {
        ASSERT_TRUE(x.tap(i % 2 == 0 ? "Left" : "Right", 60));
        usleep(60000);
    }
    usleep(1200000);
    ASSERT_TRUE(x.key("Escape"));
    EXPECT_EQ(x.wait(5.0), 1) << x.error_output();
    const std::string said = x.error_output();
    std::smatch kept;
    ASSERT_TRUE(std::regex_match(said, kept,
                                 std::regex("portalwalk: cannot write the walk to \"walk\": " +
                                            std::string(std::strerror(EFBIG)) +
                                            "; it keeps the first ([0-9]+) of ([0-9]+) frames\n")))
        << said;
    const long long frames_kept = std::stoll(kept[1]);
    EXPECT_LT(frames_kept, std::stoll(kept[2]));
    EXPECT_GT(frames_kept, 0);
    struct stat st;
    ASSERT_EQ(stat((folder + "/walk").c_str(), &st), 0);
    EXPECT_LE(st.st_size, 300);
    Demo demo = read_walk(folder + "/walk");
    EXPECT_EQ(demo.frames, frames_kept) << read_whole_file(folder + "/walk");
    EXPECT_EQ(demo.cut_line, 0) << read_whole_file(folder + "/walk");
    demo_free(&demo);
}

// A walk plays paced, frame for frame: keys held meanwhile change nothing,
// and it ends by itself, status 0; Escape ends a long one early.
TEST(ProgramWalks, PlaybackHeedsOnlyEscape)
{
    Walker walker;
    ASSERT_TRUE(walker.ok());
    XSession x;
    ASSERT_TRUE(x.ok()) << "no Xvfb";
    const std::string folder = make_run_folder("play");
    write_whole_file(folder + "/walk", "portalwalk walk 1\nlevel built-in\n150 LEFT\n100 UP\n");
    ASSERT_TRUE(x.start(folder, {}, {"--play", "walk", "--shot", "shot.png"}));
    ASSERT_NE(x.window(), 0u) << x.error_output();
    ASSERT_TRUE(x.key_down("Right"));
    ASSERT_TRUE(x.key_down("Down"));
    ASSERT_TRUE(x.key_down("F12"));
    // 250 frames, paced; longer on a busy machine.
    EXPECT_EQ(x.wait(30.0), 0) << x.error_output();
    x.key_up("Right");
    x.key_up("Down");
    x.key_up("F12");
    EXPECT_EQ(x.error_output(), "");
    EXPECT_EQ(x.output(), "");  // F12 saves nothing while a walk plays
    Demo demo = read_walk(folder + "/walk");
    walker.play(demo);
    demo_free(&demo);
    walker.draw();
    const Png shot = read_png(folder + "/shot.png");
    ASSERT_TRUE(shot.read);
    EXPECT_EQ(walker.differing(shot, 0), 0);

    write_whole_file(folder + "/long", "portalwalk walk 1\nlevel built-in\n1000000 LEFT\n");
    ASSERT_TRUE(x.start(folder, {}, {"--play", "long"}));
    ASSERT_NE(x.window(), 0u) << x.error_output();
    ASSERT_TRUE(x.key("Escape"));
    EXPECT_EQ(x.wait(5.0), 0) << x.error_output();
}

// F12 three times: three pictures of the frame as shown, overlay and all,
// under the next free names; a name already taken is left alone.
TEST(ProgramWalks, F12SavesNumberedPicturesOfTheFrame)
{
    Walker walker;
    ASSERT_TRUE(walker.ok());
    walker.draw();
    XSession x;
    ASSERT_TRUE(x.ok()) << "no Xvfb";
    const std::string folder = make_run_folder("pictures");
    write_whole_file(folder + "/portalwalk-0002.png", "mine");
    ASSERT_TRUE(x.start(folder));
    ASSERT_NE(x.window(), 0u) << x.error_output();
    // Each press saved before the next: presses that a busy machine let
    // the program read together would count as one.
    for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(x.key("F12"));
        int saved = 0;
        for (int wait = 0; wait < 250 && saved <= i; wait++) {
            usleep(20000);
            const std::string out = x.output();
            saved = static_cast<int>(std::count(out.begin(), out.end(), '\n'));
        }
        ASSERT_GT(saved, i) << "F12 saved nothing";
    }
    ASSERT_TRUE(x.key("Escape"));
    EXPECT_EQ(x.wait(5.0), 0) << x.error_output();
    EXPECT_EQ(x.error_output(), "");
    EXPECT_EQ(x.output(), "portalwalk: saved portalwalk-0001.png\nportalwalk: saved portalwalk-0003.png\n"
                          "portalwalk: saved portalwalk-0004.png\n");
    EXPECT_EQ(read_whole_file(folder + "/portalwalk-0002.png"), "mine");
    for (const char *name : {"portalwalk-0001.png", "portalwalk-0003.png", "portalwalk-0004.png"}) {
        SCOPED_TRACE(name);
        const Png picture = read_png(folder + "/" + name);
        ASSERT_TRUE(picture.read) << "not an 8-bit palette PNG";
        ASSERT_EQ(picture.width, 800);
        ASSERT_EQ(picture.height, 600);
        EXPECT_EQ(picture.palette, walker.palette());
        // The start view below the overlay, the overlay's text above.
        EXPECT_EQ(walker.differing(picture, 24), 0);
        int white = 0;
        for (int y = 0; y < 24; y++) {
            for (int xpos = 0; xpos < 300; xpos++) {
                const unsigned char *rgb = &picture.palette[3 * picture.pixels[static_cast<size_t>(y) * 800 + xpos]];
                white += rgb[0] == 255 && rgb[1] == 255 && rgb[2] == 255 ? 1 : 0;
            }
        }
        EXPECT_GT(white, 100);
    }
}

// Pixels of a screenshot that are not the colours of the picture a shot
// holds, but for the overlay's white lines over the top 24 rows, which the
// shot leaves out: how many, the first, and how many of the overlay's.
struct Unlike {
    int differing = 0;
    int first_x = -1;
    int first_y = -1;
    int overlay = 0;
};

Unlike unlike(const Picture &pic, const Png &shot, const uint32_t *colour)
{
    Unlike u;
    for (int y = 0; y < pic.height; y++) {
        for (int xpos = 0; xpos < pic.width; xpos++) {
            const uint32_t want = colour[shot.pixels[static_cast<size_t>(y) * shot.width + xpos]];
            const uint32_t got = pic.at(xpos, y);
            if (y < 24 && got == 0xFFFFFF && want != got) {
                u.overlay++;
            } else if (got != want && u.differing++ == 0) {
                u.first_x = xpos;
                u.first_y = y;
            }
        }
    }
    return u;
}

// The window shows the frame as the shot of it holds it, pixel for pixel:
// each entry as the palette in force, its 6-bit channels widened to 8 bits
// as (v << 2) | (v >> 4), but for the overlay's white lines over its top
// 24 rows, which the shot leaves out; in a window of the usual size, of an
// odd width, and on the whole screen; and with the rows written by three
// threads, a part each.  The walk turns, then stands still until Escape,
// so that the view shown is the last one: the window is looked at once it
// shows the end of the turn, which the walk's turn timed flat out at the
// same size shows.
TEST(ProgramWalks, TheWindowShowsTheShotInThePalettesColours)
{
    const struct {
        const char *screen;
        std::vector<std::string> arguments;
        int w;
        int h;
    } cases[] = {
        {"1024x768", {"--window"}, 800, 600},
        {"1024x768", {"--window", "--size", "641x401"}, 641, 401},
        {"1024x768", {"--fullscreen", "--size", "1024x768"}, 1024, 768},
        {"1024x768", {"--window", "--size", "641x401", "--threads", "3"}, 641, 401},
        {"1400x900", {"--window", "--size", "1280x720"}, 1280, 720},
        {"1400x900", {"--window", "--size", "1281x721", "--threads", "3"}, 1281, 721},
    };
    const ShownPalette shown;
    uint32_t colour[256];
    for (int i = 0; i < 256; i++) {
        const int v[3] = {shown.pal[i].r, shown.pal[i].g, shown.pal[i].b};
        colour[i] = 0;
        for (int c = 0; c < 3; c++) {
            colour[i] = colour[i] << 8 | static_cast<uint32_t>((v[c] << 2) | (v[c] >> 4));
        }
    }
    for (const auto &k : cases) {
        SCOPED_TRACE(k.arguments.back() + " " + std::to_string(k.arguments.size()));
        XSession x(k.screen);
        ASSERT_TRUE(x.ok()) << "no Xvfb";
        x.expect_view(k.w, k.h);
        const std::string folder = make_run_folder("shown");
        write_whole_file(folder + "/turn", "portalwalk walk 1\nlevel built-in\n40 LEFT\n");
        write_whole_file(folder + "/walk", "portalwalk walk 1\nlevel built-in\n40 LEFT\n100000 none\n");
        std::string size;
        for (const std::string &a : k.arguments) {
            size += a + " ";
        }
        const Outcome timed = run_program(folder, "DISPLAY=" + x.display(), size + "--timedemo turn --shot end.png");
        ASSERT_EQ(timed.status, 0) << timed.err;
        const Png end = read_png(folder + "/end.png");
        ASSERT_TRUE(end.read);
        ASSERT_EQ(end.width, k.w);
        ASSERT_EQ(end.height, k.h);

        std::vector<std::string> arguments = k.arguments;
        arguments.insert(arguments.end(), {"--play", "walk", "--shot", "shot.png"});
        ASSERT_TRUE(x.start(folder, {}, arguments));
        ASSERT_NE(x.window(), 0u) << x.error_output();
        Picture pic;
        bool turned = false;
        for (int i = 0; i < 250 && !turned; i++) {
            ASSERT_TRUE(x.screenshot(&pic));
            ASSERT_EQ(pic.width, k.w);
            ASSERT_EQ(pic.height, k.h);
            turned = unlike(pic, end, colour).differing == 0;
            if (!turned) {
                usleep(20000);
            }
        }
        EXPECT_TRUE(turned) << "the window never showed the end of the turn";
        ASSERT_TRUE(x.key("Escape"));
        EXPECT_EQ(x.wait(5.0), 0) << x.error_output();
        EXPECT_EQ(x.error_output(), "");
        const Png shot = read_png(folder + "/shot.png");
        ASSERT_TRUE(shot.read);
        ASSERT_EQ(shot.width, k.w);
        ASSERT_EQ(shot.height, k.h);
        const Unlike u = unlike(pic, shot, colour);
        EXPECT_EQ(u.differing, 0) << "the first at (" << u.first_x << ", " << u.first_y << ")";
        EXPECT_GT(u.overlay, 100);
    }
}

// Refused before any display is opened (none is here): one line, status 1,
// and the files named left as they were.
TEST(ProgramWalks, BadWalkFilesAreRefusedBeforeTheDisplay)
{
    const std::string folder = make_run_folder("bad");
    const std::string good = "portalwalk walk 1\nlevel built-in\n";
    const auto file = [&](const char *name, const std::string &text) {
        write_whole_file(folder + "/" + name, text);
        return std::string(name);
    };
    ASSERT_EQ(mkfifo((folder + "/fifo").c_str(), 0644), 0);
    ASSERT_EQ(symlink("/dev/zero", (folder + "/zero").c_str()), 0);
    ASSERT_EQ(mkdir((folder + "/folder").c_str(), 0755), 0);
    {
        std::FILE *big = std::fopen((folder + "/big").c_str(), "w");
        ASSERT_NE(big, nullptr);
        std::fputs(good.c_str(), big);
        ASSERT_EQ(ftruncate(fileno(big), DEMO_MAX_FILE + 1), 0);
        std::fclose(big);
    }
    const std::string keys = "the keys are LEFT, RIGHT, UP, DOWN, SHIFT and ALT, or none";
    const std::string counts = "frames: each line is 1 to 1000000000 frames";
    const std::string ring = std::string(LEVEL_DIR) + "/ring.toml";
    const std::string ring_sum = checksum_of(ring);
    const struct {
        std::string arguments;
        std::string message;
    } cases[] = {
        {"--play " + file("empty", ""), "empty: an empty file, not a walk"},
        {"--play " + file("first", "portalwalk demo 1\nlevel built-in\n"),
         "first:1: not a walk file: the first line must be \"portalwalk walk 4\""},
        {"--play " + file("version", "portalwalk walk 5\nlevel built-in\n"),
         "version:1: a walk of format version 5; this program reads versions 1 to 4"},
        {"--play " + file("newkey", good + "3 UP\n10 UP PGUP\n"), "newkey:4: unknown key \"PGUP\": " + keys},
        {"--play " + file("nolevel", "portalwalk walk 1\n"), "nolevel: it ends before the line naming the level"},
        {"--play " + file("level", "portalwalk walk 1\nlevel\n"),
         "level:2: the second line must name the level: \"level built-in\" or \"level FILE CHECKSUM\""},
        {"--play " + file("key", good + "3 UP\n10 UP JUMP\n"), "key:4: unknown key \"JUMP\": " + keys},
        {"--play " + file("twice", good + "10 UP LEFT UP\n"), "twice:3: UP named twice"},
        {"--play " + file("nokeys", good + "10\n"), "nokeys:3: no keys after the count: name them, or write \"none\""},
        {"--play " + file("nought", good + "0 UP\n"), "nought:3: a count of 0 " + counts},
        {"--play " + file("many", good + "1000000001 UP\n"), "many:3: a count of 1000000001 " + counts},
        {"--play " + file("word", good + "ten UP\n"),
         "word:3: \"ten\" is not a count of frames: a line is a count, then the keys held"},
        {"--play " + file("long", good + "1 UP\n# " + std::string(4095, 'x') + "\n"),
         "long:4: a line longer than 4096 bytes; a walk file is lines of text"},
        {"--play " + file("binary", good + "1 UP\n1 U\x01P\n"),
         "binary:4: a control byte (0x01) in column 4; a walk file is plain text"},
        {"--play " + file("nul", good + std::string("1 UP\0\n", 6)),
         "nul:3: a control byte (0x00) in column 5; a walk file is plain text"},
        {"--play fifo", "fifo: a FIFO, not a regular file"},
        {"--play zero", "zero: a device, not a regular file"},
        {"--play folder", "folder: a folder, not a walk file"},
        {"--play big", "big: larger than 64 MiB; a walk file is plain text"},
        {"--play none", "none: no such file"},
        {"--timedemo " + std::string(WALK_DIR) + "/ring.walk",
         std::string(WALK_DIR) + "/ring.walk: a walk of ring.toml (" + ring_sum + "), not of the built-in level"},
        {ring + " --play " + std::string(WALK_DIR) + "/far-room.walk",
         std::string(WALK_DIR) + "/far-room.walk: a walk of the built-in level, not of ring.toml (" + ring_sum + ")"},
        {std::string(LEVEL_DIR) + "/two-rooms.toml --play " + std::string(WALK_DIR) + "/ring.walk",
         std::string(WALK_DIR) + "/ring.walk: a walk of ring.toml (" + ring_sum + "), not of two-rooms.toml (" +
             checksum_of(std::string(LEVEL_DIR) + "/two-rooms.toml") + ")"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments);
        const Outcome r = run_program(folder, "env -u DISPLAY", c.arguments);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "portalwalk: " + c.message + "\n");
    }
}

// Where a walk cannot be recorded, or a shot written, it is said before
// the display opens, without waiting on a FIFO; a file that exists, or
// that another program records to, is left as it was.
TEST(ProgramWalks, RecordingWhereItCannotBeIsRefusedBeforeTheDisplay)
{
    const std::string folder = make_run_folder("record");
    write_whole_file(folder + "/mine", "my walk\n");
    write_whole_file(folder + "/locked", "a walk being recorded\n");
    ASSERT_EQ(mkdir((folder + "/folder").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((folder + "/fifo.png").c_str(), 0644), 0);
    // Held as a program recording to it holds it.
    const int held = open((folder + "/locked").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    const std::string far_room = std::string(WALK_DIR) + "/far-room.walk";
    const std::string no_display =
        "portalwalk: cannot initialise the graphics library: no display found (DISPLAY is not set)\n";
    const struct {
        std::string arguments;
        std::string err;
        int status = 1;
    } cases[] = {
        {"--record mine",
         "portalwalk: cannot record the walk to \"mine\": the file exists (--force writes over it)\n"},
        {"--record no/walk", "portalwalk: cannot record the walk to \"no/walk\": no such file\n"},
        {"--record /dev/full --force",
         "portalwalk: cannot record the walk to \"/dev/full\": " + std::string(std::strerror(ENOSPC)) + "\n"},
        {"--timedemo " + std::string(WALK_DIR) + "/far-room.walk --shot no/shot.png",
         "portalwalk: cannot write the shot \"no/shot.png\": " + std::string(std::strerror(ENOENT)) + "\n"},
        {"--record folder", "portalwalk: cannot record the walk to \"folder\": a folder, not a walk file\n"},
        {"--record folder --force", "portalwalk: cannot record the walk to \"folder\": a folder, not a walk file\n"},
        {"--record locked --force",
         "portalwalk: cannot record the walk to \"locked\": another program is recording to it\n"},
        {"--timedemo " + far_room + " --shot fifo.png",
         "portalwalk: cannot write the shot \"fifo.png\": a FIFO, not a regular file\n"},
        {"--timedemo " + far_room + " --shot folder", "portalwalk: --shot writes a PNG: its name must end in .png\n",
         2},
        {"--timedemo " + far_room + " --shot a.jpg", "portalwalk: --shot writes a PNG: its name must end in .png\n", 2},
        {"--timedemo " + far_room + " --shot shot.png.jpg", "portalwalk: --shot writes a PNG: its name must end in .png\n",
         2},
        // Good, and refused only for want of a display: nothing is left.
        {"--record new", no_display},
        {"--timedemo " + far_room + " --shot shot.png", no_display},
        {"--timedemo " + far_room + " --shot SHOT.PNG", no_display},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments);
        const Outcome r = run_program(folder, "timeout 20 env -u DISPLAY", c.arguments);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
    }
    close(held);
    EXPECT_EQ(read_whole_file(folder + "/mine"), "my walk\n");
    EXPECT_EQ(read_whole_file(folder + "/locked"), "a walk being recorded\n");
    struct stat st;
    ASSERT_EQ(stat((folder + "/fifo.png").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_NE(stat((folder + "/SHOT.PNG").c_str(), &st), 0) << "a shot file left behind";
    EXPECT_NE(stat((folder + "/new").c_str(), &st), 0) << "a walk file left behind";
    EXPECT_NE(stat((folder + "/shot.png").c_str(), &st), 0) << "a shot file left behind";
}

// A start that fails after the walk and the shot are made ready (no
// display, a view larger than the screen, a signal while the level is
// read) leaves the files they would write over as they were, byte for
// byte, and nothing beside them; one that succeeds puts the new walk and
// the new picture in their place.
TEST(ProgramWalks, AFailedStartLeavesTheFilesItWouldWriteOverAsTheyWere)
{
    XSession x("640x480");
    ASSERT_TRUE(x.ok()) << "no Xvfb";
    const std::string folder = make_run_folder("kept");
    const std::string far_room = std::string(WALK_DIR) + "/far-room.walk";
    write_whole_file(folder + "/old.walk", "my walk\n");
    write_whole_file(folder + "/old.png", "my picture\n");
    // The folder's files but the program's output, which run_program and
    // the session keep there as .txt files.
    const auto files = [&]() {
        std::vector<std::string> names = files_in(folder);
        const auto output = [](const std::string &n) {
            return n.size() > 4 && n.compare(n.size() - 4, 4, ".txt") == 0;
        };
        names.erase(std::remove_if(names.begin(), names.end(), output), names.end());
        return names;
    };
    const std::vector<std::string> before = files();
    const std::string small = "env DISPLAY=" + x.display();
    const struct {
        std::string environment;
        std::string arguments;
    } cases[] = {
        {"env -u DISPLAY", "--record old.walk --force"},
        {"env -u DISPLAY", "--timedemo " + far_room + " --shot old.png"},
        {small, "--window --size 800x600 --record old.walk --force"},
        {small, "--window --size 800x600 --play " + far_room + " --shot old.png"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.environment + " " + c.arguments);
        const Outcome r = run_program(folder, "timeout 20 " + c.environment, c.arguments);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(read_whole_file(folder + "/old.walk"), "my walk\n");
        EXPECT_EQ(read_whole_file(folder + "/old.png"), "my picture\n");
        EXPECT_EQ(files(), before);
    }

    XSession big;
    ASSERT_TRUE(big.ok()) << "no Xvfb";
    const std::string display = "DISPLAY=" + big.display();
    const Outcome timed = run_program(folder, display, "--timedemo " + far_room + " --shot old.png");
    EXPECT_EQ(timed.status, 0) << timed.err;
    EXPECT_EQ(read_whole_file(folder + "/old.png").substr(1, 3), "PNG");
    ASSERT_TRUE(big.start(folder, {}, {"--record", "old.walk", "--force"}));
    ASSERT_NE(big.window(), 0u) << big.error_output();
    ASSERT_TRUE(big.key("Escape"));
    EXPECT_EQ(big.wait(5.0), 0) << big.error_output();
    EXPECT_EQ(read_whole_file(folder + "/old.walk").rfind("portalwalk walk 4\nlevel built-in\n", 0), 0u);
    EXPECT_EQ(files(), before);
}

}  // namespace
