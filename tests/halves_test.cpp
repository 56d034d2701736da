// Two frames over two parts of the view, drawn by the steps the program
// draws one frame by, give the whole frame's bytes: on every shipped level,
// at several sizes, from the middle of sectors at many headings and along
// random walks.  Each frame draws into a target of its own, so the test
// also shows that a frame writes no pixel outside its columns; and the
// two frames take each step in either order, so neither reads what the
// other writes in the same step.  In a world of heights the last step
// draws a column left open from the rows of a column beside it, which may
// be the other frame's: there the frames' columns are put together in one
// target first, as they lie in the program's, and the last step is taken
// in that.

#include <gtest/gtest.h>

#include <allegro.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app.h"
#include "level.h"
#include "render.h"
#include "scene.h"
#include "soak.h"

namespace {

// The two frames: too large for the stack.
Frame left_frame;
Frame right_frame;

struct Size {
    int w;
    int h;
};

#ifdef PORTALWALK_SANITIZE
const Size SIZES[] = {{800, 600}, {321, 200}};
const int HEADINGS = 4;
const int WALK_FRAMES = 120;
#else
const Size SIZES[] = {{800, 600}, {321, 200}, {1280, 720}};
const int HEADINGS = 8;
const int WALK_FRAMES = 400;
#endif

// At most this many sectors of a level are looked from (evenly spread).
const int SECTORS_LOOKED_FROM = 48;

class Halves : public ::testing::TestWithParam<const char *> {
protected:
    void TearDown() override
    {
        free_parts();
        close_scene(&scene);
    }

    // The level in play at a size, with patterned textures, and the parts'
    // targets and columns.
    void open_size(const Size &s)
    {
        free_parts();
        close_scene(&scene);
        SceneSetup setup;
        setup.width = s.w;
        setup.height = s.h;
        setup.texel = patterned_texel;
        setup.level = GetParam();
        ASSERT_TRUE(open_scene(&scene, setup));
        if (textured_flats) {
            texture_flats(&scene);
        }
        ASSERT_TRUE(make_column_buffer(&columns, s.w));
        for (BITMAP *&t : parts) {
            t = create_bitmap_ex(8, s.w, s.h);
            ASSERT_NE(t, nullptr);
        }
        background = create_bitmap_ex(8, s.w, s.h);
        ASSERT_NE(background, nullptr);
        joined = create_bitmap_ex(8, s.w, s.h);
        ASSERT_NE(joined, nullptr);
    }

    void free_parts()
    {
        free_column_buffer(&columns);
        for (BITMAP **t : {&parts[0], &parts[1], &background, &joined}) {
            if (*t != nullptr) {
                destroy_bitmap(*t);
            }
            *t = nullptr;
        }
    }

    // The frame split at column `split`: the left frame into parts[0], the
    // right into parts[1], each step by both frames (right first when
    // `right_first`) before the next.
    void draw_in_parts(const Viewer *v, int split, bool right_first)
    {
        const int w = main_view.width;
        // What a part leaves alone: the background in the plain world, a
        // colour of the test's own in a world of heights, where the frame
        // draws every pixel of its columns.
        clear_to_color(background, 0x5A);
        fill_background(background, v);
        blit(background, parts[0], 0, 0, 0, 0, w, main_view.height);
        blit(background, parts[1], 0, 0, 0, 0, w, main_view.height);
        begin_frame(&left_frame, &main_view, &columns, parts[0], 0, split - 1, v, frame_shading);
        begin_frame(&right_frame, &main_view, &columns, parts[1], split, w - 1, v, frame_shading);
        Frame *order[2] = {&left_frame, &right_frame};
        if (right_first) {
            std::swap(order[0], order[1]);
        }
        const Sector *first = drawing_sector(v);
        for (Frame *f : order) {
            render_sector(f, first, v, f->first, f->last);
        }
        for (Frame *f : order) {
            mark_wide_gaps(f);
        }
        for (Frame *f : order) {
            mend_wide_gaps(f, first, v);
        }
        for (Frame *f : order) {
            draw_flats(f);
        }
        if (frame_shading != nullptr) {
            untouched = others_untouched(split);
            blit(parts[0], joined, 0, 0, 0, 0, split, main_view.height);
            blit(parts[1], joined, split, 0, split, 0, w - split, main_view.height);
            left_frame.target = joined;
            right_frame.target = joined;
        }
        for (Frame *f : order) {
            fill_gaps(f);
        }
    }

    // "" when each part left the other's columns as they were.
    std::string others_untouched(int split) const
    {
        const size_t w = static_cast<size_t>(main_view.width);
        const size_t left = static_cast<size_t>(split);
        for (int y = 0; y < main_view.height; y++) {
            const unsigned char *bare = background->line[y];
            if (std::memcmp(parts[1]->line[y], bare, left) != 0 ||
                std::memcmp(parts[0]->line[y] + left, bare + left, w - left) != 0) {
                return "row " + std::to_string(y) + " has pixels drawn by the other part";
            }
        }
        return "";
    }

