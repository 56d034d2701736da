// threads_test.cpp: a frame drawn by several threads, each over a part of
// the view's columns, is the frame one thread draws: the same pixels, and
// the same record for the map and the overlay (the sectors drawn, the
// sectors entered and the portals looked through), on the built-in level,
// the level of heights and the grid, at two sizes, from the middle of
// their sectors and along random walks, with every thread drawing and
// with fewer drawing than there are.  And how many there are when the
// program is not told: one for a small view, a core each for a large one,
// all drawing but one beside an X server on the same machine.

#include <gtest/gtest.h>

#include <allegro.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app.h"
#include "scene.h"
#include "soak.h"

namespace {

struct Drawn {
    std::vector<unsigned char> pixels;
    int sectors_drawn;
    std::set<const Sector *> entered;
    std::set<const Wall *> looked;
};

class Threads : public ::testing::TestWithParam<const char *> {
protected:
    void TearDown() override
    {
        set_threads(1);
        close_scene(&scene);
    }

    Drawn draw(const Viewer &v)
    {
        Drawn d;
        clear_to_color(scene.target, 0x33);
        render_view(scene.target, &v);
        for (int y = 0; y < main_view.height; y++) {
            d.pixels.insert(d.pixels.end(), scene.target->line[y], scene.target->line[y] + main_view.width);
        }
        d.sectors_drawn = main_frame.sectors_drawn;
        d.entered.insert(main_frame.entered, main_frame.entered + main_frame.entered_count);
        d.looked.insert(main_frame.looked, main_frame.looked + main_frame.looked_count);
        return d;
    }

    void compare_counts(bool textured_flats);

    SceneParts scene;
};

// Every count of threads against one, on the level, its floors and
// ceilings textured when `textured_flats`.
void Threads::compare_counts(bool textured_flats)
{
    struct Size {
        int w;
        int h;
    };
    int compared = 0;
    for (const Size size : {Size{800, 600}, Size{517, 311}}) {
        close_scene(&scene);
        SceneSetup setup;
        setup.width = size.w;
        setup.height = size.h;
        setup.generated_textures = true;
        setup.level = GetParam();
        ASSERT_TRUE(open_scene(&scene, setup));
        if (textured_flats) {
            texture_flats(&scene);
        }
        const Level &level = *GetParam() != 0 ? scene.level : built_in_level();
        std::vector<Viewer> views;
        const int step = std::max(1, level.sector_count / 6);
        for (int s = 0; s < level.sector_count; s += step) {
            const soak::Point m = soak::middle_of(level.sectors[s]);
            for (int h = 0; h < 3; h++) {
                views.push_back({&level.sectors[s], fx::ftofix(m.x), fx::ftofix(m.y), h * 2730 + 11 * s,
                                 level.sectors[s].floor + EYE_HEIGHT, (h % 3 - 1) * 90});
            }
        }
        Viewer walker = viewer;
        soak::KeyStream keys(7);
        for (int f = 0; f < 60; f++) {
            Command cmd;
            command_of_keys(keys.next(), &cmd);
            apply_command(&walker, &cmd);
            views.push_back(walker);
        }
        // Threads in all, and how many of them draw.
        const std::pair<int, int> counts[] = {{2, 2}, {5, 5}, {5, 3}, {2, 1}};
        for (const Viewer &v : views) {
            ASSERT_TRUE(set_threads(1));
            const Drawn one = draw(v);
            for (const auto &[count, drawing] : counts) {
                ASSERT_TRUE(set_threads(count));
                set_drawing_threads(drawing);
                ASSERT_EQ(threads_set(), count);
                ASSERT_EQ(drawing_threads_set(), drawing);
                const Drawn many = draw(v);
                const std::string where = std::string(GetParam()) + " " + std::to_string(size.w) + " x " +
                                          std::to_string(size.h) + ", " + std::to_string(count) + " threads, " +
                                          std::to_string(drawing) + " drawing, sector " +
                                          std::to_string(v.sector - level.sectors + 1) + " heading " +
                                          std::to_string(v.angle);
                ASSERT_TRUE(many.pixels == one.pixels) << where;
                ASSERT_EQ(many.sectors_drawn, one.sectors_drawn) << where;
                ASSERT_TRUE(many.entered == one.entered) << where;
                ASSERT_TRUE(many.looked == one.looked) << where;
                compared++;
            }
        }
    }
    EXPECT_GT(compared, 200);
}

TEST_P(Threads, EveryCountDrawsTheFrameOneThreadDraws)
{
    compare_counts(false);
}

// The same with every floor and ceiling textured: each thread draws the
// rows of its own columns.
class ThreadsOnTexturedFlats : public Threads {
};

TEST_P(ThreadsOnTexturedFlats, EveryCountDrawsTheFrameOneThreadDraws)
{
    compare_counts(true);
}

INSTANTIATE_TEST_SUITE_P(Levels, ThreadsOnTexturedFlats, ::testing::Values("heights.toml"),
                         [](const ::testing::TestParamInfo<const char *> &) { return std::string("heights"); });

TEST(DefaultThreads, OneForASmallViewACoreEachForALargeOneAndOneOnlyWritingBesideALocalServer)
{
    const int cores = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, MAX_VIEW_PARTS);
    EXPECT_EQ(default_threads(800, 600), 1);
    EXPECT_EQ(default_threads(1279, 720), 1);
    EXPECT_EQ(default_threads(1280, 720), cores);
    EXPECT_EQ(default_threads(3840, 2160), cores);
    // Threads in all, whether the server is here, and how many draw.
    const int cases[][3] = {{1, 0, 1}, {1, 1, 1}, {2, 0, 2}, {2, 1, 1}, {4, 1, 3}, {16, 1, 15}};
    for (const auto &c : cases) {
        EXPECT_EQ(default_drawing_threads(c[0], c[1] != 0), c[2]) << c[0] << " threads, server here " << c[1];
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, Threads, ::testing::Values("", "heights.toml", "grid.toml"),
                         [](const ::testing::TestParamInfo<const char *> &param) {
                             const std::string file = param.param;
                             return file.empty() ? std::string("built_in") : file.substr(0, file.size() - 5);
                         });

}  // namespace
