// app.h: the application shell: run state, the per-frame steps of the frame
// loop, and the start-up and shutdown around it.
//
// The frame steps work on the program-wide run state below and take the
// frame's command and the clock as arguments, so that the same code that
// runs in the window can be driven frame by frame without one.
//
// One section a file.  Frame, overlay, input, command, mouse, pace,
// pixels, parallel, messages, textures and follow are the part the tests,
// the tools and the benchmark link too; the rest (options, display,
// pointer, demo_mode, ending) only the program has, around its main().

#ifndef PORTALWALK_APP_H
#define PORTALWALK_APP_H

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <ctime>

#include "controls.h"
#include "level.h"
#include "map.h"
#include "move.h"
#include "render.h"
#include "world.h"

struct BITMAP;
struct DemoPlayer;
struct PcxImage;
struct RGB;

// -------------------------------------------------------------------------
// frame.cpp: the run state and the steps of one frame.
// -------------------------------------------------------------------------

// Set by the window-close hook and by signals, read at the top of every
// frame.
extern std::atomic<bool> close_requested;
// The window-close hook: requests a close as a signal does.
void on_close();

// Destroys the bitmap *bmp when there is one, and clears *bmp.
void destroy_and_clear(BITMAP **bmp);

// Whether frames are shown by flipping between two video pages, rather
// than blitted onto one (make_pages chooses); the overlay says which.
extern bool page_flipping;

// Texture slots: walls refer to these variables, not to the bitmaps; the
// level's texture i is drawn from slot i.
extern BITMAP *texture_slots[LEVEL_MAX_TEXTURES];

// Palette entries the ceiling and the floor are painted with.
extern int ceiling_color;
extern int floor_color;

// The viewer walked.
extern Viewer viewer;

// Frame-rate state.
extern int frame_count;
extern time_t last_second;
extern float frames_per_second;

// The view the program draws, made for its size by set_view_size: the
// view's rays and projection, the columns its frames work in, and the back
// buffer every frame is drawn into (the view's size, rows padded).
extern View main_view;
extern ColumnBuffer main_columns;
extern ViewBuffer view_buffer;

// The frame the program draws, the last one drawn: what it entered is
// what the map and the overlay show.
extern Frame main_frame;

// Sets the view's size and everything that follows from it, in this one
// place: the view's rays and projection, its columns and the back buffer.
// What an earlier size made is released first.  Returns false, with
// nothing left made, when memory runs out.
bool set_view_size(int width, int height);
// Releases what set_view_size made; nothing happens when it made nothing.
void free_view();

// Places the viewer at (0, 0) heading 0 in `start`, takes the default
// colours and resets the frame-rate state; `now` is the whole-second clock.
void reset_run_state(Sector *start, time_t now);

// The same at a level's start, with the level's colours, drawn as the plain
// world until shade_level says otherwise.
void start_level(const Level *level, time_t now);

// True when the loop must end before the next frame: quit held (Escape
// by default) or a close requested.
bool frame_loop_done(const char *keys);

// The light the level is drawn in: null for the plain world, whose frames
// are walls on a background of the level's two colours.
extern const Shading *frame_shading;

// Makes the light of a level that is not the plain world, from the palette
// in force; for the plain world there is none.
void shade_level(const Level *level, const RGB *palette);

// Paints the ceiling and the floor over the whole target, split at the
// viewer's horizon: in the plain world only; otherwise the frame draws
// them.
void fill_background(BITMAP *target, const Viewer *from);

// parallel.cpp: a frame drawn by several threads, each over a part of the
// view's columns.
// -------------------------------------------------------------------------