    // The parts against the whole frame, drawn as the program draws it: ""
    // when the left part's columns of parts[0] and the right part's of
    // parts[1] are the whole frame's, and each part left the other's
    // columns as they were.
    std::string compare(const Viewer *v, int split, bool right_first)
    {
        render_view(view_buffer.view, v);
        draw_in_parts(v, split, right_first);
        if (frame_shading == nullptr) {
            untouched = others_untouched(split);
        }
        if (!untouched.empty()) {
            return untouched;
        }
        const BITMAP *whole = view_buffer.view;
        const size_t w = static_cast<size_t>(main_view.width);
        const size_t left = static_cast<size_t>(split);
        const bool one = frame_shading != nullptr;
        for (int y = 0; y < main_view.height; y++) {
            const unsigned char *want = whole->line[y];
            const unsigned char *l = one ? joined->line[y] : parts[0]->line[y];
            const unsigned char *r = one ? joined->line[y] : parts[1]->line[y];
            if (std::memcmp(l, want, left) != 0 || std::memcmp(r + left, want + left, w - left) != 0) {
                return "row " + std::to_string(y) + " differs from the whole frame's";
            }
        }
        return "";
    }

    // Every viewpoint of this level at the size open, at both splits and in
    // both orders; the views compared are counted.
    void check_views(const std::vector<Viewer> &views, const Size &s)
    {
        const int splits[2] = {s.w / 2, s.w / 3};
        for (const Viewer &v : views) {
            for (int split : splits) {
                for (bool right_first : {false, true}) {
                    const std::string why = compare(&v, split, right_first);
                    compared++;
                    ASSERT_TRUE(why.empty()) << GetParam() << " at " << s.w << " x " << s.h << ", split " << split
                                             << (right_first ? " right first" : "") << ", sector "
                                             << (v.sector - scene.level.sectors) + 1 << " (" << v.x << ", " << v.y
                                             << ") heading " << v.angle << ": " << why;
                }
            }
        }
    }

    // The middles of up to SECTORS_LOOKED_FROM sectors at HEADINGS headings,
    // and the viewer's places along a random walk from the start.
    std::vector<Viewer> viewpoints(unsigned seed)
    {
        const Level &level = scene.level;
        std::vector<Viewer> views;
        const int step = level.sector_count > SECTORS_LOOKED_FROM ? level.sector_count / SECTORS_LOOKED_FROM : 1;
        for (int s = 0; s < level.sector_count; s += step) {
            const soak::Point m = soak::middle_of(level.sectors[s]);
            for (int h = 0; h < HEADINGS; h++) {
                views.push_back(Viewer{&level.sectors[s], fx::ftofix(m.x), fx::ftofix(m.y),
                                       (h * ANGLE_STEPS / HEADINGS + 37 * s) & ANGLE_MASK, EYE_HEIGHT, 0});
            }
        }
        Viewer walker = {level.start_sector, level.start_x, level.start_y, level.start_angle, EYE_HEIGHT, 0};
        soak::KeyStream keys(seed);
        for (int f = 0; f < WALK_FRAMES; f++) {
            Command cmd;
            command_of_keys(keys.next(), &cmd);
            apply_command(&walker, &cmd);
            views.push_back(walker);
        }
        return views;
    }

    // Every size, every viewpoint.
    void check_sizes()
    {
        for (const Size &s : SIZES) {
            open_size(s);
            ASSERT_FALSE(HasFatalFailure());
            check_views(viewpoints(static_cast<unsigned>(std::strlen(GetParam()))), s);
            if (HasFatalFailure()) {
                return;
            }
        }
        std::printf("[ halves   ] %s%s: %ld views compared\n", GetParam(), textured_flats ? ", textured flats" : "",
                    compared);
        EXPECT_GT(compared, 0);
    }

    bool textured_flats = false;  // every floor and ceiling in a texture
    SceneParts scene;
    ColumnBuffer columns = {};
    BITMAP *parts[2] = {nullptr, nullptr};
    BITMAP *background = nullptr;  // what the background alone draws
    BITMAP *joined = nullptr;      // the two parts' columns put together
    std::string untouched;         // others_untouched before the last step
    long compared = 0;
};

TEST_P(Halves, TwoFramesOverTwoPartsGiveTheWholeFrame)
{
    check_sizes();
}

// The same with the level's floors and ceilings textured, drawn by rows
// across each frame's own columns.
class HalvesOfTexturedFlats : public Halves {
protected:
    HalvesOfTexturedFlats() { textured_flats = true; }
};

TEST_P(HalvesOfTexturedFlats, TwoFramesOverTwoPartsGiveTheWholeFrame)
{
    check_sizes();
}

INSTANTIATE_TEST_SUITE_P(Levels, HalvesOfTexturedFlats, ::testing::Values("heights.toml", "doorways.toml"),
                         [](const ::testing::TestParamInfo<const char *> &level_file) {
                             std::string name = level_file.param;
                             return name.substr(0, name.find('.'));
                         });

INSTANTIATE_TEST_SUITE_P(Levels, Halves,
                         ::testing::Values("six-rooms.toml", "two-rooms.toml", "ring.toml", "grid.toml",
                                           "doorways.toml", "heights.toml"),
                         [](const ::testing::TestParamInfo<const char *> &level_file) {
                             std::string name = level_file.param;
                             name = name.substr(0, name.find('.'));
                             for (char &c : name) {
                                 c = c == '-' ? '_' : c;
                             }
                             return name;
                         });

}  // namespace
