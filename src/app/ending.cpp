// ending.cpp: the ways the program can be ended from outside (a signal, a
// lost display, a window destroyed, a request the display refused) and
// what start-up does so that each of them ends it cleanly: standard
// descriptors that are open, and no shared memory left behind.

#include "app.h"

#include <X11/Xlib.h>

#include <cstdint>
#include <cstdio>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/shm.h>
#include <unistd.h>

// A descriptor opened now takes the lowest free number, so /dev/null is
// opened until one comes back above 2: any of 0, 1 and 2 that was closed
// is then open on it, and no message can land in the X connection that
// would otherwise take the free number.
void open_standard_descriptors()
{
    int fd;
    do {
        fd = open("/dev/null", O_RDWR);
    } while (fd >= 0 && fd <= 2);
    if (fd > 2) {
        close(fd);
    }
}

static_assert(std::atomic<bool>::is_always_lock_free, "the close flag is set from a signal handler");

static const int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

static void on_signal(int)
{
    on_close();
}

// Before the library starts, the program has made nothing that outlives
// it: no window, no shared memory, no file written but the first two
// lines of a walk to record, a walk of no frames.  Reading a large level
// takes a while, and a signal then ends the program at once, as a quit
// does.
static void on_signal_before_display(int)
{
    remove_unfinished_files();
    _exit(0);
}

static void set_signal_handlers(void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : ENDING_SIGNALS) {
        sigaction(s, &action, nullptr);
    }
}

static void mask_signals(int how)
{
    sigset_t set;
    sigemptyset(&set);
    for (int s : ENDING_SIGNALS) {
        sigaddset(&set, s);
    }
    pthread_sigmask(how, &set, nullptr);
}

// A file grown past the size limit (ulimit -f) is a write that fails with
// EFBIG, reported as any other, not a death by SIGXFSZ without a word.
void catch_signals_before_display()
{
    set_signal_handlers(on_signal_before_display);
    signal(SIGXFSZ, SIG_IGN);
}

// The library puts in handlers of its own as it starts; a signal that came
// meanwhile would meet them.  Held back, it waits for catch_signals().
// Threads the library starts meanwhile keep them held back, so that these
// signals reach the main thread alone.
void hold_signals()
{
    mask_signals(SIG_BLOCK);
}

// The library has installed handlers of its own that shut it down from
// inside the handler and abort; these replace them.  A write into a lost
// X connection must end the program through on_lost_display(), not
// silently through SIGPIPE.
void catch_signals()
{
    set_signal_handlers(on_signal);
    signal(SIGPIPE, SIG_IGN);
    mask_signals(SIG_UNBLOCK);
}

static std::atomic<bool> display_lost{false};

// Xlib calls this from whichever thread found the connection gone, and
// ends the program if it returns.  The library's own shutdown would wait
// for a lock that the other thread may hold inside an X call, so the
// program ends here, at once.  The connection may be lost while start-up
// makes shared memory, before it is marked for removal: it is marked
// here, and the files not yet written whole are removed.
static int on_lost_display(Display *)
{
    if (!display_lost.exchange(true)) {
        static const char line[] = "portalwalk: lost the connection to the display\n";
        if (write(STDERR_FILENO, line, sizeof line - 1) < 0) {
            // Nowhere else to say it.
        }
        release_shared_memory_at_exit();
        remove_unfinished_files();
        _exit(1);
    }
    // The other thread is already ending the program.
    for (;;) {
        pause();
    }
}

// The first protocol error the display reported, packed by pack_error();
// 0 while there has been none.
static std::atomic<uint32_t> first_error{0};

static_assert(std::atomic<uint32_t>::is_always_lock_free, "errors are noted from any thread");

static uint32_t pack_error(const XErrorEvent *e)
{
    return uint32_t{e->error_code} | uint32_t{e->request_code} << 8 | uint32_t{e->minor_code} << 16;
}

// Xlib calls this from whichever thread read the error, holding the
// connection's lock, and Xlib's own handler would end the program from
// here through the library's shutdown, which waits for that lock or for
// the other thread.  So it only notes the error and asks the frame loop
// to end; the shutdown then says what it was.
static int on_protocol_error(Display *, XErrorEvent *e)
{
    uint32_t none = 0;
    first_error.compare_exchange_strong(none, pack_error(e));
    on_close();
    return 0;
}

void catch_lost_display()
{
    XSetIOErrorHandler(on_lost_display);
    XSetErrorHandler(on_protocol_error);
}

// The names of the core protocol's errors, by code.
static const char *const ERROR_NAMES[] = {
    "", "BadRequest", "BadValue", "BadWindow", "BadPixmap", "BadAtom", "BadCursor", "BadFont", "BadMatch",
    "BadDrawable", "BadAccess", "BadAlloc", "BadColor", "BadGC", "BadIDChoice", "BadName", "BadLength",
    "BadImplementation",
};

// The program makes no windows or pixmaps but the library's for the
// display, so BadWindow or BadDrawable says that one of those is gone: a
// window manager or another client destroyed it, and the frames after it
// drew into it.
int display_error_status()
{
    const uint32_t e = first_error.load();
    const unsigned code = e & 0xFF;
    if (e == 0 || code == BadWindow || code == BadDrawable) {
        return 0;
    }
    const unsigned major = (e >> 8) & 0xFF;
    const unsigned minor = (e >> 16) & 0xFF;
    char name[16];
    if (code < sizeof ERROR_NAMES / sizeof ERROR_NAMES[0]) {
        std::snprintf(name, sizeof name, "%s", ERROR_NAMES[code]);
    } else {
        std::snprintf(name, sizeof name, "error %u", code);
    }
    std::fprintf(stderr, "portalwalk: the display refused a request (%s, request %u.%u)\n", name, major, minor);
    return 1;
}

// The library keeps the window's picture in SysV shared memory, attached
// by the X server too, and removes the segment only in its own shutdown.
// Marked for removal now, once both sides are attached, a segment goes
// when the last of them lets go, however the program ends.
void release_shared_memory_at_exit()
{
    shm_info info;
    const int last = shmctl(0, SHM_INFO, reinterpret_cast<shmid_ds *>(&info));
    for (int i = 0; i <= last; i++) {
        shmid_ds ds;
        const int id = shmctl(i, SHM_STAT, &ds);
        if (id >= 0 && ds.shm_cpid == getpid()) {
            shmctl(id, IPC_RMID, nullptr);
        }
    }
}
