// render.h: the view a size gives, the frame that draws into it, the
// portal traversal that fills the frame's columns, and the drawing of
// scaled texture columns.
//
// A View is made once for a size and only read while frames are drawn.
// A Frame carries everything one frame writes: each column's open window,
// the columns still open, the path through the portals, and the record of
// what the frame entered.  Every function of a frame takes it explicitly;
// nothing a frame writes lives in a program-wide variable, so two frames
// over two column ranges of one view share nothing they write.
//
// A frame, in its steps (draw_view does them all for one frame over the
// whole view):
//   begin_frame     opens the frame's columns: every window is the whole
//                   column;
//   render_sector   from the viewer's drawing_sector, walks the sectors
//                   front to back through the portals seen and draws, in each open column, the nearest wall's
//                   piece as it is cast, clipped to the column's window,
//                   which it then closes;
//   mark_wide_gaps  marks the runs of more than two columns left open;
//   mend_wide_gaps  casts those runs again with the exact hit test;
//   fill_gaps       draws each column still open from the nearest closed
//                   one.
// When two frames share the view's columns (each over a range of them),
// each step must be done by both before either starts the next: a step
// reads the columns of the whole view as the one before left them.

#ifndef PORTALWALK_RENDER_H
#define PORTALWALK_RENDER_H

#include <cstdint>

#include "world.h"

// ---------------------------------------------------------------------------
// The view.
// ---------------------------------------------------------------------------

// What a view of one size needs: its columns' rays and the projection.
struct View {
    int width;
    int height;
    int horizon;         // the row level with the eye when looking level:
                         // the middle row, height / 2
    fixed focal;         // pixels a wall one unit high spans at depth 1, 16.16:
                         // the view's height, so the picture keeps its
                         // proportions at every size
    int32_t *col_angle;  // per column: half a turn minus the column's turn
                         // from the view direction
    fixed *col_cos;      // per column: minus the cosine of that turn
    fixed *col_tan;      // per column: the tangent of that turn, 16.16,
                         // not cut to a whole step: the column's ray runs
                         // along (sin, cos) of the viewer's heading plus
                         // col_tan times (-cos, sin) of it
    fixed *row_depth;    // per row k = 0 .. height: the depth at which a
                         // floor one unit below the eye is seen k rows below
                         // the horizon, focal / (k + 1/2), 16.16
    int64_t tan_first;   // the columns' tangents as a line, in 2^-32: column
    int64_t tan_step;    // c's is tan_first + c * tan_step, within 2^-17 of
                         // col_tan[c]; textured floors and ceilings step
                         // along their rows by it
};

// Makes the view of the given size: its columns' angles and cosines, the
// horizon and the focal length.  False, with nothing left allocated, when
// an allocation fails.
bool make_view(View *view, int width, int height);
// Releases what make_view made; nothing happens for a view never made.
void free_view_tables(View *view);

// The row of the horizon for a viewer's look: the middle row lowered by
// look / LOOK_LIMIT of half the view's height, so that looking up shows
// more of what is above.
int view_horizon(const View *view, int look);

// ---------------------------------------------------------------------------
// Light.
// ---------------------------------------------------------------------------

// The light of a level that is not the plain world: the light table of the
// palette in force and the fading of light with distance.  A frame drawn
// with none is drawn as the plain world always was: walls on a background
// the caller paints, every sector alike.
constexpr int LIGHT_LEVELS = 256;
constexpr int FADE_NEAR = 4096;  // fade entries of 1/16 unit, up to 256 units
constexpr int FADE_FAR = 2048;   // then of 16 units, up to 32768

struct Shading {
    // light[l][c]: the palette entry that looks nearest colour c dimmed to light
    // l / FULL_LIGHT; light[FULL_LIGHT] is every entry as it is.
    unsigned char light[LIGHT_LEVELS][256];
    fixed fade;  // 0: light does not fall with distance
    // The share of light left at a distance, 0x10000 for all of it: near
    // ones by 1/16 unit, far ones by 16 units.
    int32_t fade_near[FADE_NEAR];
    int32_t fade_far[FADE_FAR];
};

// A colour in CIELAB (sRGB, D65 white): lightness from 0 (black) to 100
// (white), a (green to red), b (blue to yellow), and chroma, the distance
// from grey.
struct LabColour {
    double l;
    double a;
    double b;
    double chroma;
};