// Makes the threads that draw each frame and write it into the display's
// image with the first: `count` in all, 1 to MAX_VIEW_PARTS, the ones made
// before ended first, every one of them drawing.  False, with one thread
// left, when the system makes no more.
bool set_threads(int count);
// How many of the threads draw, the first ones: 1 to threads_set().  The
// others only write frames into the display's image.
void set_drawing_threads(int count);
// Ends the threads set_threads made; frames are then drawn by one.
void stop_threads();
// How many draw and write each frame, and how many of them draw.
int threads_set();
int drawing_threads_set();
// How many threads draw a view of width x height unless --threads says:
// one for each core (at most MAX_VIEW_PARTS) from MANY_PIXELS up, one
// below.  A small frame gains little from a second thread, and a frame
// drawn by two waits for both to be given a core: on a busy machine that
// makes its time uneven.
constexpr int64_t MANY_PIXELS = 1280 * 720;
int default_threads(int width, int height);
// How many of `threads` draw unless --threads says: all of them, or all
// but one when the display's server runs on this machine.  That server
// copies out every frame shown, a core's work of its own at the large
// sizes, and a thread drawing on its core holds up the others at the end
// of each step; the thread left writes frames when the server lets it.
int default_drawing_threads(int threads, bool server_here);

// Draws a frame over the whole view as draw_view does, each of the threads
// over its part of the columns, and puts what the parts recorded together
// in main_frame as one frame's record.  The picture is the same whatever
// the number of threads.
void draw_view_in_parts(const View *view, ColumnBuffer *buffer, BITMAP *target, const Viewer *from,
                        const Shading *shading);

// Draws what a viewer sees into the target, as main_frame: in the plain
// world the walls over the background.
void draw_walls(BITMAP *target, const Viewer *from);

// One whole frame without a window: background and walls (or all of a
// world of heights), into any 8-bit bitmap of main_view's size.
void render_view(BITMAP *target, const Viewer *from);

// Counts the frame and renews the rate when the whole-second clock moved.
void update_frame_rate(time_t now);

// The steps of one frame, in their order, into a target of the view's
// size: the background, the viewer moved by the command, the map and
// position line changed by the keys that went down (none when `went_down`
// is null), the walls, the frame rate at the whole-second clock `now`, the
// map, and the overlay.  The program, the benchmark and the tests all run
// a frame through this.
void run_frame(BITMAP *target, const Command *cmd, const char *went_down, time_t now, int refresh_rate);

// -------------------------------------------------------------------------
// overlay.cpp: the overlay's lines, the position line and the map.
// -------------------------------------------------------------------------

// The map and the position line, changed only by keys that act once a
// press.  Tab cycles the map: off, over the view, alone (in place of the
// view), off.  + and - zoom it in and out in MAP_ZOOM_STEPS steps, from
// step 0, which shows the whole level wherever the viewer stands, to the
// last, MAP_CLOSEST map units across; it opens at the widest step of at
// most MAP_OPENING units.  I shows and hides the position line.
enum MapMode { MAP_OFF, MAP_OVER_VIEW, MAP_ALONE };
constexpr int MAP_ZOOM_STEPS = 8;
constexpr double MAP_CLOSEST = 4.0;
constexpr double MAP_OPENING = 24.0;
extern int map_mode;
extern int map_zoom;
extern bool position_shown;

// The sectors walked, the level's array, by which the position line and
// the map number them: those of the level start_level took.
extern const Sector *walked_sectors;
extern int32_t walked_sector_count;

// The level the map shows and the position line numbers; the map opens
// at the widest step of at most MAP_OPENING units across.
void walk_level(const Sector *sectors, int32_t count);

// The map's colours: the palette entries nearest to them in `palette`,
// the one in force; chosen once, when it is set.
void pick_map_colours(const RGB *palette);
// The entries chosen: walls, portals, the fill of the sectors the frame
// entered, the portals it looked through, the viewer, the map's ground
// when it is drawn alone, and its writing.
extern MapStyle map_style;
extern int map_viewer_colour;
extern int map_ground_colour;
extern int map_ink_colour;

// Map units across the shorter side of the view at a zoom step.
double map_span(int zoom);

