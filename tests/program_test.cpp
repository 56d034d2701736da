// The real program in a virtual X server: what its window shows, how it
// ends, and how it refuses to start without good textures.

#include <gtest/gtest.h>

#include <allegro.h>

#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app.h"
#include "demo.h"
#include "pcx.h"
#include "pcx_files.h"
#include "render.h"
#include "scene.h"
#include "shown_palette.h"
#include "xsession.h"

#include <X11/Xlib.h>

namespace {

bool is_white(uint32_t rgb)
{
    return rgb == 0xFFFFFF;
}

// The start view: W1 four units ahead fills rows 225 to 374 with
// "brick.pcx"; ceiling above, floor below, overlay at the top left.
TEST(Program, ShowsTheStartRoomAndOverlayThenEndsOnEscape)
{
    XSession x;
    ASSERT_TRUE(x.ok()) << "no Xvfb";
    const std::string folder = make_run_folder("run");
    ASSERT_TRUE(x.start(folder));
    ASSERT_NE(x.window(), 0u) << x.error_output();

    Picture pic;
    ASSERT_TRUE(x.screenshot(&pic));
    ASSERT_EQ(pic.width, 800);
    ASSERT_EQ(pic.height, 600);

    const ShownPalette p;
    // Columns away from the overlay text at the top left.
    for (int xpos : {0, 400, 799}) {
        EXPECT_TRUE(p.matches(pic.at(xpos, 224), 36)) << "row 224, column " << xpos;
        EXPECT_TRUE(p.matches(pic.at(xpos, 375), 2)) << "row 375, column " << xpos;
        EXPECT_TRUE(p.matches(pic.at(xpos, 599), 2)) << "row 599, column " << xpos;
        for (int y = 225; y <= 374; y++) {
            ASSERT_TRUE(p.is_texture(pic.at(xpos, y), BRICK)) << "row " << y << ", column " << xpos;
        }
    }
    EXPECT_TRUE(p.matches(pic.at(700, 0), 36));

    // White overlay text on each of the three lines, and nowhere else.
    int white_per_line[3] = {0, 0, 0};
    int white_elsewhere = 0;
    for (int y = 0; y < 600; y++) {
        for (int xpos = 0; xpos < 800; xpos++) {
            if (!is_white(pic.at(xpos, y))) {
                continue;
            }
            if (y < 24 && xpos < 300) {
                white_per_line[y / 8]++;
            } else {
                white_elsewhere++;
            }
        }
    }
    for (int line = 0; line < 3; line++) {
        EXPECT_GT(white_per_line[line], 40) << "overlay line " << line;
    }
    EXPECT_EQ(white_elsewhere, 0);

    ASSERT_TRUE(x.key("Escape"));
    EXPECT_EQ(x.wait(5.0), 0) << x.error_output();
    EXPECT_EQ(x.error_output(), "");
}

TEST(Program, TurnsWhileLeftIsHeld)
{
    XSession x;
    ASSERT_TRUE(x.ok()) << "no Xvfb";
    ASSERT_TRUE(x.start(make_run_folder("run")));
    ASSERT_NE(x.window(), 0u) << x.error_output();
    Picture before;
    ASSERT_TRUE(x.screenshot(&before));
    ASSERT_TRUE(x.key_down("Left"));
    usleep(400000);
    ASSERT_TRUE(x.key_up("Left"));
    // Below the overlay, the picture changes.
    Picture after;
    EXPECT_TRUE(x.shows(&after, [&](const Picture &pic) {
        int changed = 0;
        for (int y = 24; y < 600; y++) {
            for (int xpos = 0; xpos < 800; xpos++) {
                changed += before.at(xpos, y) != pic.at(xpos, y) ? 1 : 0;
            }
        }
        return changed > 10000;
    }));
    ASSERT_TRUE(x.key("Escape"));
    EXPECT_EQ(x.wait(5.0), 0);
}

// A plain window or the whole screen at the size asked for, on a screen
// larger than the view: the drawing window has the view's size, in a
// window of the screen's size when it fills the screen, and the first
// frame is the start view drawn at that size: W1 four units ahead is a
// quarter of the height, about the middle row, across the whole width.
TEST(Program, WindowOrFullScreenAtTheSizeAsked)
{
    const struct {
        const char *screen;
        std::vector<std::string> arguments;
        int w;
        int h;
        bool full_screen;
    } cases[] = {
        {"1920x1080", {"--window", "--size", "1024x768"}, 1024, 768, false},
        {"1920x1080", {"--fullscreen", "--size", "1280x720"}, 1280, 720, true},
        {"1024x768", {"--size", "desktop", "--fullscreen"}, 1024, 768, true},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.arguments[0] + " " + k.arguments[1] + " " + k.arguments[2]);
        XSession x(k.screen);
        ASSERT_TRUE(x.ok()) << "no Xvfb";
        x.expect_view(k.w, k.h);
        ASSERT_TRUE(x.start(make_run_folder("run"), {}, k.arguments));
        ASSERT_NE(x.window(), 0u) << x.error_output();

        Display *dpy = XOpenDisplay(x.display().c_str());
        ASSERT_NE(dpy, nullptr);
        XWindowAttributes root;
        ASSERT_NE(XGetWindowAttributes(dpy, DefaultRootWindow(dpy), &root), 0);
        EXPECT_EQ(!viewable_windows(dpy, root.width, root.height).empty(), k.full_screen);
        XCloseDisplay(dpy);

        Picture pic;
        ASSERT_TRUE(x.screenshot(&pic));
        ASSERT_EQ(pic.width, k.w);
        ASSERT_EQ(pic.height, k.h);
        const ShownPalette p;
        const int top = k.h / 2 - k.h / 8;
        const int bottom = top + k.h / 4 - 1;
        for (int xpos : {0, k.w / 2, k.w - 1}) {
            EXPECT_TRUE(p.matches(pic.at(xpos, top - 2), 36)) << "column " << xpos;
            EXPECT_TRUE(p.matches(pic.at(xpos, bottom + 2), 2)) << "column " << xpos;
            EXPECT_TRUE(p.matches(pic.at(xpos, k.h - 1), 2)) << "column " << xpos;
            for (int y = top + 1; y < bottom; y++) {
                ASSERT_TRUE(p.is_texture(pic.at(xpos, y), BRICK)) << "row " << y << ", column " << xpos;
            }
        }
        EXPECT_TRUE(p.matches(pic.at(k.w - 1, 0), 36));
        ASSERT_TRUE(x.key("Escape"));
        EXPECT_EQ(x.wait(5.0), 0);
        EXPECT_EQ(x.error_output(), "");
    }
}

