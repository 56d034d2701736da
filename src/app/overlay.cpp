// overlay.cpp: what is drawn over the view: the overlay's lines and the
// position line, and the map (its colours, the keys that change it, and
// drawing it), with the level they number and show.

#include "app.h"

#include <allegro.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "map.h"

int map_mode;
int map_zoom;
bool position_shown;
char overlay_note[OVERLAY_NOTE_MAX];
const Sector *walked_sectors;
int32_t walked_sector_count;

// Until pick_map_colours, entries of the library's default palette.
MapStyle map_style = {15, 9, 6, 14, 13, 5, 1, false, nullptr, nullptr};
int map_viewer_colour = 12;
int map_ground_colour = 0;
int map_ink_colour = 15;

// The walked level's extent: the larger side of its corners' box, in map
// units; each sector's box; and the sectors the frame entered, marked by
// number; in storage of the largest level's size.
static double walked_extent;
static MapBounds walked_boxes[MAX_SECTORS];
static uint8_t entered_marks[MAX_SECTORS];

void walk_level(const Sector *sectors, int32_t count)
{
    walked_sectors = sectors;
    walked_sector_count = count;
    const MapBounds m = map_bounds(sectors, count);
    walked_extent = std::max(m.max_x - m.min_x, m.max_y - m.min_y);
    map_sector_boxes(sectors, count, walked_boxes);
    map_mode = MAP_OFF;
    position_shown = false;
    map_zoom = MAP_ZOOM_STEPS - 1;
    while (map_zoom > 0 && map_span(map_zoom - 1) <= MAP_OPENING) {
        map_zoom--;
    }
}

// A line of text from row y down, broken after a `breaker` (a comma in
// the position line, a space in a note) where it would run past the
// target's right edge, each line under the last; the row below the last.
// The position line is one line at 800 pixels wide, two at 320 (three for
// a sector numbered 1000 or more).
static int draw_broken(BITMAP *target, const char *text, char breaker, int y, int colour)
{
    char line[OVERLAY_NOTE_MAX];
    const char *rest = text;
    for (; *rest != '\0'; y += 8) {
        // The most pieces, each up to and with its breaker, that fit; one
        // at least, however wide.
        size_t take = 0;
        for (;;) {
            const char *next_break = std::strchr(rest + take, breaker);
            const size_t next = next_break != nullptr ? static_cast<size_t>(next_break - rest) + 1 : std::strlen(rest);
            const size_t kept = std::min(next, sizeof line - 1);
            std::memcpy(line, rest, kept);
            line[kept] = '\0';
            if (take > 0 && text_length(font, line) > target->w) {
                break;
            }
            take = kept;
            if (next_break == nullptr || kept < next) {
                break;
            }
        }
        std::memcpy(line, rest, take);
        line[take] = '\0';
        textout_ex(target, font, line, 0, y, colour, -1);
        rest += take;
        while (*rest == ' ') {
            rest++;
        }
    }
    return y;
}

// The lines are formatted into a buffer on the stack and drawn with a
// transparent background: the library's formatted-text call takes a heap
// buffer on every call, and a frame allocates nothing.
void draw_overlay(BITMAP *target, int refresh_rate)
{
    // The nearest entry of the palette: the target is 8-bit whatever the
    // display's depth.
    const int white = makecol8(255, 255, 255);
    char line[80];
    std::snprintf(line, sizeof line, "Sectors in display: %d", main_frame.sectors_drawn);
    textout_ex(target, font, line, 0, 0, white, -1);
    std::snprintf(line, sizeof line, "FPS: %0.2f with refresh rate %dhz",
                  static_cast<double>(frames_per_second), refresh_rate);
    textout_ex(target, font, line, 0, 8, white, -1);
    textout_ex(target, font, page_flipping ? "Using page flipping" : "Using double buffering", 0,
               16, white, -1);
    int y = 24;
    if (position_shown) {
        char position[160];
        format_position(position, sizeof position);
        y = draw_broken(target, position, ',', y, white);
    }
    if (overlay_note[0] != '\0') {
        draw_broken(target, overlay_note, ' ', y, white);
    }
}

