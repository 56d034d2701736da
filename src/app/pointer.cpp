// pointer.cpp: the mouse in the program: installed with its buttons noted,
// the pointer held by the window while it has the focus (in full screen,
// all the while), the keys released when the focus goes, and each frame's
// motion.
//
// The library tells of the focus through its display-switch callbacks,
// from its input thread.  On X11 it neither holds the pointer in a window
// nor hides it there for good, so the program grabs the pointer itself,
// confined to the library's window, on the library's own connection (the
// library makes Xlib safe for threads), from the frame loop.  Motion from
// before the first frame and from the jump a grab may make the pointer
// take into the window is thrown away, so that only the hand turns.

#include "app.h"

#include <allegro.h>
#include "xwin.h"

#include <poll.h>

static bool installed;
static std::atomic<bool> focused{false};
static bool full_screen;
static bool held;
static bool pointer_was_on;
static Display *x_display;
static Window x_window;
static Cursor blank_cursor = None;

static_assert(std::atomic<bool>::is_always_lock_free, "the focus is noted from the library's input thread");

static void on_switch_in()
{
    focused.store(true);
}

static void on_switch_out()
{
    focused.store(false);
    release_all_input();
}

// The library's window when it is the display's, of the screen's size.
static void find_window()
{
    x_display = nullptr;
    x_window = 0;
    Display *d = _xwin.display;
    if (d == nullptr || _xwin.window == 0) {
        return;
    }
    XWindowAttributes a;
    if (XGetWindowAttributes(d, _xwin.window, &a) != 0 && a.width == SCREEN_W && a.height == SCREEN_H) {
        x_display = d;
        x_window = _xwin.window;
    }
    if (x_display == nullptr) {
        return;
    }
    // A cursor of one clear pixel, shown over the view and while held.
    const Pixmap clear = XCreatePixmap(x_display, x_window, 1, 1, 1);
    if (clear != None) {
        XColor black = {};
        blank_cursor = XCreatePixmapCursor(x_display, clear, clear, &black, &black, 0, 0);
        XFreePixmap(x_display, clear);
        XDefineCursor(x_display, x_window, blank_cursor);
    }
}

bool install_pointer()
{
    if (install_mouse() < 0) {
        warn("no mouse: the keys alone move the viewer");
        return false;
    }
    installed = true;
    latch_button_presses();
    show_mouse(nullptr);
    full_screen = is_windowed_mode() == 0;
    // Where the library cannot tell of the focus, the keys' releases still
    // come in as they always did.
    set_display_switch_callback(SWITCH_IN, on_switch_in);
    set_display_switch_callback(SWITCH_OUT, on_switch_out);
    find_window();
    return true;
}

// Throws away the motion so far, once the library has read every event the
// display has sent.
static void drop_motion()
{
    if (!installed) {
        return;
    }
    if (x_display != nullptr) {
        XSync(x_display, False);
        _xwin_handle_input();
    }
    int dx;
    int dy;
    get_mouse_mickeys(&dx, &dy);
}

// The library's input thread reads the display's events only every ten
// milliseconds or so: a tap of 5 ms could reach the program as a key held
// for ten, and a record taken between its seventh and tenth millisecond
// would count it a second time.  Read before each record, the keys are
// down as the record is taken only if they are still down on the display.
// The library's reading asks the server for a reply when it finds nothing
// waiting, which brings every event the server has made; a server busy
// copying out a large frame answers only when that copy is done (a third
// of a millisecond a frame at 3840 x 2160).  That wait is only needed while
// a key or button is down, for its release: with none down, the events
// are read only when the connection has some, and a press that comes
// later counts in the next frame.
void read_pending_events()
{
    if (_xwin.display == nullptr) {
        return;
    }
    pollfd waiting = {ConnectionNumber(_xwin.display), POLLIN, 0};
    if (any_input_down() || poll(&waiting, 1, 0) > 0) {
        _xwin_handle_input();
    }
}

// The grab confines the pointer to the window, and one that came in at an
// edge could not move past it: it starts from the middle.  The library
// brings it back there from time to time as it moves.
static bool grab()
{
    if (x_display == nullptr) {
        return true;
    }
    const unsigned int events = PointerMotionMask | ButtonPressMask | ButtonReleaseMask;
    if (XGrabPointer(x_display, x_window, True, events, GrabModeAsync, GrabModeAsync, x_window, blank_cursor,
                     CurrentTime) != GrabSuccess) {
        return false;
    }
    XWarpPointer(x_display, None, x_window, 0, 0, 0, 0, SCREEN_W / 2, SCREEN_H / 2);
    return true;
}

static void ungrab()
{
    if (x_display != nullptr) {
        XUngrabPointer(x_display, CurrentTime);
        XFlush(x_display);
    }
}

// Where the focus follows the pointer (X's PointerRoot, with no window
// manager), the keys go to whichever window the pointer is over, and no
// focus event says so: the pointer that leaves the window, not held,
// takes the keys with it.
static void follow_pointer_out()
{
    const bool on = mouse_on_screen() != 0;
    if (pointer_was_on && !on && !held) {
        release_all_input();
    }
    pointer_was_on = on;
}

void follow_focus()
{
    if (installed) {
        follow_pointer_out();
    }
    const bool wanted = installed && (full_screen || focused.load());
    if (wanted && !held) {
        held = grab();
        if (held) {
            drop_motion();
        }
    } else if (!wanted && held) {
        ungrab();
        held = false;
    }
}

void start_mouse_motion()
{
    drop_motion();
}

void take_mouse_motion(int *dx, int *dy)
{
    *dx = 0;
    *dy = 0;
    // The library's motion waits on its lock, which its input thread may
    // hold through a reply from a busy server; motion not held is never
    // used, and holding starts by dropping what came before.
    if (installed && held) {
        get_mouse_mickeys(dx, dy);
    }
}