// A view larger than the screen would be cut: refused, naming both sizes.
TEST(Program, RefusesAViewLargerThanTheScreen)
{
    XSession x;
    ASSERT_TRUE(x.ok()) << "no Xvfb";
    for (const char *mode : {"--window", "--fullscreen"}) {
        SCOPED_TRACE(mode);
        ASSERT_TRUE(x.start(make_run_folder("run"), {}, {mode, "--size", "1280x720"}));
        EXPECT_EQ(x.wait(10.0), 1);
        EXPECT_EQ(x.error_output(), "portalwalk: cannot show 1280 x 720: the screen is 1024 x 768\n");
    }
}

TEST(Program, EndsOnAWindowCloseRequest)
{
    XSession x;
    ASSERT_TRUE(x.ok()) << "no Xvfb";
    ASSERT_TRUE(x.start(make_run_folder("run")));
    ASSERT_NE(x.window(), 0u) << x.error_output();
    ASSERT_TRUE(x.request_close());
    EXPECT_EQ(x.wait(5.0), 0) << x.error_output();
}

// The start view drawn without a window as the program draws it, turned
// left by whole frames of Left: what tells how far a screenshot of the
// program has turned.
class StartViews {
public:
    StartViews()
    {
        SceneSetup setup;
        setup.generated_textures = true;
        setup.start_second = 0;
        setup.extra_target = true;
        ok_ = open_scene(&scene_, setup);
        target_ = scene_.target;
        start_ = scene_.start;
    }
    ~StartViews() { close_scene(&scene_); }
    StartViews(const StartViews &) = delete;
    StartViews &operator=(const StartViews &) = delete;

    bool ok() const { return ok_; }

    // How many frames of Left the screenshot shows, looked for from
    // `first` to `first` + 3; -1 when it is none of them.  Below the
    // overlay, every pixel must be the one drawn.
    int turns_shown(const Picture &pic, int first)
    {
        for (int turns = first; turns <= first + 3; turns++) {
            render_view(target_, start_, (turns * TURN_STEP) & ANGLE_MASK, 0, 0);
            if (differing(pic) == 0) {
                return turns;
            }
        }
        return -1;
    }

    // FNV-1a (64 bits) of the whole 8-bit frame turned left by `turns`
    // frames of Left.
    uint64_t frame_hash(int turns)
    {
        render_view(target_, start_, (turns * TURN_STEP) & ANGLE_MASK, 0, 0);
        uint64_t h = 0xCBF29CE484222325ull;
        for (int y = 0; y < 600; y++) {
            for (int x = 0; x < 800; x++) {
                h = (h ^ target_->line[y][x]) * 0x100000001B3ull;
            }
        }
        return h;
    }

private:
    int differing(const Picture &pic) const
    {
        int n = 0;
        for (int y = 24; y < 600; y++) {
            for (int x = 0; x < 800; x++) {
                n += palette_.matches(pic.at(x, y), target_->line[y][x]) ? 0 : 1;
            }
        }
        return n;
    }

