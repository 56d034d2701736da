// ximage.cpp: frames sent to the window through two images the program
// shares with a local X server.
//
// The library keeps one image of the screen, and sends it to the window
// whole; the server copies it out, and the next frame can be written into
// it only once that copy is over, so the program's writing and the
// server's copying take turns.  Here the program opens a connection of its
// own to the same server, and writes each frame into one of two images in
// shared memory while the server copies out the other: the frame waits
// only for the copy of the frame before the last.  The server says when a
// copy is over with an event on this connection, which the library never
// reads.  Where any of it cannot be had (a server that is not local, or
// has no shared memory, or another visual), the library's image is used.

#include "app.h"

#include <allegro.h>

#include <cstring>

#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include "xwin.h"

struct SharedImage {
    XImage *image;
    XShmSegmentInfo segment;
    bool attached;
    bool busy;  // sent, and the server has not said it is done with it
};

static Display *connection;
static GC context;
static Window target;
static SharedImage images[2];
static int next_image;
static int completion_event;

// An error on this connection while the images are made (the server
// refusing the shared memory) makes them unusable; the library's own
// connection keeps the handler it had.
static XErrorHandler previous_handler;
static bool refused;

static int note_refusal(Display *display, XErrorEvent *error)
{
    if (display == connection) {
        refused = true;
        return 0;
    }
    return previous_handler != nullptr ? previous_handler(display, error) : 0;
}

// A display on this machine: ":0", "unix:0", not "host:0".
static bool local_display(const char *name)
{
    return name != nullptr && (name[0] == ':' || std::strncmp(name, "unix:", 5) == 0);
}

bool display_server_here()
{
    return _xwin.display != nullptr && local_display(DisplayString(_xwin.display));
}

static bool make_image(SharedImage *s, Visual *visual, int depth, int width, int height)
{
    s->image = XShmCreateImage(connection, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &s->segment,
                               static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (s->image == nullptr || s->image->bits_per_pixel != 32 || s->image->byte_order != LSBFirst) {
        return false;
    }
    const size_t bytes = static_cast<size_t>(s->image->bytes_per_line) * static_cast<size_t>(height);
    s->segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (s->segment.shmid < 0) {
        return false;
    }
    void *memory = shmat(s->segment.shmid, nullptr, 0);
    if (memory == reinterpret_cast<void *>(-1)) {
        shmctl(s->segment.shmid, IPC_RMID, nullptr);
        s->segment.shmid = -1;
        return false;
    }
    s->segment.shmaddr = static_cast<char *>(memory);
    s->image->data = s->segment.shmaddr;
    s->segment.readOnly = False;
    refused = false;
    XShmAttach(connection, &s->segment);
    XSync(connection, False);
    // Gone once both sides have let go, however the program ends.
    shmctl(s->segment.shmid, IPC_RMID, nullptr);
    s->attached = !refused;
    return s->attached;
}

void close_shared_images()
{
    for (SharedImage &s : images) {
        if (s.attached) {
            XShmDetach(connection, &s.segment);
        }
        if (s.image != nullptr) {
            s.image->data = nullptr;
            XDestroyImage(s.image);
        }
        if (s.segment.shmaddr != nullptr) {
            shmdt(s.segment.shmaddr);
        }
        s = SharedImage{};
    }
    if (connection != nullptr) {
        if (context != nullptr) {
            XFreeGC(connection, context);
        }
        XCloseDisplay(connection);
    }
    connection = nullptr;
    context = nullptr;
}

bool open_shared_images(int width, int height)
{
    Display *library = _xwin.display;
    if (library == nullptr || _xwin.window == 0 || !local_display(DisplayString(library))) {
        return false;
    }
    connection = XOpenDisplay(DisplayString(library));
    if (connection == nullptr) {
        return false;
    }
    int major;
    int minor;
    Bool pixmaps;
    XWindowAttributes a;
    if (!XShmQueryVersion(connection, &major, &minor, &pixmaps) ||
        XGetWindowAttributes(connection, _xwin.window, &a) == 0 || a.width != width || a.height != height ||
        a.visual->c_class != TrueColor || a.visual->red_mask != 0xFF0000 || a.visual->green_mask != 0xFF00 ||
        a.visual->blue_mask != 0xFF) {
        close_shared_images();
        return false;
    }
    target = _xwin.window;
    completion_event = XShmGetEventBase(connection) + ShmCompletion;
    previous_handler = XSetErrorHandler(note_refusal);
    const bool made = make_image(&images[0], a.visual, a.depth, width, height) &&
                      make_image(&images[1], a.visual, a.depth, width, height);
    XSetErrorHandler(previous_handler);
    if (!made) {
        close_shared_images();
        return false;
    }
    context = XCreateGC(connection, target, 0, nullptr);
    next_image = 0;
    return true;
}

// Waits for the server to say it is done with the image.  A copy the
// server refused (into a window destroyed meanwhile, with a graphics
// context another client freed) is never done: the refusal reaches
// on_protocol_error(), which asks the program to close, and the wait ends
// there.  XNextEvent() would read the refusal and go on waiting, for ever,
// for an event that is not coming; XPending() reads what has come, errors
// included, and the connection is waited on only when nothing has.
static void wait_until_free(SharedImage *s)
{
    while (s->busy) {
        if (XPending(connection) == 0) {
            if (close_requested) {
                return;
            }
            pollfd p = {ConnectionNumber(connection), POLLIN, 0};
            poll(&p, 1, -1);
            continue;
        }
        XEvent event;
        XNextEvent(connection, &event);
        if (event.type == completion_event) {
            const XShmCompletionEvent *done = reinterpret_cast<const XShmCompletionEvent *>(&event);
            for (SharedImage &i : images) {
                if (i.segment.shmseg == done->shmseg) {
                    i.busy = false;
                }
            }
        }
    }
}

void show_through_shared_image(const BITMAP *frame, const PixelTable *pixels)
{
    SharedImage *s = &images[next_image];
    wait_until_free(s);
    const PixelRows rows = {reinterpret_cast<unsigned char *>(s->image->data), s->image->bytes_per_line,
                            s->image->width, s->image->height};
    convert_rows_in_parts(frame, &rows, pixels);
    XShmPutImage(connection, target, context, s->image, 0, 0, 0, 0, static_cast<unsigned>(s->image->width),
                 static_cast<unsigned>(s->image->height), True);
    XFlush(connection);
    s->busy = true;
    next_image ^= 1;
}
