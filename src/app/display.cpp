// display.cpp: the display: opening it as the command line asks, the
// video pages frames are shown on, and showing each frame at its deadline;
// and what the library says when any of it fails.
//
// Frames are drawn at 8 bits.  On a 32-bit desktop the display opens at
// 32 bits, and on X11 a frame is written through the palette's pixels
// straight into an image the window is sent from: one of two shared with
// a local X server (ximage.cpp), else the library's image of the screen;
// the library would otherwise copy the 8-bit frame into a screen of its
// own and convert it from there.

#include "app.h"

#include <allegro.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "xwin.h"

static BITMAP *pages[2];
static int page_index;

// The palette in force as the display's pixels, and whether frames are
// written through it straight into the screen's image (make_pages
// chooses).
static PixelTable palette_pixels;
static bool straight_to_image;
// Whether frames go through images shared with the X server (ximage.cpp)
// in place of the library's.
static bool shared_images;

const char *library_reason(const char *otherwise)
{
    return allegro_error[0] != '\0' ? allegro_error : otherwise;
}

void fail_to_initialise(int error)
{
    const char *display = std::getenv("DISPLAY");
    if (error == ENOMEM) {
        fail("cannot initialise the graphics library: out of memory");
    } else if (allegro_error[0] != '\0') {
        fail("cannot initialise the graphics library: %s", allegro_error);
    } else if (display != nullptr && display[0] != '\0') {
        fail("cannot open display \"%s\"", display);
    } else {
        fail("cannot initialise the graphics library: no display found (DISPLAY is not set)");
    }
}

// The display the command line asks for, at `depth` bits.
static bool open_mode_at(int depth)
{
    set_color_depth(depth);
    if (display_mode == WINDOW_MODE) {
        return set_gfx_mode(GFX_AUTODETECT_WINDOWED, display_w, display_h, 0, 0) == 0;
    }
    if (display_mode == FULL_SCREEN_MODE) {
        return set_gfx_mode(GFX_AUTODETECT_FULLSCREEN, display_w, display_h, 0, 0) == 0;
    }
    return set_gfx_mode(GFX_AUTODETECT, display_w, display_h, 0, 0) == 0 ||
           set_gfx_mode(GFX_AUTODETECT_WINDOWED, display_w, display_h, 0, 0) == 0;
}

bool open_display()
{
    if (desktop_size) {
        if (get_desktop_resolution(&display_w, &display_h) != 0) {
            fail("cannot tell the desktop's size for --size desktop");
            return false;
        }
        if (!size_offered(display_w, display_h)) {
            fail("the desktop's size %d x %d is out of range: each side from %dx%d to %dx%d", display_w,
                 display_h, MIN_DISPLAY_W, MIN_DISPLAY_H, MAX_DISPLAY_W, MAX_DISPLAY_H);
            return false;
        }
    }
    // A view larger than the screen would be cut.  Without a display
    // option the display opens as it always has.
    int screen_w;
    int screen_h;
    if (display_asked && get_desktop_resolution(&screen_w, &screen_h) == 0 &&
        (display_w > screen_w || display_h > screen_h)) {
        fail("cannot show %d x %d: the screen is %d x %d", display_w, display_h, screen_w, screen_h);
        return false;
    }
    // On a 32-bit desktop the display opens at 32 bits, so that frames go
    // through the palette's pixels straight into the display's image.
    const bool deep = desktop_color_depth() == 32;
    const bool opened = (deep && open_mode_at(32)) || open_mode_at(8);
    if (!opened) {
        const char *what = display_mode == WINDOW_MODE        ? "an 8-bit window"
                           : display_mode == FULL_SCREEN_MODE ? "an 8-bit full-screen display"
                                                              : "an 8-bit display";
        fail("cannot open %s of %d x %d: %s", what, display_w, display_h,
             library_reason("no display mode available"));
    }
    return opened;
}

bool make_pages()
{
    pages[0] = create_video_bitmap(SCREEN_W, SCREEN_H);
    if (pages[0] == nullptr) {
        fail("cannot create a video page of %d x %d", SCREEN_W, SCREEN_H);
        return false;
    }
    pages[1] = create_video_bitmap(SCREEN_W, SCREEN_H);
    if (pages[1] == nullptr) {
        show_video_bitmap(pages[0]);
        page_flipping = false;
    } else {
        page_flipping = true;
    }
    page_index = 0;
    // The X11 drivers' screen is plain memory, one image the driver sends
    // to the window; the one page is the whole of it.
    straight_to_image = !page_flipping && system_driver->id == SYSTEM_XWINDOWS &&
                        (gfx_driver->id == GFX_XWINDOWS || gfx_driver->id == GFX_XWINDOWS_FULLSCREEN) &&
                        bitmap_color_depth(screen) == 32 && is_linear_bitmap(screen) &&
                        screen->w >= SCREEN_W && screen->h >= SCREEN_H;
    shared_images = straight_to_image && open_shared_images(SCREEN_W, SCREEN_H);
    return true;
}

void use_texture_palette()
{
    const RGB *palette = palette_in_force();
    set_palette(palette);
    make_pixel_table(palette, &palette_pixels);
    pick_map_colours(palette);
}

void free_pages()
{
    if (shared_images) {
        close_shared_images();
        shared_images = false;
    }
    destroy_and_clear(&pages[0]);
    destroy_and_clear(&pages[1]);
}

// The library's retrace wait does not wait on every platform (on X11 it
// only flushes the connection), so the frame also sleeps until its
// deadline; when a wait of the library has already held it past that,
// there is nothing left to sleep.  A signal cuts the sleep short so that
// the loop can end.
static void wait_for_deadline(const Pace *pace)
{
    const int64_t deadline = frame_deadline(pace);
    timespec until;
    until.tv_sec = static_cast<time_t>(deadline / 1000000000);
    until.tv_nsec = static_cast<long>(deadline % 1000000000);
    while (!close_requested && !demo_unpaced() && monotonic_now() < deadline) {
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
    }
}

void present(Pace *pace)
{
    if (page_flipping) {
        blit(view_buffer.view, pages[page_index], 0, 0, 0, 0, SCREEN_W, SCREEN_H);
        wait_for_deadline(pace);
        show_video_bitmap(pages[page_index]);
        page_index ^= 1;
    } else if (shared_images) {
        wait_for_deadline(pace);
        show_through_shared_image(view_buffer.view, &palette_pixels);
    } else {
        vsync();
        wait_for_deadline(pace);
        if (straight_to_image) {
            const PixelRows rows = rows_of(screen);
            convert_rows_in_parts(view_buffer.view, &rows, &palette_pixels);
            _xwin_update_screen(0, 0, SCREEN_W, SCREEN_H);
        } else {
            blit(view_buffer.view, pages[page_index], 0, 0, 0, 0, SCREEN_W, SCREEN_H);
        }
    }
    frame_shown(pace, monotonic_now());
}
