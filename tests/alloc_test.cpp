// The frame loop allocates nothing: every call into the heap is counted
// while many frames of key handling, movement, drawing and the overlay run,
// at every view size.

#include <gtest/gtest.h>

#include <allegro.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "app.h"
#include "demo.h"
#include "keys.h"
#include "render.h"
#include "scene.h"

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t n, size_t size);
void *__libc_realloc(void *p, size_t size);
void __libc_free(void *p);
}

namespace {

std::atomic<bool> counting{false};
std::atomic<long> heap_calls{0};

void count()
{
    if (counting) {
        heap_calls++;
    }
}

}  // namespace

extern "C" {

void *malloc(size_t size)
{
    count();
    return __libc_malloc(size);
}

void *calloc(size_t n, size_t size)
{
    count();
    return __libc_calloc(n, size);
}

void *realloc(void *p, size_t size)
{
    count();
    return __libc_realloc(p, size);
}

void free(void *p)
{
    if (p != nullptr) {
        count();
    }
    __libc_free(p);
}

}  // extern "C"

namespace {

// The built-in level in a scene (scene.h) with one plain texture in every
// slot; each test makes the view sizes it draws at.
class Allocation : public ::testing::Test {
protected:
    void SetUp() override
    {
        open_scene(&scene, SceneSetup());
        start = scene.start;
    }
    void TearDown() override { close_scene(&scene); }

    SceneParts scene;
    Sector *start = nullptr;
};

// At every size offered, from its own back buffer: the memory for the
// size is all made by set_view_size, before the first frame.
TEST_F(Allocation, FramesAllocateNothingAtAnySize)
{

    // A walk that turns, runs, strafes and presses into walls and corners.
    const int held[][3] = {
        {KEY_UP, 0, 0},          {KEY_LEFT, KEY_UP, 0},     {KEY_RIGHT, KEY_LSHIFT, KEY_UP},
        {KEY_ALT, KEY_RIGHT, 0}, {KEY_ALTGR, KEY_LEFT, KEY_DOWN}, {KEY_DOWN, KEY_LSHIFT, 0},
    };
    const struct {
        int w;
        int h;
        int frames;
    } sizes[] = {{800, 600, 3000}, {320, 200, 600},  {640, 480, 600},  {1024, 768, 600},
                 {1280, 720, 600}, {1920, 1080, 300}, {3840, 2160, 120}};
    for (const auto &size : sizes) {
        SCOPED_TRACE(std::to_string(size.w) + " x " + std::to_string(size.h));
        ASSERT_TRUE(set_view_size(size.w, size.h));
        BITMAP *target = view_buffer.view;
        reset_run_state(start, 0);
        char keys[INPUT_CODES] = {};
        char went_down[INPUT_CODES] = {};
        // One frame first, so that the library's own one-time set-up (the
        // font, the palette mapping) is not counted.
        render_view(target, viewer.sector, viewer.angle, viewer.x, viewer.y);
        draw_overlay(target, 0);

        heap_calls = 0;
        counting = true;
        for (int f = 0; f < size.frames; f++) {
            const int *k = held[(f / 40) % 6];
            for (int i = 0; i < 3; i++) {
                if (k[i] != 0) {
                    keys[k[i]] = 1;
                }
            }
            // The map comes over the view, alone, and goes, zoomed in and
            // out, and the position line comes and goes.
            went_down[KEY_TAB] = f % 250 == 100 ? 1 : 0;
            went_down[KEY_EQUALS] = f % 90 == 0 ? 1 : 0;
            went_down[KEY_MINUS] = f % 150 == 0 ? 1 : 0;
            went_down[KEY_I] = f % 400 == 50 ? 1 : 0;
            run_frame_by_keys(target, keys, went_down, f / 100, 0);
            for (int i = 0; i < 3; i++) {
                keys[k[i]] = 0;
            }
        }
        counting = false;
        EXPECT_EQ(heap_calls.load(), 0) << "over " << size.frames << " frames";
    }
}

// Recording a walk as it goes, flushed once a second, and playing one
// back: the frames of either allocate nothing either.
TEST_F(Allocation, RecordingAndPlayingAWalkAllocateNothing)
{
    ASSERT_TRUE(set_view_size(320, 200));
    BITMAP *target = view_buffer.view;
    reset_run_state(start, 0);
    render_view(target, viewer.sector, viewer.angle, viewer.x, viewer.y);
    draw_overlay(target, 0);

    char folder[] = "/tmp/pw_alloc_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/walk";
    DemoLevel level;
    demo_level_of(&built_in_level(), &level);
    DemoWriter writer;
    char error[300];
    ASSERT_TRUE(demo_create(&writer, path.c_str(), false, &level, 0, error, sizeof error)) << error;
    const int codes[] = {KEY_UP, KEY_LEFT, KEY_RSHIFT, KEY_ALTGR, KEY_DOWN, KEY_RIGHT};
    char keys[INPUT_CODES] = {};
    heap_calls = 0;
    counting = true;
    for (int f = 0; f < 1500; f++) {
        // Keys change every 1 to 7 frames; 10 ms a frame.
        keys[codes[f / 7 % 6]] = static_cast<char>(f % 3 != 0);
        keys[codes[f / 5 % 6]] = static_cast<char>(f % 2);
        Command cmd;
        command_of_keys(keys, &cmd);
        demo_write_frame(&writer, &cmd, int64_t{f} * 10000000);
        run_frame_by_keys(target, keys, nullptr, f / 100, 0);
    }
    counting = false;
    EXPECT_EQ(heap_calls.load(), 0) << "recording";
    ASSERT_TRUE(demo_close(&writer, error, sizeof error)) << error;

    Demo demo;
    ASSERT_TRUE(demo_read(path.c_str(), &demo, error, sizeof error)) << error;
    EXPECT_EQ(demo.frames, 1500);
    DemoPlayer player;
    demo_start(&player, &demo);
    reset_run_state(start, 0);
    long long played = 0;
    heap_calls = 0;
    counting = true;
    while (play_walk_frame(&player, target, 0, 0)) {
        played++;
    }
    counting = false;
    EXPECT_EQ(heap_calls.load(), 0) << "playing";
    EXPECT_EQ(played, demo.frames);
    demo_free(&demo);
}

}  // namespace