// Of 6-bit red, green and blue, 0 to 63, fractions allowed.
LabColour lab_of(double r, double g, double b);

// How far apart two colours look to the light table, squared: CIELAB
// distance with a change of hue counted twice (its square four times)
// between colours of chroma 10 or more, less for greyer ones.
double colour_distance(const LabColour &x, const LabColour &y);

// Fills the light table from a palette of 6-bit entries (the library's
// RGB), entry c's red, green and blue at rgb + c * rgb_stride: each entry
// at each light is the entry that looks nearest it, of its own hue where
// the palette has one (light.cpp says how); some 20 milliseconds, once for a
// palette.
void make_light_table(Shading *shading, const unsigned char *rgb, int rgb_stride);

// How well a light table made from a palette shows light: of the
// palette's colours light enough to have darker shades (CIELAB lightness
// 25 or more, each colour once), how many dim through 8 darker entries or
// more, each within a CIELAB distance of 8 of the colour as dimmed.  A
// palette where that is not most of them has too few shades: light shows
// in bands, or in colours of other hues.
struct LightReach {
    int colours;
    int shaded;
};
LightReach light_reach(const Shading *shading, const unsigned char *rgb, int rgb_stride);
// Sets the fading: light falls to half at `fade` map units, or not at all
// for 0.
void set_fade(Shading *shading, fixed fade);

// ---------------------------------------------------------------------------
// A frame's columns.
// ---------------------------------------------------------------------------

// What closed a column: the wall seen in it, for the columns beside it
// that no wall filled.
struct WallPiece {
    BITMAP **texture;    // texture slot of the wall seen in the column
    fixed height;        // projected height in pixels, 16.16
    int32_t tex_column;  // texture column 0..63 (a row of the texture image)
};

// A texture strip waiting to be drawn into a column: rows top .. bottom - 1,
// the lowest of them the texel at acc >> 20 of `source` (the texture's
// row for the column), each row above it `step` further on.
struct Strip {
    const unsigned char *source;  // null: nothing waits
    int32_t top;
    int32_t bottom;
    uint32_t acc;
    uint32_t step;
};

// One screen column: rows top .. bottom - 1 are still open.  A column is
// open while its top is above its bottom; a wall piece drawn into it
// closes it.
struct Column {
    int32_t top;
    int32_t bottom;
    int32_t wide_gap;  // open in a run of more than two, to be cast again
    WallPiece piece;   // set when the column is closed
    Strip strip;       // the plain world's piece, until the step draws it
};

// The columns of a view, one record each; shared by the frames drawn
// over ranges of the view, each writing only its own.
struct ColumnBuffer {
    Column *columns;
    // Of each of FLAT_PLANES planes (below), the first and last row it
    // covers in each column, PLANE_UNSET where it covers none: a plane's
    // columns start at plane * (width + 2) + 1, with an entry spare at
    // either end.
    uint16_t *plane_top;
    uint16_t *plane_bottom;
};

// False, with nothing made, when memory runs out.
bool make_column_buffer(ColumnBuffer *buffer, int width);
// Where plane p's column x lies in the buffer's plane rows.
inline size_t plane_at(int width, int p, int x)
{
    return static_cast<size_t>(p) * static_cast<size_t>(width + 2) + static_cast<size_t>(x + 1);
}
void free_column_buffer(ColumnBuffer *buffer);

// What the frame entered, for whoever shows it (the map): each sector as
// it was entered, by the traversal or by the gap mending, the first one
// included, in the order entered and once for every time; and each portal
// looked through, as often.  At most FRAME_RECORD_MAX entries each, which
// no level's frame has come near; entries past that go unrecorded.
constexpr int FRAME_RECORD_MAX = 4096;

// A faded ceiling or floor seen in a frame: its palette entry at each
// distance from the horizon, k rows, 0 .. FLAT_ROWS - 1, made once a frame
// for each such surface (its height from the eye, light and colour) and
// read by every column it is drawn in.  Views taller than FLAT_ROWS work
// each row out where it is drawn.
constexpr int FLAT_SLOTS = 8;
constexpr int FLAT_ROWS = 2304;

