// frame.cpp: the run state and the steps of one frame: the viewer, the
// view and its size, the background, the walls and the frame rate; and
// run_frame, which runs them in order with the map and the overlay
// (overlay.cpp).  main.cpp presents the result.

#include "app.h"

#include <allegro.h>

#include <cstring>

#include "move.h"
#include "render.h"

// Set by on_close from signal handlers and the display's error handler, and read by
// frame_loop_done and the deadline wait, so it is atomic.
std::atomic<bool> close_requested{false};
bool page_flipping;

// The slots in force at start; following a level swaps between this table and another, so the
// walls point at one table while the other is filled.
BITMAP *texture_slots[LEVEL_MAX_TEXTURES];

int ceiling_color = CEILING_COLOR;
int floor_color = FLOOR_COLOR;

Viewer viewer;

// The light of the level walked; frame_shading is null for the plain world.
static Shading level_shading;
// While this is null, fill_background paints ceiling and floor; when set, the walls draw every
// pixel and the fill is skipped.
const Shading *frame_shading;

// Frames counted since last_second; update_frame_rate turns the count into frames_per_second
// whenever the second changes.
int frame_count;
time_t last_second;
float frames_per_second;

// Nulls the pointer after destroying it, so calling it again on the same slot, or on an empty one,
// does nothing.
void destroy_and_clear(BITMAP **bmp)
{
    if (*bmp != nullptr) {
        destroy_bitmap(*bmp);
        *bmp = nullptr;
    }
}

void on_close()
{
    close_requested = true;
}

View main_view;
ColumnBuffer main_columns;
ViewBuffer view_buffer;
Frame main_frame;

bool set_view_size(int width, int height)
{
    // The old tables go first, and any failure frees all three again, so a failed resize leaves no
    // view at all rather than a mixed one.
    free_view();
    if (!make_view(&main_view, width, height) || !make_column_buffer(&main_columns, width) ||
        !make_view_buffer(&view_buffer, width, height)) {
        free_view();
        return false;
    }
    return true;
}

void free_view()
{
    free_view_buffer(&view_buffer);
    free_column_buffer(&main_columns);
    free_view_tables(&main_view);
}

void reset_run_state(Sector *start, time_t now)
{
    viewer = {start, 0, 0, 0, start->floor + EYE_HEIGHT, 0};
    frame_shading = nullptr;
    ceiling_color = CEILING_COLOR;
    floor_color = FLOOR_COLOR;
    frame_count = 0;
    frames_per_second = 0;
    last_second = now;
}

void start_level(const Level *level, time_t now)
{
    // The reset puts the viewer at 0,0 and angle 0 in the start sector; the level's own start
    // overwrites them only after walk_level.
    reset_run_state(level->start_sector, now);
    walk_level(level->sectors, level->sector_count);
    viewer.x = level->start_x;
    viewer.y = level->start_y;
    viewer.angle = level->start_angle;
    ceiling_color = level->ceiling_color;
    floor_color = level->floor_color;
}

void shade_level(const Level *level, const RGB *palette)
{
    if (level->plain != 0) {
        frame_shading = nullptr;
        return;
    }
    // The light table is made again only for another palette.
    static RGB lit_palette[256];
    static bool lit = false;
    // Same palette again: the table is kept and only the fade is set.
    if (!lit || std::memcmp(lit_palette, palette, sizeof lit_palette) != 0) {
        make_light_table(&level_shading, &palette[0].r, static_cast<int>(sizeof palette[0]));
        std::memcpy(lit_palette, palette, sizeof lit_palette);
        lit = true;
    }
    set_fade(&level_shading, level->fade);
    frame_shading = &level_shading;
}

bool frame_loop_done(const char *keys)
{
    return (actions_held(&settings, keys) & action_bit(ACTION_QUIT)) != 0 || close_requested;
}

void fill_background(BITMAP *target, const Viewer *from)
{
    if (frame_shading != nullptr) {
        return;  // the frame draws every pixel
    }
    const int horizon = view_horizon(&main_view, from->look);
    rectfill(target, 0, 0, main_view.width, horizon, ceiling_color);
    rectfill(target, 0, horizon, main_view.width, main_view.height, floor_color);
}

void draw_walls(BITMAP *target, const Viewer *from)
{
    draw_view_in_parts(&main_view, &main_columns, target, from, frame_shading);
}

void render_view(BITMAP *target, const Viewer *from)
{
    fill_background(target, from);
    draw_walls(target, from);
}

void update_frame_rate(time_t now)
{
    frame_count++;
    if (now != last_second) {
        // Example: 120 frames counted with now two seconds past last_second gives 60.
        frames_per_second = static_cast<float>(static_cast<double>(frame_count) /
                                               static_cast<double>(now - last_second));
        frame_count = 0;
        last_second = now;
    }
}

void run_frame(BITMAP *target, const Command *cmd, const char *went_down, time_t now, int refresh_rate)
{
    // The command is applied before the background, so the horizon follows this frame's look, and
    // map keys act before the walls and map are drawn.
    apply_command(&viewer, cmd);
    fill_background(target, &viewer);
    if (went_down != nullptr) {
        apply_map_keys(went_down);
    }
    draw_walls(target, &viewer);
    update_frame_rate(now);
    draw_frame_map(target);
    draw_overlay(target, refresh_rate);
}