    ShownPalette palette_;
    SceneParts scene_;
    bool ok_ = false;
    BITMAP *target_ = nullptr;
    Sector *start_ = nullptr;
};

// A key pressed and let go between two frames counts in the next frame;
// one found down by a frame's read of the keys counts in that frame, as a
// held key does.  The program paces frames 10 ms apart here, so a tap of
// 0 or 5 ms counts in exactly one frame; a tap of 10 ms is as long as a
// frame and may be found down by two reads: it counts in one or two.
// With no argument the program shows the built-in level's start view, read
// through the level reader, pixel for pixel as the built-in level's own
// tables drew it: the frames of the start and of one and 64 frames of Left
// were taken from those tables, with the textures the build draws.  They
// were taken again when the textures' palette was laid out in ramps for
// light: the same colours under other entries, every frame the same
// picture colour for colour.
TEST(Program, WithNoArgumentShowsTheStartViewAsItWas)
{
    StartViews views;
    ASSERT_TRUE(views.ok());
    EXPECT_EQ(views.frame_hash(0), 0x468df17d2cfb8d16ull);
    EXPECT_EQ(views.frame_hash(1), 0x56ac6fd2b01d7bbaull);
    EXPECT_EQ(views.frame_hash(64), 0xaa0ce0d032c29535ull);
    XSession x;
    ASSERT_TRUE(x.ok()) << "no Xvfb";
    ASSERT_TRUE(x.start(make_run_folder("run")));
    ASSERT_NE(x.window(), 0u) << x.error_output();
    Picture pic;
    ASSERT_TRUE(x.screenshot(&pic));
    EXPECT_EQ(views.turns_shown(pic, 0), 0);
    ASSERT_TRUE(x.key("Escape"));
    EXPECT_EQ(x.wait(5.0), 0) << x.error_output();
    EXPECT_EQ(x.error_output(), "");
}

struct Tap {
    int ms;
    int most_frames;
};

void PrintTo(const Tap &t, std::ostream *os)
{
    *os << t.ms << " ms";
}

class Taps : public ::testing::TestWithParam<Tap> {};

TEST_P(Taps, EscapeEndsTheProgramEveryTime)
{
    const int ms = GetParam().ms;
    XSession x;
    ASSERT_TRUE(x.ok()) << "no Xvfb";
    const std::string folder = make_run_folder("run");
    int missed = 0;
    for (int run = 0; run < 10; run++) {
        ASSERT_TRUE(x.start(folder));
        ASSERT_NE(x.window(), 0u) << x.error_output();
        ASSERT_TRUE(x.tap("Escape", ms));
        const bool ended = x.ends_within(2.0);
        const int status = x.wait(0.1);
        if (ended) {
            EXPECT_EQ(status, 0) << x.error_output();
        } else {
            missed++;
        }
    }
    EXPECT_EQ(missed, 0) << "taps of Escape of " << ms << " ms missed, of 10";
}

TEST_P(Taps, LeftTurnsOneFramesWorth)
{
    const Tap tap = GetParam();
    StartViews views;
    ASSERT_TRUE(views.ok());
    XSession x;
    ASSERT_TRUE(x.ok()) << "no Xvfb";
    ASSERT_TRUE(x.start(make_run_folder("run")));
    ASSERT_NE(x.window(), 0u) << x.error_output();
    Picture pic;
    ASSERT_TRUE(x.screenshot(&pic));
    int turns = views.turns_shown(pic, 0);
    ASSERT_EQ(turns, 0);
    // Taps by the number of frames they counted in.
    int counted[4] = {0, 0, 0, 0};
    for (int i = 0; i < 10; i++) {
        ASSERT_TRUE(x.tap("Left", tap.ms));
        usleep(150000);
        ASSERT_TRUE(x.screenshot(&pic));
        const int now = views.turns_shown(pic, turns);
        ASSERT_GE(now, 0) << "tap " << i << ": not the start view turned by 0 to 3 frames more";
        counted[now - turns]++;
        turns = now;
    }
    std::printf("taps of Left of %d ms: %d counted in no frame, %d in one, %d in two, %d in three\n", tap.ms,
                counted[0], counted[1], counted[2], counted[3]);
    EXPECT_EQ(counted[0], 0) << "taps missed";
    EXPECT_EQ(counted[1] + (tap.most_frames == 2 ? counted[2] : 0), 10) << "taps counted more than once";
    ASSERT_TRUE(x.key("Escape"));
    EXPECT_EQ(x.wait(5.0), 0) << x.error_output();
}

INSTANTIATE_TEST_SUITE_P(Program, Taps, ::testing::Values(Tap{0, 1}, Tap{5, 1}, Tap{10, 2}),
                         [](const ::testing::TestParamInfo<Tap> &param) {
                             return std::to_string(param.param.ms) + "ms";
                         });