// The ceilings and floors of a frame of heights are gathered into planes
// as the columns are drawn, one for each surface seen (its height from the
// eye, light and colour) and each column of it, and drawn row by row when
// the columns are done: a row of a plane is one entry, faded or not.  A
// frame with more surfaces than FLAT_PLANES, a view taller than FLAT_ROWS,
// or a column buffer with no plane rows draws the rest down the columns,
// to the same pixels.
constexpr int FLAT_PLANES = 32;
constexpr uint16_t PLANE_UNSET = 0xFFFF;

struct FlatPlane {
    int64_t rise;  // height from the eye, 16.16, not negative
    int light;
    int color;     // 0 for a textured plane
    BITMAP **texture;  // texture slot, null for a plane of one colour
    int first;     // the columns it covers lie within first..last
    int last;
};

struct FlatShades {
    int64_t rise;  // height from the eye, 16.16, not negative
    int light;
    int color;
    unsigned char entry[FLAT_ROWS];
};

struct Frame {
    const View *view;
    Column *columns;     // the view's columns; this frame writes first..last
    BITMAP *target;      // 8-bit, at least the view's size
    const Shading *shading;  // null for the plain world
    int horizon;         // the row level with the eye
    fixed eye_x;         // where the viewer stands, and the sine and
    fixed eye_y;         // cosine of its heading, for textured floors and
    fixed eye_sin;       // ceilings
    fixed eye_cos;
    int first;           // the columns this frame draws
    int last;
    int strips_first;    // the columns with a strip waiting lie within
    int strips_last;     // strips_first..strips_last
    int open_left;       // every column of the frame below it is closed
    int open_right;      // every column of the frame above it is closed
    int path_length;     // sectors on the path to the one being worked
    int sectors_drawn;   // the first, and one for each portal passed
    int entered_count;
    int looked_count;
    const Sector *entered[FRAME_RECORD_MAX];
    const Wall *looked[FRAME_RECORD_MAX];
    // Each path through the portals the traversal took, as a number: the
    // frames over parts of one view took the whole frame's paths between
    // them, some in more than one.
    int passed_count;
    uint64_t passed[FRAME_RECORD_MAX];
    int flat_count;      // FlatShades made this frame; the next goes to
                         // flat_count % FLAT_SLOTS
    FlatShades flats[FLAT_SLOTS];
    uint16_t *plane_top;     // the buffer's
    uint16_t *plane_bottom;
    int plane_count;
    int plane_hint;          // the plane last added to
    FlatPlane planes[FLAT_PLANES];
    int span_start[FLAT_ROWS];
};

// Opens a frame over columns first..last of the view, drawn into `target`
// and worked in `buffer`, seen by `viewer` in the light of `shading` (null
// for the plain world): the frame's columns open whole, the record
// emptied.
void begin_frame(Frame *frame, const View *view, ColumnBuffer *buffer, BITMAP *target, int first, int last,
                 const Viewer *viewer, const Shading *shading);

// Whether column c is closed.
inline bool column_closed(const Frame *frame, int c)
{
    return frame->columns[c].top >= frame->columns[c].bottom;
}

// The next run of open columns with a column in from..to: its whole extent
// over the view, which may reach past from..to, in *run_first..*run_last.
// False when there is none.
bool next_open_run(const Frame *frame, int from, int to, int *run_first, int *run_last);

// ---------------------------------------------------------------------------
// The traversal and the frame's steps.
// ---------------------------------------------------------------------------

// The sector the traversal starts from for a viewer: its own, or the one
// beyond a portal it stands a little past.
const Sector *drawing_sector(const Viewer *viewer);

// Draws into the frame's open columns first..last what is seen of `sector`
// and, through its visible portals, of the sectors beyond; a path through
// the portals is at most MAX_SECTORS sectors long, the first included.
void render_sector(Frame *frame, const Sector *sector, const Viewer *viewer, int first, int last);
// Casts one wall into the frame's columns first..last as a wall of the
// viewer's sector.
void cast_wall(Frame *frame, const Wall *wall, const Viewer *viewer, int first, int last);

// The columns first..last of the frame where the portal is seen: *span_first
// and *span_last, false when it is seen in none.
bool portal_span(Frame *frame, const Wall *wall, const Viewer *viewer, int first, int last, int *span_first,
                 int *span_last);