// Turns the keys that went down into the map's and the overlay's state,
// through the bindings: map (Tab), zoom in ('=', the US keyboard's =/+
// key, with or without shift, or the keypad's '+'), zoom out (either
// minus key) and position (I) by default.
void apply_map_keys(const char *went_down);

// The map as map_mode asks, centred on the viewer, into the target: none,
// over what the target holds, or alone.  The sectors and portals of the
// frame's record (render.h) are marked.
void draw_frame_map(BITMAP *target);

// Prints the three overlay lines, and the position line (format_position)
// under them when position_shown; `refresh_rate` is the display's.
void draw_overlay(BITMAP *target, int refresh_rate);

// Writes where the viewer stands in the terms of a level file's start:
// "start = { sector = N, x = X, y = Y, heading = H }", the sector numbered
// from 1 in walked_sectors, x and y in map units with six decimals, the
// heading in degrees with four.  Read back by the level reader it gives
// the same point and heading.
void format_position(char *text, size_t size);

// -------------------------------------------------------------------------
// input.cpp: the keys a frame sees.
// -------------------------------------------------------------------------

// The mouse's buttons, left, right and middle, among the input codes
// (controls.h) after the keys'.
constexpr int MOUSE_BUTTONS = 3;
constexpr int MOUSE_BUTTON_CODES = INPUT_MOUSE_LEFT;  // the left button's code
static_assert(INPUT_CODES == MOUSE_BUTTON_CODES + MOUSE_BUTTONS, "the buttons are the last input codes");

// The record of held keys a frame works from: INPUT_CODES entries, non-zero
// for a key or button that counts in this frame (input.cpp says which).
// Hooks the library's input thread, after the keyboard is installed.
void latch_key_presses();
// The same for the mouse's buttons, after the mouse is installed.
void latch_button_presses();
// What the hook does with each key event at `now` (monotonic
// nanoseconds): notes a press, and when a hold began.
void note_key_event(int scancode, int64_t now);
// The same for a button (0 left, 1 right, 2 middle) going down or up.
void note_button_event(int button, bool down, int64_t now);
// Whether the events say any key or button is down.
bool any_input_down();
// The window lost the focus: every key and button counts as released
// until it is pressed again, and a press not yet counted is dropped.
void release_all_input();
// Fills `held` for the frame that begins at `now`, frames being `period`
// nanoseconds apart, and `went_down` (INPUT_CODES entries each) with the
// keys and buttons that went down since the last record, for those that
// act once a press; then starts noting presses for the next.
void take_held_keys(char *held, char *went_down, int64_t now, int64_t period);

// -------------------------------------------------------------------------
// command.cpp: the command a frame moves the viewer by, and walks played by it.
// -------------------------------------------------------------------------

// The settings in force, the bindings among them, by which every record
// of held keys below counts: DEFAULT_SETTINGS until start-up reads others.
// A record of held keys, or of keys gone down, has INPUT_CODES entries
// (controls.h).
extern Settings settings;

// The command a frame moves the viewer by (move.h), from the movement
// actions held.  Without sideways, turn left turns by TURN_STEP and then
// turn right back by as much (FAST_TURN_STEP with run); with it nothing
// turns and they step sideways, the right step first, by WALK_SHIFT with
// or without run.  Step right and step left step sideways so too, with or
// without sideways, one step each way a frame at most.  Then walk steps
// forward and back back, by RUN_SHIFT with run, else WALK_SHIFT.  Last
// the view: look level levels it, whatever else is held; else look up
// turns it up and look down down, and both together leave it.
// command_of_keys makes the command of the actions bound to the keys held.
void command_of_actions(unsigned actions, Command *cmd);
void command_of_keys(const char *keys, Command *cmd);

// A walk file keeps one bit for each of nine things (demo.h): the arrows'
// four actions, run, sideways and the horizon's three.  demo_keys_of takes
// them from a record of held keys through the bindings, step left and
// right kept as sideways with a turn; demo_command_of_keys (demo.h) makes
// the command of the bits, the one command_of_actions makes of the
// actions they stand for.
unsigned demo_keys_of(const char *keys);