// Each case spoils one texture in the folder the program starts from.
struct BadTexture {
    const char *what;
    const char *file;
    void (*spoil)(const std::string &path);
    const char *reason;
};

void write_text(const std::string &path)
{
    std::ofstream(path) << "this is not a picture\n";
}

void write_empty(const std::string &path)
{
    std::ofstream out(path, std::ios::trunc);
}

void truncate_half(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << data.substr(0, data.size() / 2);
}

void make_folder(const std::string &path)
{
    std::remove(path.c_str());
    mkdir(path.c_str(), 0755);
}

void make_unreadable(const std::string &path)
{
    chmod(path.c_str(), 0);
}

void save_image(const std::string &path, int depth, int size)
{
    install_allegro(SYSTEM_NONE, &errno, atexit);
    PALETTE pal;
    BITMAP *image = load_pcx((std::string(TEXTURE_DIR) + "/brick.pcx").c_str(), pal);
    BITMAP *copy = create_bitmap_ex(depth, size, size);
    select_palette(pal);
    blit(image, copy, 0, 0, 0, 0, size, size);
    unselect_palette();
    save_pcx(path.c_str(), copy, pal);
    destroy_bitmap(copy);
    destroy_bitmap(image);
}

void write_small_pcx(const std::string &path)
{
    save_image(path, 8, 32);
}

void write_24_bit_pcx(const std::string &path)
{
    save_image(path, 24, 64);
}

// 997 bytes that claim 65536 x 65536 pixels.
void write_huge_claim(const std::string &path)
{
    PcxPlan s;
    s.width = 65536;
    s.height = 65536;
    write_whole_file(path, pcx_header(s) + std::string(100, '\0') + pcx_palette(s));
}

void write_bit_planes(const std::string &path)
{
    PcxPlan s;
    s.bits = 1;
    s.planes = 8;
    write_whole_file(path, pcx_file(s));
}

void write_uncompressed(const std::string &path)
{
    PcxPlan s;
    s.encoding = 0;
    write_whole_file(path, pcx_file(s));
}

// The image data cut in half, the palette kept.
void cut_data_short(const std::string &path)
{
    const std::string whole = read_whole_file(path);
    const size_t data = whole.size() - 128 - 769;
    write_whole_file(path, whole.substr(0, 128 + data / 2) + whole.substr(whole.size() - 769));
}

void make_fifo(const std::string &path)
{
    std::remove(path.c_str());
    mkfifo(path.c_str(), 0644);
}

void link_dev_zero(const std::string &path)
{
    std::remove(path.c_str());
    if (symlink("/dev/zero", path.c_str()) != 0) {
        std::perror("symlink");
    }
}

void PrintTo(const BadTexture &c, std::ostream *os)
{
    *os << c.what << " " << c.file;
}

class BadTextures : public ::testing::TestWithParam<BadTexture> {};