// After the traversal from `sector` and the same viewer: every run of more than two
// neighbouring columns left open is marked, then cast again through the
// portals, with a hit test that meets each wall's line exactly along the
// column's ray in place of the ray's angle against the wall's whole-step
// angle.  Runs of one or two, the corner seams, are left as they are.
// Sectors entered here are not counted in sectors_drawn.
void mark_wide_gaps(Frame *frame);
void mend_wide_gaps(Frame *frame, const Sector *sector, const Viewer *viewer);

// In a world of heights, draws the ceilings and floors gathered in the
// frame's planes, row by row; in the plain world it does nothing.  It
// comes after mend_wide_gaps: fill_gaps reads the rows it draws.
void draw_flats(Frame *frame);

// Draws each of the frame's columns still open from the nearest closed
// column of the view: its left neighbour when that one is closed, else the
// nearest on either side, the left one on a tie.  A frame in which nothing
// was closed draws no walls.
void fill_gaps(Frame *frame);

// The most frames one view is drawn by at once.
constexpr int MAX_VIEW_PARTS = 16;

// The sectors the traversal of the whole view would have drawn, from the
// frames over its parts (at most MAX_VIEW_PARTS): every path one of them took, once, and the first
// sector.  Each frame's record of paths is left sorted.
int sectors_drawn_together(Frame *const *frames, int count);

// A whole frame over the whole view: every step, in order.  In the plain
// world (no shading) the walls only, on the background the caller painted;
// otherwise every pixel of the view.
void draw_view(Frame *frame, const View *view, ColumnBuffer *buffer, BITMAP *target, const Viewer *viewer,
               const Shading *shading);

// In a world of heights, column c of the frame: the sector's ceiling, its
// wall and its floor, within the column's window, which it then closes;
// a wall seen at `scale` pixels a unit of height, at texture column
// tex_column.
void draw_solid_column(Frame *frame, int c, const Sector *sector, const Wall *wall, const Viewer *viewer,
                       fixed scale, int tex_column);
// The same for a portal: the sector's ceiling and floor and the portal's
// walls above and below the opening; the window becomes what the opening
// leaves of it, closed when nothing.
void draw_portal_column(Frame *frame, int c, const Sector *sector, const Wall *portal, const Viewer *viewer,
                        fixed scale, int tex_column);
// Draws the open rows of column c from those of column `from`, or black
// when `from` is negative.
void fill_open_rows(Frame *frame, int c, int from);

// Draws a texture strip `count` rows high from row `top` into column x of
// the target, only rows clip_top .. clip_bottom - 1 of it.
void draw_column(BITMAP *target, BITMAP **texture, int x, int top, int count, int tex_column, int clip_top,
                 int clip_bottom);

// Draws a piece into column c of the frame's target, clipped to the
// column's window; the window is left as it is.  A wall piece of the plain
// world stands on the horizon's middle: as far above it as below.
inline void draw_piece(const Frame *frame, const WallPiece *piece, int c)
{
    const Column *column = &frame->columns[c];
    const int count = piece->height >> 16;
    const int top = frame->horizon - (piece->height >> 17);
    draw_column(frame->target, piece->texture, c, top, count, piece->tex_column, column->top, column->bottom);
}

// The same piece, the same pixels, left waiting in column c until the step
// under way draws the frame's strips (draw_strips).  A column taller than a
// few hundred rows, written down its whole height, touches a cache line a
// row, more than the nearest cache holds; the strips are drawn in bands of
// rows across the columns instead, so that each line is fetched once for
// the many columns that share it.
void queue_piece(Frame *frame, const WallPiece *piece, int c);
// Draws every strip waiting in the frame's columns, band by band, and
// leaves none waiting.  Each step that draws the plain world's pieces ends
// with it.
void draw_strips(Frame *frame);

// ---------------------------------------------------------------------------
// The bitmap a view is drawn into.
// ---------------------------------------------------------------------------

// A bitmap of a view's size to draw the view into: `view` is cut from the
// wider `memory`, so that its rows lie view_pitch(width) bytes apart.
struct ViewBuffer {
    BITMAP *memory;
    BITMAP *view;
};

// Bytes from one row to the next in a view buffer `width` pixels wide.
int view_pitch(int width);
// Makes an 8-bit view buffer; false, with nothing made, when memory runs
// out.
bool make_view_buffer(ViewBuffer *b, int width, int height);
// Releases both bitmaps; nothing happens for those never made.
void free_view_buffer(ViewBuffer *b);

#endif
