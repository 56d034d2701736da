// follow_test.cpp: the level file followed, read and taken frame by frame
// without a display: where a save leaves the viewer, what a refusal
// leaves, a texture saved anew, and that a thousand reads leave no file
// descriptor or memory behind.

#include <gtest/gtest.h>

#include <allegro.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <string>

#include "app.h"

namespace {

// Two rooms side by side: the first `near` units wide, the second ending
// at x = `far`.
std::string two_rooms(const std::string &near, int far)
{
    return "textures = { brick = \"brick.pcx\", dark = \"brickd.pcx\" }\n"
           "palette = \"brick\"\n"
           "vertices = [[0, 0], [" + near + ", 0], [" + near + ", 4], [0, 4], [" + std::to_string(far) +
           ", 0], [" + std::to_string(far) + ", 4]]\n"
           "start = { sector = 1, x = 1, y = 2, heading = 90 }\n"
           "[[sector]]\n"
           "walls = [[1, 2, \"brick\"], [2, 3, \"brick\", 2], [3, 4, \"brick\"], [4, 1, \"brick\"]]\n"
           "[[sector]]\n"
           "walls = [[2, 5, \"dark\"], [5, 6, \"dark\"], [6, 3, \"dark\"], [3, 2, \"dark\", 1]]\n";
}

int open_descriptors()
{
    int n = 0;
    DIR *d = opendir("/proc/self/fd");
    while (d != nullptr && readdir(d) != nullptr) {
        n++;
    }
    if (d != nullptr) {
        closedir(d);
    }
    return n;
}

class Followed : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0);
        char name[] = "/tmp/portalwalk-follow-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder_ = name;
        for (const char *texture : {"brick.pcx", "brickd.pcx", "weirdo.pcx"}) {
            std::filesystem::copy_file(std::string(TEXTURE_DIR) + "/" + texture, folder_ + "/" + texture);
        }
        path_ = folder_ + "/rooms.toml";
        write(two_rooms("4", 10));
        char error[1024];
        ASSERT_TRUE(load_level(path_.c_str(), texture_slots, &level_, error, sizeof error)) << error;
        ASSERT_TRUE(find_level_textures(&level_, path_.c_str()));
        ASSERT_TRUE(load_level_textures(&level_));
        start_level(&level_, 0);
        start_following(path_.c_str(), &level_, false);
    }

    void TearDown() override
    {
        stop_following();
        free_textures();
        free_level(&level_);
        std::filesystem::remove_all(folder_);
    }

    void write(const std::string &text) { std::ofstream(path_, std::ios::trunc) << text; }

    // The file saved with `text`, read and taken as the next frame would.
    FollowNews save(const std::string &text, int64_t now = 0)
    {
        write(text);
        read_followed_level();
        return take_followed_level(&level_, now);
    }

    std::string folder_;
    std::string path_;
    Level level_;
};

TEST_F(Followed, TheViewerStaysWhereItsSectorHasRoomElseGoesToTheStart)
{
    viewer.x = 3 * 65536;
    viewer.y = 2 * 65536;
    viewer.angle = 100;
    ASSERT_EQ(save(two_rooms("4", 7)), FOLLOW_TAKEN);
    EXPECT_EQ(viewer.sector, &level_.sectors[0]);
    EXPECT_EQ(viewer.x, 3 * 65536);
    EXPECT_EQ(viewer.angle, 100);
    bool moved = false;
    for (int i = 0; i < level_.sectors[1].count; i++) {
        moved = moved || level_.sectors[1].walls[i].x == 7 * 65536;
    }
    EXPECT_TRUE(moved) << "the far wall at 7";
    EXPECT_EQ(walked_sectors, level_.sectors);

    // The first room made narrower: the viewer's place is outside it.
    ASSERT_EQ(save(two_rooms("2.5", 7)), FOLLOW_TAKEN);
    EXPECT_EQ(viewer.sector, level_.start_sector);
    EXPECT_EQ(viewer.x, level_.start_x);
    EXPECT_EQ(viewer.angle, level_.start_angle);
}

TEST_F(Followed, ARefusalKeepsTheLevelUntilAGoodSave)
{
    const Sector *walked = level_.sectors;
    ASSERT_EQ(save("vertices = 3\n"), FOLLOW_REFUSED);
    EXPECT_EQ(level_.sectors, walked);
    EXPECT_EQ(viewer.sector, &level_.sectors[0]);
    EXPECT_NE(std::string(overlay_note).find("rooms.toml: missing key"), std::string::npos) << overlay_note;
    // Still shown frames later.
    EXPECT_EQ(take_followed_level(&level_, 10000000000), FOLLOW_NOTHING);
    EXPECT_NE(overlay_note[0], '\0');

    ASSERT_EQ(save(two_rooms("4", 7), 20000000000), FOLLOW_TAKEN);
    EXPECT_EQ(std::string(overlay_note).rfind("Level read again: ", 0), 0u) << overlay_note;
    take_followed_level(&level_, 21900000000);
    EXPECT_NE(overlay_note[0], '\0') << "shown for two seconds";
    take_followed_level(&level_, 22000000000);
    EXPECT_EQ(overlay_note[0], '\0');
}