TEST_P(BadTextures, EndWithStatusOneAndAMessageNamingTheFile)
{
    const BadTexture &c = GetParam();
    XSession x;
    ASSERT_TRUE(x.ok()) << "no Xvfb";
    const std::string folder = make_run_folder("run");
    c.spoil(folder + "/" + c.file);
    // Root reads any file: the unreadable case runs as an ordinary user.
    std::vector<std::string> as_user;
    if (c.spoil == make_unreadable && geteuid() == 0) {
        as_user = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    ASSERT_TRUE(x.start(folder, as_user));
    EXPECT_EQ(x.wait(10.0), 1);
    const std::string err = x.error_output();
    EXPECT_NE(err.find(std::string("\"") + c.file + "\""), std::string::npos) << err;
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    // One line.
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Program, BadTextures,
    ::testing::Values(BadTexture{"empty", "brick.pcx", write_empty, "not a PCX"},
                      BadTexture{"truncated", "brickd.pcx", truncate_half, "truncated"},
                      BadTexture{"text", "weirdo.pcx", write_text, "not a PCX"},
                      BadTexture{"folder", "weirdo.pcx", make_folder, "folder"},
                      BadTexture{"unreadable", "brick.pcx", make_unreadable, "permission denied"},
                      BadTexture{"small", "brick.pcx", write_small_pcx, "32 x 32"},
                      BadTexture{"deep", "brickd.pcx", write_24_bit_pcx, "24-bit"},
                      BadTexture{"huge", "brick.pcx", write_huge_claim,
                                 "65536 x 65536 pixels, at most 4096 x 4096 are allowed"},
                      BadTexture{"planes", "weirdo.pcx", write_bit_planes,
                                 "8 planes of 1 bit, one plane of 8 bits is needed"},
                      BadTexture{"raw", "brickd.pcx", write_uncompressed,
                                 "an uncompressed PCX, a run-length one is needed"},
                      BadTexture{"cut", "brick.pcx", cut_data_short, "the image data ends early"},
                      BadTexture{"fifo", "brick.pcx", make_fifo, "a FIFO, not a regular file"},
                      BadTexture{"zero", "brick.pcx", link_dev_zero, "a device, not a regular file"}),
    [](const ::testing::TestParamInfo<BadTexture> &param) {
        std::string name = std::string(param.param.what) + "_" + param.param.file;
        for (char &ch : name) {
            if (ch == '.') {
                ch = '_';
            }
        }
        return name;
    });

// A larger "brick.pcx" with a palette of its own starts with a warning for
// each: its top-left 64 x 64, the texture as made, is drawn in the colours
// of "brickd.pcx".
TEST(Program, WarnsOfALargerTextureAndAnotherPaletteAndDrawsTheCorner)
{
    XSession x;
    ASSERT_TRUE(x.ok()) << "no Xvfb";
    const std::string folder = make_run_folder("run");
    PcxImage brick;
    char reason[256];
    ASSERT_TRUE(read_pcx((folder + "/brick.pcx").c_str(), &brick, reason, sizeof reason)) << reason;
    PcxPlan big;
    big.width = 128;
    big.height = 96;
    for (int y = 0; y < big.height; y++) {
        for (int xpos = 0; xpos < big.width; xpos++) {
            // Outside the corner, the floor's colour: it must not show.
            big.pixels.push_back(y < 64 && xpos < 64 ? brick.pixels[y * 64 + xpos] : 2);
        }
    }
    for (int i = 0; i < PCX_PALETTE_BYTES; i++) {
        big.palette.push_back(static_cast<unsigned char>(255 - brick.palette[i]));
    }
    free_pcx(&brick);
    write_whole_file(folder + "/brick.pcx", pcx_file(big));

    ASSERT_TRUE(x.start(folder));
    ASSERT_NE(x.window(), 0u) << x.error_output();
    Picture pic;
    ASSERT_TRUE(x.screenshot(&pic));
    const ShownPalette p;
    for (int xpos : {0, 400, 799}) {
        for (int y = 225; y <= 374; y++) {
            ASSERT_TRUE(p.is_texture(pic.at(xpos, y), BRICK)) << "row " << y << ", column " << xpos;
        }
    }
    ASSERT_TRUE(x.key("Escape"));
    EXPECT_EQ(x.wait(5.0), 0);
    EXPECT_EQ(x.error_output(),
              "portalwalk: warning: texture \"brick.pcx\" is 128 x 96 pixels, only its top-left 64 x 64 are "
              "drawn\n"
              "portalwalk: warning: texture \"brick.pcx\" has a palette of its own, that of \"brickd.pcx\" "
              "is used\n");
}

// The textures not in the working directory are read from beside the
// program: the build's own folder holds them.
TEST(Program, ReadsTexturesBesideTheProgramWhenTheWorkingDirectoryHasNone)
{
    XSession x;
    ASSERT_TRUE(x.ok()) << "no Xvfb";
    const std::string folder = make_run_folder("run");
    for (const char *t : {"brick.pcx", "brickd.pcx", "weirdo.pcx"}) {
        ASSERT_EQ(std::remove((folder + "/" + t).c_str()), 0);
    }
    ASSERT_TRUE(x.start(folder));
    ASSERT_NE(x.window(), 0u) << x.error_output();
    Picture pic;
    ASSERT_TRUE(x.screenshot(&pic));
    const ShownPalette p;
    for (int y = 225; y <= 374; y++) {
        ASSERT_TRUE(p.is_texture(pic.at(400, y), BRICK)) << "row " << y;
    }
    ASSERT_TRUE(x.key("Escape"));
    EXPECT_EQ(x.wait(5.0), 0);
    EXPECT_EQ(x.error_output(), "");
}

// Textures in neither place: one line, before any display is opened, names
// every one that is missing and both folders looked in.
TEST(Program, NamesEveryMissingTextureAndBothFolders)
{
    const std::string program = lone_program_copy();
    ASSERT_FALSE(program.empty());
    const std::string beside = program.substr(0, program.rfind('/'));
    struct Case {
        std::vector<const char *> removed;
        const char *names;
    };
    const Case cases[] = {
        {{"brick.pcx"}, "texture \"brick.pcx\": no such file"},
        {{"weirdo.pcx", "brickd.pcx"}, "textures \"weirdo.pcx\", \"brickd.pcx\": no such files"},
        {{"brick.pcx", "brickd.pcx", "weirdo.pcx"},
         "textures \"weirdo.pcx\", \"brick.pcx\", \"brickd.pcx\": no such files"},
    };
    for (const Case &c : cases) {
        const std::string folder = make_run_folder("run");
        for (const char *t : c.removed) {
            ASSERT_EQ(std::remove((folder + "/" + t).c_str()), 0);
        }
        char real[PATH_MAX];
        ASSERT_NE(realpath(folder.c_str(), real), nullptr);
        const Outcome r = run_program(folder, "env -u DISPLAY", "", program);
        EXPECT_EQ(r.status, 1) << c.names;
        EXPECT_EQ(r.err, std::string("portalwalk: cannot load ") + c.names + " in " + real + " or in " + beside +
                             "\n");
    }
}

// Without any display the program cannot draw: it says so and ends.
TEST(Program, EndsWithAMessageWhenThereIsNoDisplay)
{
    const std::string folder = make_run_folder("run");
    const Outcome r = run_program(folder, "env -u DISPLAY");
    EXPECT_EQ(r.status, 1);
    const std::string line = r.err.substr(0, r.err.find('\n'));
    EXPECT_NE(line.find("portalwalk: cannot"), std::string::npos) << line;
    EXPECT_NE(line.find("display"), std::string::npos) << line;
}

// -------------------------------------------------------------------------
// The configuration file.
// -------------------------------------------------------------------------

std::string config_file_of(const std::string &folder)
{
    return config_home_of(folder) + "/portalwalk/config.toml";
}

void write_config(const std::string &folder, const std::string &text)
{
    mkdir((config_home_of(folder) + "/portalwalk").c_str(), 0755);
    std::ofstream(config_file_of(folder)) << text;
}

// Pixels below the overlay that differ between two pictures of the view.
int changed_below_overlay(const Picture &a, const Picture &b)
{
    int changed = 0;
    for (int y = 24; y < a.height; y++) {
        for (int xpos = 0; xpos < a.width; xpos++) {
            changed += a.at(xpos, y) != b.at(xpos, y) ? 1 : 0;
        }
    }
    return changed;
}

// walk = "K": Up no longer walks and K does; quit = "Q": Escape no longer
// quits and Q does.
TEST(ProgramConfig, ARebindingTakesEffect)
{
    XSession x;
    ASSERT_TRUE(x.ok()) << "no Xvfb";
    const std::string folder = make_run_folder("run");
    write_config(folder, "[keys]\nwalk = \"K\"\nquit = \"Q\"\n");
    ASSERT_TRUE(x.start(folder));
    ASSERT_NE(x.window(), 0u) << x.error_output();
    Picture start;
    ASSERT_TRUE(x.screenshot(&start));
    ASSERT_TRUE(x.key_down("Up"));
    usleep(300000);
    ASSERT_TRUE(x.key_up("Up"));
    usleep(200000);
    Picture after_up;
    ASSERT_TRUE(x.screenshot(&after_up));
    EXPECT_EQ(changed_below_overlay(start, after_up), 0) << "Up walked";
    ASSERT_TRUE(x.key_down("k"));
    usleep(300000);
    ASSERT_TRUE(x.key_up("k"));
    Picture after_k;
    EXPECT_TRUE(x.shows(&after_k, [&](const Picture &pic) { return changed_below_overlay(start, pic) > 10000; }))
        << "K did not walk";
    ASSERT_TRUE(x.key("Escape"));
    EXPECT_FALSE(x.ends_within(1.0)) << "Escape quit";
    ASSERT_TRUE(x.key("q"));
    EXPECT_EQ(x.wait(5.0), 0) << x.error_output();
    EXPECT_EQ(x.error_output(), "");
}

// The file's display and size, and the command line's over them.
TEST(ProgramConfig, TheFilesWindowAndSizeTheCommandLineWins)
{
    const struct {
        std::vector<std::string> arguments;
        int w;
        int h;
    } runs[] = {
        {{}, 640, 480},
        {{"--size", "800x600"}, 800, 600},
        {{"--no-config"}, 800, 600},
    };
    for (const auto &run : runs) {
        SCOPED_TRACE(std::to_string(run.w) + " x " + std::to_string(run.h));
        XSession x;
        ASSERT_TRUE(x.ok()) << "no Xvfb";
        const std::string folder = make_run_folder("run");
        write_config(folder, "display = \"window\"\nsize = \"640x480\"\n");
        x.expect_view(run.w, run.h);
        ASSERT_TRUE(x.start(folder, {}, run.arguments));
        ASSERT_NE(x.window(), 0u) << x.error_output();
        ASSERT_TRUE(x.key("Escape"));
        EXPECT_EQ(x.wait(5.0), 0) << x.error_output();
    }
}

// Before the display opens (there is none): a broken file is refused in
// one line with status 1, as is a file named that is not there; the
// default file is written when there is none, once, and never over a
// user's; --no-config reads and writes none.
TEST(ProgramConfig, BrokenFilesAreRefusedAndTheDefaultFileWrittenOnce)
{
    const std::string no_display = "portalwalk: cannot initialise the graphics library: no display found "
                                   "(DISPLAY is not set)\n";
    {
        const std::string folder = make_run_folder("run");
        write_config(folder, "[keys]\nwalk = \"K\"\n\njump = \"J\"\n");
        const Outcome r = run_program(folder, "env -u DISPLAY");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "portalwalk: " + config_file_of(folder) + ":4: unknown action \"jump\"\n");
        EXPECT_EQ(read_file(config_file_of(folder)), "[keys]\nwalk = \"K\"\n\njump = \"J\"\n");

        std::ofstream(folder + "/mine.toml") << "[keys]\nlook_up = \"Hyper\"\n";
        const Outcome named = run_program(folder, "env -u DISPLAY", "--config mine.toml");
        EXPECT_EQ(named.status, 1);
        EXPECT_EQ(named.err, "portalwalk: mine.toml:2: unknown key \"Hyper\" for look_up\n");
        // --no-config reads none, broken or not.
        const Outcome none = run_program(folder, "env -u DISPLAY", "--no-config");
        EXPECT_EQ(none.err, no_display);
        const Outcome missing = run_program(folder, "env -u DISPLAY", "--config no-such.toml");
        EXPECT_EQ(missing.status, 1);
        EXPECT_EQ(missing.err, "portalwalk: no-such.toml: no such file\n");
    }
    {
        const std::string folder = make_run_folder("run");
        const Outcome none = run_program(folder, "env -u DISPLAY", "--no-config");
        EXPECT_EQ(none.err, no_display);
        struct stat st;
        EXPECT_NE(stat(config_file_of(folder).c_str(), &st), 0) << "--no-config wrote the file";

        const Outcome first = run_program(folder, "env -u DISPLAY");
        EXPECT_EQ(first.status, 1);
        EXPECT_EQ(first.err, no_display);
        EXPECT_EQ(read_file(config_file_of(folder)), default_config_text());

        std::ofstream(config_file_of(folder)) << "mouse_look = true\n";
        const Outcome again = run_program(folder, "env -u DISPLAY");
        EXPECT_EQ(again.err, no_display);
        EXPECT_EQ(read_file(config_file_of(folder)), "mouse_look = true\n");
    }
    {
        // A configuration folder that cannot be made is a warning.
        const std::string folder = make_run_folder("run");
        std::ofstream(folder + "/file") << "x";
        const Outcome r = run_program(folder, "XDG_CONFIG_HOME=" + folder + "/file env -u DISPLAY");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "portalwalk: warning: cannot make the folder \"" + folder +
                             "/file\": something else has its name; the settings are the defaults\n" + no_display);
    }
}