// Plays the next frame of a walk through run_frame, moved by the walk's
// command for it, with no keys gone down.  False, with nothing done,
// when the walk is over.
bool play_walk_frame(DemoPlayer *player, BITMAP *target, time_t now, int refresh_rate);

// -------------------------------------------------------------------------
// mouse.cpp: the mouse's motion as a frame's command.
// -------------------------------------------------------------------------

// How far the mouse turns the viewer: angle steps a count of the mouse's
// motion (about a pixel of the pointer), 512 counts a half turn.
constexpr double MOUSE_SENSITIVITY_DEFAULT = 8.0;
// Look units (LOOK_LIMIT's) the horizon moves by for every angle step the
// same motion across would turn by: at the middle of the view an angle
// step moves the picture by about 0.41 of a column and a look unit moves
// the horizon by 1.17 rows (half the height over LOOK_LIMIT, at 800 x
// 600), so a movement forward moves the picture about as far as the same
// movement across does; 3/8, near 0.41 / 1.17, is exact in binary, so that
// whole counts come to whole units where they should.
constexpr double MOUSE_LOOK_PER_STEP = 0.375;

// How the mouse is felt: its sensitivity, and whether its motion forward
// and back looks up and down (off unless asked for), and whether forward
// looks down rather than up.
struct MouseFeel {
    double sensitivity;
    bool look;
    bool invert;
};
// The program's: MOUSE_SENSITIVITY_DEFAULT, without looking, not inverted.
extern MouseFeel mouse_feel;

// The parts of an angle step and of a look unit the motion so far has
// come to beyond the whole ones it moved by: carried to the next frame.
// Starts at zero.
struct MouseCarry {
    double turn;
    double look;
};

// Adds a frame's motion of the mouse, (dx, dy) counts with x to the right
// and y toward the user, to the command: dx * sensitivity angle steps of
// turn, to the right (negative) for a positive dx, and with feel->look,
// dy * sensitivity * MOUSE_LOOK_PER_STEP look units on look_by, looking
// up for a movement forward (negative dy), as Page Up does, or down with
// feel->invert.  Only
// whole steps and units move; what is left of them is kept in *carry, and
// a frame's motion adds to what the last left, toward zero.  A turn of
// whole turns is dropped, and the look moves by at most 2 * LOOK_LIMIT.
void add_mouse_motion(Command *cmd, int dx, int dy, const MouseFeel *feel, MouseCarry *carry);

// -------------------------------------------------------------------------
// pace.cpp: the monotonic clock, and when the next frame may be shown.
// -------------------------------------------------------------------------

// The refresh rate the program asks for, and paces frames at where the
// display does not say what it got.
constexpr int REQUESTED_REFRESH_RATE = 100;

// The monotonic clock, in nanoseconds: what frames are paced by, key
// presses timed by and a walk being recorded is written out by.
int64_t monotonic_now();

// Frame pacing: frames are shown at most once per refresh period, on a grid
// of absolute deadlines on monotonic_now(), in nanoseconds.  The caller
// reads the clock and sleeps until frame_deadline() before it shows a frame.
struct Pace {
    int rate;        // frames a second
    int64_t origin;  // when the first frame was due
    int64_t tick;    // the grid point the next frame is due at
};

// Starts the grid at `now`, the first frame due at once; a refresh rate of
// 0 (the display does not say) paces at REQUESTED_REFRESH_RATE.
void start_pace(Pace *pace, int refresh_rate, int64_t now);

// When the next frame may be shown.
int64_t frame_deadline(const Pace *pace);

// The time between two grid points, rounded down.
int64_t frame_period(const Pace *pace);

// A frame went to the display at `now`: the next one is due at the first
// grid point after it, so a late frame brings no burst of catch-up frames.
void frame_shown(Pace *pace, int64_t now);

