// xwin.h: what the program reads of the library's X11 driver, which its
// installed headers do not declare for programs: the first fields of its
// record of the X connection, and the calls that read its events and send
// its image of the screen.  Only the X11 parts of the shell include it.

#ifndef PORTALWALK_XWIN_H
#define PORTALWALK_XWIN_H

#include <X11/Xlib.h>

extern "C" {
// The first fields of the library's record of its X connection: the
// display and the window it draws in.  The window is checked against the
// screen's size before it is used.
struct LibraryXwinHead {
    Display *display;
    volatile int lock_count;
    Window window;
};
extern LibraryXwinHead _xwin;
// Reads the events the library has not yet read, under its lock.
void _xwin_handle_input(void);
// Sends the part of the library's image of the screen to the window.
void _xwin_update_screen(int x, int y, int w, int h);
}

#endif