// Untouched, the view stays as it is, whatever the pointer did before the
// first frame; the mouse moved sideways turns it, and so does a slow drag
// of a pixel at a time.
TEST(Program, TheMouseTurnsTheViewAndASlowDragToo)
{
    XSession x("1920x1080");
    ASSERT_TRUE(x.ok()) << "no Xvfb";
    // The pointer starts off the window, which holds it once it has the
    // focus: the pointer's jump into the window turns nothing.
    ASSERT_TRUE(x.start(make_run_folder("run"), {}, {"--window"}));
    ASSERT_NE(x.window(), 0u) << x.error_output();
    Picture first;
    ASSERT_TRUE(x.screenshot(&first));
    ASSERT_TRUE(x.move_pointer(0, 0));
    usleep(300000);
    Picture still;
    ASSERT_TRUE(x.screenshot(&still));
    EXPECT_EQ(changed_below_overlay(first, still), 0);

    ASSERT_TRUE(x.move_pointer(100, 0));
    Picture turned;
    EXPECT_TRUE(x.shows(&turned, [&](const Picture &pic) { return changed_below_overlay(still, pic) > 10000; }));

    ASSERT_TRUE(x.move_pointer(1, 0, 40, 20));
    Picture dragged;
    EXPECT_TRUE(x.shows(&dragged, [&](const Picture &pic) { return changed_below_overlay(turned, pic) > 1000; }));

    ASSERT_TRUE(x.key("Escape"));
    EXPECT_EQ(x.wait(5.0), 0);
    EXPECT_EQ(x.error_output(), "");
}