// -------------------------------------------------------------------------
// pixels.cpp: the frame in a 32-bit display's own pixels.
// -------------------------------------------------------------------------

// The 32-bit pixel of each of the 256 entries of `palette` (the library's
// 6-bit entries) into `table`, packed as makecol32 packs for the display
// open: each channel v widened to 8 bits as (v << 2) | (v >> 4), as the
// library widens it where it shows an 8-bit frame on a 32-bit display.
// The table holds each entry's pixel, and each pair of entries' two pixels
// as they lie in memory, so that a row goes through it two pixels a look.
struct PixelTable {
    uint32_t pixel[256];
    uint64_t pair[65536];  // [a | b << 8]: pixel[a], then pixel[b]
};
void make_pixel_table(const RGB *palette, PixelTable *table);
// Makes the pairs from the pixels.
void pair_pixels(PixelTable *table);

// A 32-bit image the frame is written into: the library's, or one the
// display shares with the program; row y begins `pitch` bytes after row
// y - 1.
struct PixelRows {
    unsigned char *first;
    ptrdiff_t pitch;
    int width;
    int height;
};

// The rows of a 32-bit bitmap of the library's.
PixelRows rows_of(BITMAP *bitmap);

// Writes rows y0 to y1 - 1 of the 8-bit bitmap `from` into the 32-bit
// image `to`, each entry as its pixel in `table`, as many columns as the
// narrower of the two has.  The writes are complete when it returns.
void convert_rows(const BITMAP *from, const PixelRows *to, int y0, int y1, const PixelTable *table);
// The same for every row the two share, by every thread (set_threads),
// whether it draws or not, a run of rows at a time.
void convert_rows_in_parts(const BITMAP *from, const PixelRows *to, const PixelTable *table);

// -------------------------------------------------------------------------
// messages.cpp: the program's messages.
// -------------------------------------------------------------------------

