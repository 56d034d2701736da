// map.h: a level seen from above, drawn into an 8-bit memory bitmap: the
// walls and portals, sectors marked by a fill, portals marked by a colour,
// sectors whose floor differs from a given one marked by a fill of their
// own, a point with its heading, axis arrows, a scale bar and sector
// numbers.
// The program draws its map with it, over the view or alone, and
// tools/draw_map its pictures.
//
// The orientation of every map this program draws is the one a walker
// sees.  Heading 0 looks along +y, and turning left turns toward +x, so
// walking at heading 0, +x lies on your LEFT.  A map puts +y up and +x to
// the left, so that what is on your left as you walk at heading 0 is on
// the left of the map too; a map with +x to the right would be the mirror
// image of the rooms you walk through.  Axis arrows on the map say so.

#ifndef PORTALWALK_MAP_H
#define PORTALWALK_MAP_H

#include <cstdint>

#include "world.h"

struct BITMAP;

// Where map points fall on the bitmap: the map point (x, y) is drawn at
// the pixel (px, py), `scale` pixels to a map unit, +y up and +x to the
// left.  Pixel centres are whole numbers.
struct MapTransform {
    double x;
    double y;
    double px;
    double py;
    double scale;
};

inline double map_screen_x(const MapTransform *t, double x)
{
    return t->px - (x - t->x) * t->scale;
}

inline double map_screen_y(const MapTransform *t, double y)
{
    return t->py - (y - t->y) * t->scale;
}

// Palette entries and widths of a map.
struct MapStyle {
    int solid;          // solid walls, where no texture colour is given
    int portal;
    int marked_fill;    // the fill of marked sectors
    int marked_portal;  // marked portals
    int higher_floor;   // the fill of sectors whose floor is higher (draw_map_floors)
    int lower_floor;    // and of those whose floor is lower
    int width;          // lines this many pixels wide: 1 or 3
    bool dashed_portals;
    // With slot_colours, a solid wall is drawn in slot_colours[i] for a
    // wall of texture slot slots + i.
    BITMAP **slots;
    const int *slot_colours;
};

// The corners' extent, in map units.
struct MapBounds {
    double min_x;
    double min_y;
    double max_x;
    double max_y;
};

MapBounds map_bounds(const Sector *sectors, int count);

// Each sector's own extent, into boxes[0..count-1]: made once for a level,
// so that a map skips at the cost of a few comparisons each the sectors
// that lie off the bitmap.
void map_sector_boxes(const Sector *sectors, int count, MapBounds *boxes);

// Sectors with more corners than this are drawn but never filled.
constexpr int MAP_MAX_CORNERS = 256;

// Draws the sectors: first the fill of those marked (marked[i] != 0 for
// sectors[i]; none when marked is null), a dot on every fourth pixel of
// every fourth row (where both are divisible by 4), so that what lies
// beneath shows through; then every
// portal once, then the solid walls, then the portals in `looked` (walls
// of these sectors) in the marked colour.  `boxes` are the sectors' own
// (map_sector_boxes); the first MAX_SECTORS sectors are drawn.
void draw_map_sectors(BITMAP *b, const MapTransform *t, const MapStyle *style, const Sector *sectors,
                      const MapBounds *boxes, int count, const uint8_t *marked, const Wall *const *looked,
                      int looked_count);

// Marks the sectors whose floor is not at `floor` (16.16 map units): a dot
// on every fourth pixel of every fourth row, two rows and two pixels off
// the dots of draw_map_sectors' fill so that both show in one sector, in
// style->higher_floor where the floor is higher and style->lower_floor
// where it is lower.  Drawn before draw_map_sectors, whose lines then lie
// over it.  Where every floor is at `floor`, nothing is drawn.  `boxes`
// and `count` are as draw_map_sectors takes them.
void draw_map_floors(BITMAP *b, const MapTransform *t, const MapStyle *style, const Sector *sectors,
                     const MapBounds *boxes, int count, fixed floor);

// Each sector's number, from 1, as "S1", at the middle of its corners,
// where the sector is wide enough on the bitmap for it, or 40 pixels long
// up it, where the number runs over a narrow one's walls; a number that
// would cover the pixel (avoid_x, avoid_y) goes 16 pixels higher.
void draw_map_numbers(BITMAP *b, const MapTransform *t, int colour, const Sector *sectors, int count, int avoid_x,
                      int avoid_y);

// A point and its heading: a dot of radius 3 and a line `length` pixels
// long in the direction walked at that heading (angle steps).
void draw_map_heading(BITMAP *b, const MapTransform *t, int colour, fixed x, fixed y, int angle, int length);

// The axis arrows, from the pixel (x, y): "+x" pointing left and "+y"
// pointing up, each `length` pixels long.
void draw_map_axes(BITMAP *b, int x, int y, int length, int colour);

// A scale bar from the pixel (x, y) to the right: the longest of 1, 2 or 5
// times a power of ten map units that is at most `most` pixels at
// `scale`, with its length written above it ("10 units").  Returns the
// bar's length in pixels.
int draw_map_scale_bar(BITMAP *b, int x, int y, double scale, int most, int colour);

#endif