// Looking up shows more of the ceiling (entry 36) and less of the floor
// (entry 2), looking down the other way round: by Page Up and Page Down,
// and with mouse_look by the mouse moved forward and back, or back and
// forward with invert_mouse.  Counted down the last column, clear of the
// overlay.
TEST(Program, LookingUpShowsMoreCeilingAndLookingDownMoreFloor)
{
    const ShownPalette p;
    auto rows_of = [&](const Picture &pic, int entry) {
        int rows = 0;
        for (int y = 0; y < pic.height; y++) {
            rows += p.matches(pic.at(799, y), entry) ? 1 : 0;
        }
        return rows;
    };
    const struct {
        const char *config;
        const char *up;    // how to look up: a key, or the pointer's motion
        const char *down;  // forward ("-"), back ("+")
    } cases[] = {
        {"", "Prior", "Next"},
        {"mouse_look = true\n", "-", "+"},
        {"mouse_look = true\ninvert_mouse = true\n", "+", "-"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(*c.config != 0 ? c.config : "keys");
        XSession x;
        ASSERT_TRUE(x.ok()) << "no Xvfb";
        const std::string folder = make_run_folder("look");
        write_config(folder, c.config);
        ASSERT_TRUE(x.start(folder));
        ASSERT_NE(x.window(), 0u) << x.error_output();
        Picture level;
        ASSERT_TRUE(x.screenshot(&level));
        const int ceiling = rows_of(level, CEILING_COLOR);
        const int floor = rows_of(level, FLOOR_COLOR);
        ASSERT_GT(ceiling, 100);
        ASSERT_GT(floor, 100);
        auto look = [&](const char *way) {
            if (*way == '-' || *way == '+') {
                return x.move_pointer(0, *way == '-' ? -2 : 2, 20, 10);
            }
            if (!x.key_down(way)) {
                return false;
            }
            usleep(200000);
            return x.key_up(way);
        };
        for (const char *way : {c.up, c.down}) {
            const bool up = way == c.up;
            ASSERT_TRUE(look(way));
            Picture looked;
            const bool moved = x.shows(&looked, [&](const Picture &pic) {
                return rows_of(pic, up ? CEILING_COLOR : FLOOR_COLOR) > (up ? ceiling : floor) + 20;
            });
            EXPECT_TRUE(moved) << (up ? "up" : "down");
            EXPECT_LT(rows_of(looked, up ? FLOOR_COLOR : CEILING_COLOR), up ? floor : ceiling) << (up ? "up" : "down");
            ASSERT_TRUE(x.key("End"));
            ASSERT_TRUE(x.shows(&looked, [&](const Picture &pic) { return rows_of(pic, CEILING_COLOR) == ceiling; }));
        }
        ASSERT_TRUE(x.key("Escape"));
        EXPECT_EQ(x.wait(5.0), 0);
        EXPECT_EQ(x.error_output(), "");
    }
}

// Left held, then the window loses the keys before it is let go: the focus
// goes to another window, or (the focus following the pointer, as with no
// window manager) the pointer leaves the window.  The release goes
// elsewhere, and the walk recorded shows Left let go all the same.
TEST(Program, KeysAreReleasedWhenTheFocusOrThePointerGoes)
{
    for (bool by_focus : {true, false}) {
        SCOPED_TRACE(by_focus ? "the focus goes" : "the pointer leaves");
        XSession x;
        ASSERT_TRUE(x.ok()) << "no Xvfb";
        const std::string folder = make_run_folder("run");
        ASSERT_TRUE(x.start(folder, {}, {"--record", "walk"}));
        ASSERT_NE(x.window(), 0u) << x.error_output();
        if (by_focus) {
            ASSERT_TRUE(x.key_down("Left"));
            usleep(500000);
            ASSERT_TRUE(x.focus_elsewhere());
        } else {
            ASSERT_TRUE(x.xdotool_raw("mousemove 400 300 sleep 0.3 keydown Left"));
            usleep(500000);
            ASSERT_TRUE(x.xdotool_raw("mousemove 1000 700"));
        }
        usleep(300000);
        ASSERT_TRUE(x.xdotool_raw("keyup Left"));
        usleep(1000000);
        ASSERT_TRUE(x.signal(SIGTERM));
        ASSERT_EQ(x.wait(5.0), 0) << x.error_output();

        Demo demo;
        char error[512];
        ASSERT_TRUE(demo_read((folder + "/walk").c_str(), &demo, error, sizeof error)) << error;
        const std::string text = read_file(folder + "/walk");
        ASSERT_GE(demo.run_count, 2) << text;
        // Left for a while, then nothing for the last second or so (the
        // pointer's motion may turn a frame between them).
        Command left;
        demo_command_of_keys(DEMO_LEFT, &left);
        uint32_t left_frames = 0;
        for (long i = 0; i < demo.run_count; i++) {
            Command cmd;
            demo_run_command(&demo.runs[i], &cmd);
            if (same_command(&cmd, &left)) {
                left_frames += demo.runs[i].count;
            }
        }
        EXPECT_GE(left_frames, 10u) << text;
        Command last;
        demo_run_command(&demo.runs[demo.run_count - 1], &last);
        Command none;
        demo_command_of_keys(0, &none);
        EXPECT_TRUE(same_command(&last, &none)) << text;
        EXPECT_GE(demo.runs[demo.run_count - 1].count, 50u) << text;
        demo_free(&demo);
    }
}

}  // namespace