// One line on stderr, the program's name first: a failure, and a warning.
void fail(const char *format, ...) __attribute__((format(printf, 1, 2)));
void warn(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The same for news that is neither: a level file read again.
void tell(const char *format, ...) __attribute__((format(printf, 1, 2)));

// -------------------------------------------------------------------------
// follow.cpp: the level file followed as it is saved, and levels checked.
// -------------------------------------------------------------------------

// The longest refusal of a level kept, and of the overlay's note.
constexpr int FOLLOW_ERROR_MAX = 4 * PATH_MAX + 8192;
constexpr int OVERLAY_NOTE_MAX = 512;

// A line the overlay shows below its own when not empty: a level read
// again, or the refusal of the file followed.
extern char overlay_note[OVERLAY_NOTE_MAX];

// Starts following the level file at `path`, walked as `level` from
// texture_slots, its textures where find_level_textures found them: with
// a thread that reads it again once it, or a texture it names, has
// been saved and then left alone a fifth of a second; without one, only
// look_at_followed_files and read_followed_level read it.  A level read
// again has its textures looked for where start-up looked.  The names are
// followed, not the files found: every place a texture could be found
// before the one it was found in is watched too, so that a texture that
// appears there is read.
void start_following(const char *path, const Level *level, bool threaded);
// Ends the thread and frees what was read and not taken, and the textures
// of the second table of slots.
void stop_following();
// Reads the file followed and its textures now, as the thread does.
void read_followed_level();
// One look at the files followed at `now` (monotonic nanoseconds), as the
// thread takes every tenth of a second: reads the level once they have
// changed and then stayed as they are a fifth of a second.  True when it
// read.
bool look_at_followed_files(int64_t now);

enum FollowNews { FOLLOW_NOTHING, FOLLOW_TAKEN, FOLLOW_REFUSED };

// Before a frame's steps: takes what was read since the last frame.  A
// level read whole replaces *level (the old one freed, its textures too),
// the viewer staying where it stands when the same-numbered sector has
// room around it, else at the new start, the map as it was; its palette
// is put in force (set_texture_palette) for the caller to show and shade
// by.  A refusal is said once on stderr and shown on the overlay until a
// good file is read; a level read again, for two seconds.
FollowNews take_followed_level(Level *level, int64_t now);

// Reads each level file and its textures as the program would, a shipped
// level named bare too (level_to_read), and prints "FILE: ok (N sectors,
// M walls)" or the refusal for each on stdout; a name found nowhere is
// said on stderr, as the program says it.  Returns 0 when every one is
// good, else 1.
int check_levels(char *const *names, int count);

// -------------------------------------------------------------------------
// options.cpp: the command line.
// -------------------------------------------------------------------------

// The display the command line asks for: the mode, and the view's size.
enum DisplayMode { AUTOMATIC_MODE, WINDOW_MODE, FULL_SCREEN_MODE };
extern DisplayMode display_mode;
extern int display_w;
extern int display_h;
extern bool desktop_size;  // --size desktop: the size is the desktop's
extern bool display_asked;  // a display option was given
extern int threads_wanted;  // --threads: 0 when not given
extern bool follow_wanted;  // false with --no-follow

// The sizes offered, each side on its own: those the settings take.
constexpr int MIN_DISPLAY_W = SETTINGS_MIN_W;
constexpr int MIN_DISPLAY_H = SETTINGS_MIN_H;
constexpr int MAX_DISPLAY_W = SETTINGS_MAX_W;
constexpr int MAX_DISPLAY_H = SETTINGS_MAX_H;

bool size_offered(long width, long height);

// Reads the command line: the display options, --config or --no-config,
// the walk options and at most one level file, or --help or --version;
// "--" ends the options, so that a level file may begin with a dash.  The level file goes to *level_file, left as it is when none is
// named.  Returns the exit status when the program must end at once,
// otherwise -1.
int read_arguments(int argc, char **argv, const char **level_file);

// Reads the settings in force from the configuration file (controls.h):
// the one --config names, else the user's, written with the defaults when
// there is none (a failure to write it is a warning); none with
// --no-config.  The file's display and size hold where the command line
// gives none.  False, with one line said, when the file is refused or the
// one named is missing.
bool read_settings();

// -------------------------------------------------------------------------
// display.cpp: the display, the pages, and a frame shown.
// -------------------------------------------------------------------------

// The library's own account of a failure, or `otherwise` when it gives none.
const char *library_reason(const char *otherwise);

// The library could not start: one line saying why.  The library names
// no reason when it cannot open the display or runs out of memory; it
// leaves `error` (its errno) set.
void fail_to_initialise(int error);

// Opens the display the command line asks for: with no mode named, the
// whole screen where the library can, else a window.  On a 32-bit
// desktop it opens at 32 bits, elsewhere (or when that fails) at 8 bits;
// frames are drawn at 8 bits either way.  False, with one line said that
// names the size, when the display cannot give it.
bool open_display();

// The video pages frames are shown on, made once the display is open: two
// to flip between, or, where the display has room for one only, one shown
// at once and blitted onto (page_flipping says which).  False, with one
// line said, when it has none.
bool make_pages();
// Releases the pages; nothing happens when none were made.
void free_pages();

// Puts the palette of the textures in force (palette_in_force): on the
// display, as the pixels frames are shown in on a 32-bit display, and for
// the map's colours (pick_map_colours).
void use_texture_palette();

// ximage.cpp: on a local X server with shared memory and a 32-bit
// TrueColor window of width x height, opens a connection of the program's
// own and two images shared with the server; false, with nothing left
// open, where any of it cannot be had.
bool open_shared_images(int width, int height);
void close_shared_images();
// Writes the 8-bit frame through `pixels` into the image the server is
// done with (waiting for it when it is not), and sends it to the window.
void show_through_shared_image(const BITMAP *frame, const PixelTable *pixels);
// Whether the display opened is an X server on this machine.
bool display_server_here();

// Shows the frame drawn in view_buffer, not before the pace's deadline
// for it, and tells the pace it was shown.  On a 32-bit X11 display each
// row goes through the palette's pixels straight into the display's image.
void present(Pace *pace);

// -------------------------------------------------------------------------
// pointer.cpp: the mouse in the program, and the window's focus.
// -------------------------------------------------------------------------

// Installs the mouse once the display is open, its buttons noted by
// input.cpp, the pointer hidden over the view; from now on losing the
// focus releases every key and button (release_all_input).  False, with a
// warning said, when there is no mouse: the keys still move the viewer.
bool install_pointer();
// Once a frame, before the keys are taken: reads the events the display
// has sent that the library has not yet read.
void read_pending_events();
// Once a frame: holds the pointer in the window while it has the focus,
// and always in full screen; lets it go when the focus goes.
void follow_focus();
// Before the first frame: throws away the motion so far.
void start_mouse_motion();
// The mouse's motion since the last call, in counts, x to the right and y
// toward the user; none while the pointer is not held.
void take_mouse_motion(int *dx, int *dy);

// -------------------------------------------------------------------------
// places.cpp: the program's folder, and the folder installed with it.
// -------------------------------------------------------------------------

// Finds, once at start, the folder the program itself was started from
// (argv0 where the system cannot say) and that of the files installed
// with it.
void note_program_folder(const char *argv0);

// The program's folder, made absolute; empty when it cannot be told.
const char *program_folder();

// The folder of the files installed with the program, made absolute:
// ../share/portalwalk from the program's folder in an installed tree,
// holding the textures and the folders levels/ and walks/.  Empty when
// there is no such folder, as in the build's own folder.
const char *data_folder();

// The path a level named on the command line is read from: the name as
// given, unless it has no folder and nothing of that name is in the
// working directory, when it is that of the shipped level of the name
// (data_folder's levels/).  Null, with one line said, when there is none
// either.
const char *level_to_read(const char *name);

// -------------------------------------------------------------------------
// textures.cpp: the level's textures, and their palette.
// -------------------------------------------------------------------------

// Where a level's textures are read from: texture i from path[i].
constexpr int TEXTURE_PATH_MAX = PATH_MAX + LEVEL_MAX_NAME + 2;
constexpr int TEXTURE_FOLDERS = 4;
struct TexturePaths {
    char path[LEVEL_MAX_TEXTURES][TEXTURE_PATH_MAX];
};

// Finds the files of a level's textures: beside the level file when there
// is one (null for the built-in level), in the working directory, beside
// the program, then among the files installed with it (places.cpp).
// False, with one line in `error`, when any is missing: every name missing
// and every folder looked in.
bool find_texture_files(const Level *level, const char *level_file, TexturePaths *paths, char *error, size_t size);

// Every path find_texture_files tries for a texture of the given name, in
// its order, into `paths`: how many, at most TEXTURE_FOLDERS.
int texture_places(const char *level_file, const char *name, char (*paths)[TEXTURE_PATH_MAX]);

// The same for the level to be walked, kept for load_level_textures; false,
// with the line said, when any is missing.
bool find_level_textures(const Level *level, const char *level_file);
// Where find_level_textures found them.
const TexturePaths *level_texture_paths();

// Reads the texture file at `path`; false, with one line in `error`, when
// it is refused.
bool read_texture(const char *path, PcxImage *image, char *error, size_t size);

// The bitmap of the top-left 64 x 64 of a texture, the part that is drawn;
// null when out of memory.
BITMAP *texture_bitmap(const PcxImage *image);

// Loads the level's textures into their slots, in the level's order, from
// where find_level_textures found them; the palette in force is that of
// the texture the level names for it.  The built-in level loads "weirdo.pcx",
// "brick.pcx", then "brickd.pcx", whose palette the three share.
bool load_level_textures(const Level *level);

// Makes a texture file's palette (8-bit entries) the one in force.
void set_texture_palette(const unsigned char *file_palette);

// The palette in force, the library's 6-bit entries.
const RGB *palette_in_force();

// Releases the textures loaded; nothing happens to a slot left empty.
void free_textures();

// -------------------------------------------------------------------------
// demo_mode.cpp: the program's walks and pictures: --record, --play,
// --timedemo and --shot, and F12.  main.cpp reads the options through
// read_demo_option, gets the walk ready before the display opens, and
// runs each frame through here.
// -------------------------------------------------------------------------

// One of the walk options at argv[*i], with its value; *i moves past what
// was read.  Returns 1 when it read one, 0 when argv[*i] is none of them,
// 2 for a bad one (one line said).
int read_demo_option(int argc, char **argv, int *i);

// Once every argument is read: false, with one line said, when the walk
// options do not go together (status 2).
bool demo_options_agree();

// Before the display opens: creates the walk file to record to, or reads
// and checks the walk to play and that it is of the level read, and opens
// the shot's file.  False, with one line said, when any of it fails.
bool prepare_demo(const Level *level);

// Start-up failed after prepare_demo: closes what it opened, and removes
// a walk or shot file it made and nothing was written to; a file written
// over is left as it was.
void abandon_demo();

// For a program ended at once (a signal before the display opens, a lost
// display): removes the shot and the walk still being written beside the
// files they are to replace.  It only unlinks, so a signal handler may
// call it.
void remove_unfinished_files();

// Whether a walk is recorded, played or timed: a walk names one level.
bool demo_walks();

// Whether frames are shown as fast as they can be drawn: --timedemo.
bool demo_unpaced();

// Runs the frame that begins at `now` (monotonic nanoseconds) into
// `target` through run_frame: moved by the command of the keys held and
// the mouse's motion (dx, dy) as mouse_feel says, which is recorded when
// recording, and with the keys that went down; or, when playing a walk, by
// the walk's own commands, whatever is held, with none gone down.  False,
// with no frame run, when the walk played is over.
bool demo_run_frame(BITMAP *target, const char *held, const char *went_down, int dx, int dy, int64_t now,
                    int refresh_rate);

// The frame has been shown at `now`: timed for --timedemo; screenshot
// (F12), when it went down (`went_down`), saves `view` with the palette in force, except
// when a walk plays.
void demo_frame_shown(const char *went_down, BITMAP *view, int64_t now);

// After the last frame: prints the timedemo's lines, writes the shot, and
// closes the walk being recorded.  Returns 1 when any of it failed (one
// line said), otherwise 0.
int finish_demo();

// -------------------------------------------------------------------------
// ending.cpp: ending from outside; the program's own main() calls these.
// -------------------------------------------------------------------------

// Opens any of the standard descriptors 0, 1 and 2 that is closed on
// /dev/null; before the library starts.
void open_standard_descriptors();
// SIGINT, SIGTERM, SIGHUP and SIGQUIT end the program at once, status 0;
// before the level is read.  SIGXFSZ is ignored from then on: a write past
// the file-size limit fails as any other.
void catch_signals_before_display();
// Holds those signals back; just before the library starts.
void hold_signals();
// From now on they set close_requested as on_close() does, and those held
// back come through; after the library has installed its own handlers.
void catch_signals();
// A lost display ends the program with one line on stderr and status 1.
// A protocol error ends the frame loop as a close request does.
void catch_lost_display();
// After the frame loop: 0 when the display reported no protocol error, or
// when the first it reported was that a window of the program is gone (a
// window closed is a request to close); otherwise one line on stderr
// naming that first error, and 1.
int display_error_status();
// Marks the library's shared memory for removal once the display is set;
// a display lost before then, or while the program's own images are made,
// marks what there is as the program ends.
void release_shared_memory_at_exit();

#endif