TEST_F(Followed, ATextureSavedAnewIsReadWithTheLevel)
{
    std::filesystem::copy_file(folder_ + "/weirdo.pcx", folder_ + "/brick.pcx",
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(save(two_rooms("4", 10)), FOLLOW_TAKEN);
    BITMAP *brick = *level_.sectors[0].walls[0].texture;
    ASSERT_NE(brick, nullptr);
    PALETTE pal;
    BITMAP *weirdo = load_pcx((folder_ + "/weirdo.pcx").c_str(), pal);
    ASSERT_NE(weirdo, nullptr);
    for (int y = 0; y < 64; y++) {
        ASSERT_EQ(std::memcmp(brick->line[y], weirdo->line[y], 64), 0) << "row " << y;
    }
    destroy_bitmap(weirdo);
}

// The names are followed, not the files found.  With a copy of every
// texture in the working directory: brick.pcx removed beside the level is
// read from there; made again beside the level (as weirdo.pcx), it is read
// from beside the level again.  A texture named that is nowhere is read
// once it is made.  Each change is read once it has been left alone a
// fifth of a second.
TEST_F(Followed, ATextureIsFollowedByItsNameWhereverItAppears)
{
    char name[] = "/tmp/portalwalk-follow-here-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const std::string here = name;
    for (const char *texture : {"brick.pcx", "brickd.pcx", "weirdo.pcx"}) {
        std::filesystem::copy_file(std::string(TEXTURE_DIR) + "/" + texture, here + "/" + texture);
    }
    const std::filesystem::path was = std::filesystem::current_path();
    std::filesystem::current_path(here);
    PALETTE pal;
    BITMAP *weirdo = load_pcx((folder_ + "/weirdo.pcx").c_str(), pal);
    BITMAP *brick = load_pcx((folder_ + "/brick.pcx").c_str(), pal);
    ASSERT_NE(weirdo, nullptr);
    ASSERT_NE(brick, nullptr);
    const auto wall_shows = [&](const BITMAP *image) {
        const BITMAP *shown = *level_.sectors[0].walls[0].texture;
        for (int y = 0; y < 64; y++) {
            if (std::memcmp(shown->line[y], image->line[y], 64) != 0) {
                return false;
            }
        }
        return true;
    };
    // Looks at the files now and a fifth of a second later: read then.
    int64_t now = 0;
    const auto read_once_quiet = [&]() {
        now += 1000000000;
        const bool at_once = look_at_followed_files(now);
        const bool later = look_at_followed_files(now + 200000000);
        return !at_once && later;
    };
    EXPECT_FALSE(read_once_quiet()) << "nothing changed";

    std::filesystem::remove(folder_ + "/brick.pcx");
    ASSERT_TRUE(read_once_quiet());
    ASSERT_EQ(take_followed_level(&level_, now), FOLLOW_TAKEN);
    EXPECT_TRUE(wall_shows(brick)) << "the working directory's copy";

    std::filesystem::copy_file(folder_ + "/weirdo.pcx", folder_ + "/brick.pcx");
    ASSERT_TRUE(read_once_quiet()) << "a texture made again beside the level";
    ASSERT_EQ(take_followed_level(&level_, now), FOLLOW_TAKEN);
    EXPECT_TRUE(wall_shows(weirdo));

    std::string named = two_rooms("4", 10);
    named.replace(named.find("brickd.pcx"), 10, "fresh.pcx");
    write(named);
    ASSERT_TRUE(read_once_quiet());
    EXPECT_EQ(take_followed_level(&level_, now), FOLLOW_REFUSED);
    std::filesystem::copy_file(folder_ + "/brickd.pcx", folder_ + "/fresh.pcx");
    ASSERT_TRUE(read_once_quiet()) << "a missing texture made";
    EXPECT_EQ(take_followed_level(&level_, now), FOLLOW_TAKEN);

    destroy_bitmap(weirdo);
    destroy_bitmap(brick);
    std::filesystem::current_path(was);
    std::filesystem::remove_all(here);
}

TEST_F(Followed, AThousandReadsLeaveNoDescriptorOrMemoryBehind)
{
    int descriptors = 0;
    size_t heap = 0;
    for (int i = 0; i < 1000; i++) {
        if (i == 20) {
            descriptors = open_descriptors();
            heap = mallinfo2().uordblks;
        }
        const bool refused = i % 10 == 9;
        const FollowNews news = save(refused ? "vertices = 3\n" : two_rooms("4", i % 2 == 0 ? 7 : 10));
        ASSERT_EQ(news, refused ? FOLLOW_REFUSED : FOLLOW_TAKEN) << "read " << i;
    }
    EXPECT_EQ(open_descriptors(), descriptors);
#ifndef PORTALWALK_SANITIZE
    // The sanitizers keep a heap of their own, and find leaks themselves.
    EXPECT_LT(mallinfo2().uordblks, heap + 64 * 1024);
#endif
}

}  // namespace