// Six decimals of a 16.16 number tell every one of its values apart, and
// four of a heading in degrees every angle step (0.044 degrees).
void format_position(char *text, size_t size)
{
    std::snprintf(text, size, "start = { sector = %d, x = %.6f, y = %.6f, heading = %.4f }",
                  static_cast<int>(viewer.sector - walked_sectors) + 1, viewer.x / 65536.0, viewer.y / 65536.0,
                  viewer.angle * 360.0 / ANGLE_STEPS);
}

// Six-bit palette values, as the library's palette holds them.
void pick_map_colours(const RGB *palette)
{
    map_style.solid = bestfit_color(palette, 60, 60, 60);
    map_style.portal = bestfit_color(palette, 0, 40, 63);
    map_style.marked_fill = bestfit_color(palette, 0, 63, 0);
    map_style.marked_portal = bestfit_color(palette, 63, 63, 0);
    map_style.higher_floor = bestfit_color(palette, 63, 32, 0);
    map_style.lower_floor = bestfit_color(palette, 63, 0, 63);
    map_viewer_colour = bestfit_color(palette, 63, 0, 0);
    map_ground_colour = bestfit_color(palette, 0, 0, 0);
    map_ink_colour = bestfit_color(palette, 63, 63, 63);
}

// Step 0 spans twice the level's extent, so that the whole level is in
// view wherever in it the viewer stands; the steps shrink by one ratio
// down to MAP_CLOSEST units.
double map_span(int zoom)
{
    const double widest = std::max(2 * walked_extent, MAP_CLOSEST);
    return widest * std::pow(MAP_CLOSEST / widest, static_cast<double>(zoom) / (MAP_ZOOM_STEPS - 1));
}

void apply_map_keys(const char *went_down)
{
    const unsigned actions = actions_held(&settings, went_down);
    if ((actions & action_bit(ACTION_MAP)) != 0) {
        map_mode = map_mode == MAP_ALONE ? MAP_OFF : map_mode + 1;
    }
    if ((actions & action_bit(ACTION_ZOOM_IN)) != 0 && map_zoom < MAP_ZOOM_STEPS - 1) {
        map_zoom++;
    }
    if ((actions & action_bit(ACTION_ZOOM_OUT)) != 0 && map_zoom > 0) {
        map_zoom--;
    }
    if ((actions & action_bit(ACTION_POSITION)) != 0) {
        position_shown = !position_shown;
    }
}

void draw_frame_map(BITMAP *target)
{
    if (map_mode == MAP_OFF) {
        return;
    }
    if (map_mode == MAP_ALONE) {
        clear_to_color(target, map_ground_colour);
    }
    std::memset(entered_marks, 0, static_cast<size_t>(walked_sector_count));
    for (int i = 0; i < main_frame.entered_count; i++) {
        const ptrdiff_t s = main_frame.entered[i] - walked_sectors;
        if (s >= 0 && s < walked_sector_count) {
            entered_marks[s] = 1;
        }
    }
    const MapTransform t = {viewer.x / 65536.0, viewer.y / 65536.0, static_cast<double>(target->w / 2),
                            static_cast<double>(target->h / 2),
                            std::min(target->w, target->h) / map_span(map_zoom)};
    draw_map_floors(target, &t, &map_style, walked_sectors, walked_boxes, walked_sector_count, viewer.sector->floor);
    draw_map_sectors(target, &t, &map_style, walked_sectors, walked_boxes, walked_sector_count, entered_marks,
                     main_frame.looked, main_frame.looked_count);
    draw_map_heading(target, &t, map_viewer_colour, viewer.x, viewer.y, viewer.angle, 12);
    draw_map_axes(target, target->w - 12, target->h - 12, 28, map_ink_colour);
    draw_map_scale_bar(target, 8, target->h - 8, t.scale, 120, map_ink_colour);
}
