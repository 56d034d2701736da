// The real program in a virtual X server, told from outside: how little it
// works while it stands still, and how it ends on a signal, on a lost
// display (while frames are drawn, and while start-up makes shared memory,
// through a display of the test's own that relays to the server), on a
// destroyed window, on a request the display refuses, with
// standard error closed and with a display it cannot open.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "xsession.h"

namespace {

// The CPU time the process has used, user and system, in clock ticks.
long cpu_ticks(pid_t pid)
{
    const std::string text = read_file("/proc/" + std::to_string(pid) + "/stat");
    // The fields after the name in parentheses; utime and stime are the
    // 14th and 15th of the line, the 12th and 13th after it.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string f;
    long ticks = 0;
    for (int i = 1; i <= 13 && fields >> f; i++) {
        if (i >= 12) {
            ticks += std::atol(f.c_str());
        }
    }
    return ticks;
}

// A SysV shared-memory segment, as /proc/sysvipc/shm lists it.
struct Segment {
    int id;
    bool marked;  // for removal, when the last process attached lets go
};

// The segments made by `pid` that are still there.
std::vector<Segment> segments_of(pid_t pid)
{
    std::ifstream table("/proc/sysvipc/shm");
    std::string line;
    std::getline(table, line);  // the heading
    std::vector<Segment> found;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        long key;
        int id;
        std::string perms;
        unsigned long size;
        long cpid;
        if (fields >> key >> id >> perms >> size >> cpid && cpid == pid) {
            found.push_back({id, (std::stoul(perms, nullptr, 8) & SHM_DEST) != 0});
        }
    }
    return found;
}

bool has_segment(pid_t pid)
{
    return !segments_of(pid).empty();
}

// The X server lets go of a segment when it has seen the program go, a
// moment after the program ended.
bool segment_gone_within(pid_t pid, double seconds)
{
    for (int waited = 0; waited < seconds * 1000; waited += 50) {
        if (!has_segment(pid)) {
            return true;
        }
        usleep(50000);
    }
    return !has_segment(pid);
}

// Standing still for 3 s, a paced program sleeps between frames; the
// unpaced loop drew as fast as the X server took frames, three quarters
// of a core and more.  A loose bound, far from both.
TEST(Exits, IdleProgramUsesASmallShareOfACore)
{
    XSession x;
    ASSERT_TRUE(x.ok()) << "no Xvfb";
    ASSERT_TRUE(x.start(make_run_folder("run")));
    ASSERT_NE(x.window(), 0u) << x.error_output();
    const long before = cpu_ticks(x.pid());
    sleep(3);
    const long used = cpu_ticks(x.pid()) - before;
    const double share = static_cast<double>(used) / (3.0 * static_cast<double>(sysconf(_SC_CLK_TCK)));
    EXPECT_LT(share, 0.35) << "share of one core while idle";
    ASSERT_TRUE(x.key("Escape"));
    EXPECT_EQ(x.wait(5.0), 0) << x.error_output();
}

// Each signal ends the program as Escape does: through its shutdown, with
// status 0, nothing said and no shared memory left behind.
TEST(Exits, SignalsEndTheProgramThroughItsShutdown)
{
    XSession x;
    ASSERT_TRUE(x.ok()) << "no Xvfb";
    const std::string folder = make_run_folder("run");
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(sig));
        ASSERT_TRUE(x.start(folder));
        ASSERT_NE(x.window(), 0u) << x.error_output();
        const pid_t pid = x.pid();
        ASSERT_TRUE(x.signal(sig));
        EXPECT_EQ(x.wait(10.0), 0) << x.error_output();
        EXPECT_EQ(x.error_output(), "");
        EXPECT_TRUE(segment_gone_within(pid, 10.0)) << "a shared-memory segment left behind";
    }
}

// The X server dies while frames are drawn.  The library's own way out
// could hang in about one run of three, so the kill is repeated, at a
// different moment of the frame each time.
TEST(Exits, ALostDisplayEndsTheProgramWithOneLine)
{
    const std::string folder = make_run_folder("run");
    for (int run = 0; run < 10; run++) {
        SCOPED_TRACE("run " + std::to_string(run));
        XSession x;
        ASSERT_TRUE(x.ok()) << "no Xvfb";
        ASSERT_TRUE(x.start(folder));
        ASSERT_NE(x.window(), 0u) << x.error_output();
        usleep(static_cast<useconds_t>(run) * 1700);
        const pid_t pid = x.pid();
        x.kill_server();
        ASSERT_EQ(x.wait(10.0), 1) << x.error_output();
        EXPECT_EQ(x.error_output(), "portalwalk: lost the connection to the display\n");
        EXPECT_FALSE(has_segment(pid)) << "a shared-memory segment left behind";
    }
}

// A display of the test's own in front of the session's X server: each
// connection made to it is joined to one of its own to the server, and
// bytes go through both ways as they come.  The first time the server has
// something for the program while the program holds `cut_at` segments or
// more, one of them not yet marked for removal, every connection is cut
// at once and that answer never reaches it.  Between making a segment and
// marking it the program waits on the server (to attach it, at least), so
// it loses the display there, with the segment unmarked, every time.
struct Relay {
    Relay(const std::string &server_display, size_t segments);
    ~Relay();
    Relay(const Relay &) = delete;
    Relay &operator=(const Relay &) = delete;

    bool ok() const { return listener >= 0; }
    std::string display() const { return ":" + std::to_string(number); }

    std::string server;  // the X server's socket
    size_t cut_at;
    int number = -1;
    int listener = -1;
    std::string lock_file;
    std::string socket_file;
    std::atomic<bool> stopping{false};
    std::atomic<pid_t> program{0};    // by its connection's credentials
    std::atomic<size_t> cut_with{0};  // the program's segments at the cut
    std::mutex lock;                  // over sockets, pumps and cut
    std::vector<int> sockets;
    std::vector<std::thread> pumps;
    bool cut = false;
    std::thread acceptor;
};

// A write into a socket whose other end is gone fails, rather than ending
// the test by SIGPIPE.
bool send_all(int fd, const char *data, size_t n)
{
    while (n > 0) {
        const ssize_t w = send(fd, data, n, MSG_NOSIGNAL);
        if (w <= 0) {
            return false;
        }
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

void cut_all(Relay *r)
{
    std::lock_guard<std::mutex> held(r->lock);
    r->cut = true;
    for (int fd : r->sockets) {
        shutdown(fd, SHUT_RDWR);
    }
}

// Bytes from one side to the other until either side ends; toward the
// program (`program` not 0) each chunk waits on the look at its segments.
void pump(Relay *r, int from, int to, pid_t program)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(from, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        if (program != 0) {
            const std::vector<Segment> held = segments_of(program);
            bool unmarked = false;
            for (const Segment &s : held) {
                unmarked = unmarked || !s.marked;
            }
            if (held.size() >= r->cut_at && unmarked) {
                r->cut_with = held.size();
                cut_all(r);
                break;
            }
        }
        if (!send_all(to, buffer, static_cast<size_t>(n))) {
            break;
        }
    }
    shutdown(from, SHUT_RDWR);
    shutdown(to, SHUT_RDWR);
}

// Joins each connection to the display to one to the server.
void accept_connections(Relay *r)
{
    sockaddr_un server = {};
    server.sun_family = AF_UNIX;
    std::strncpy(server.sun_path, r->server.c_str(), sizeof server.sun_path - 1);
    while (!r->stopping) {
        pollfd p = {r->listener, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) {
            continue;
        }
        const int program_side = accept4(r->listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (program_side < 0) {
            continue;
        }
        const int server_side = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ucred peer = {};
        socklen_t size = sizeof peer;
        if (server_side < 0 ||
            connect(server_side, reinterpret_cast<const sockaddr *>(&server), sizeof server) != 0 ||
            getsockopt(program_side, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
            close(program_side);
            if (server_side >= 0) {
                close(server_side);
            }
            continue;
        }
        r->program = peer.pid;
        std::lock_guard<std::mutex> held(r->lock);
        r->sockets.push_back(program_side);
        r->sockets.push_back(server_side);
        if (r->cut) {
            shutdown(program_side, SHUT_RDWR);
            shutdown(server_side, SHUT_RDWR);
            continue;
        }
        r->pumps.emplace_back(pump, r, program_side, server_side, 0);
        r->pumps.emplace_back(pump, r, server_side, program_side, peer.pid);
    }
}

// The display's lock file made, or made again when the process whose
// number it holds has gone (a test killed), its socket with it.
int take_lock(const std::string &lock_path, const std::string &socket_path)
{
    const int fd = open(lock_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
    if (fd >= 0 || errno != EEXIST) {
        return fd;
    }
    const long holder = std::atol(read_file(lock_path).c_str());
    if (holder <= 0 || kill(static_cast<pid_t>(holder), 0) == 0 || errno != ESRCH) {
        return -1;
    }
    unlink(socket_path.c_str());
    unlink(lock_path.c_str());
    return open(lock_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
}

// Takes the first free display number from 300 on, as an X server does:
// its lock file made first, holding this process's number, so that no
// server started meanwhile takes the number too.
Relay::Relay(const std::string &server_display, size_t segments)
    : server("/tmp/.X11-unix/X" + server_display.substr(1)), cut_at(segments)
{
    for (int n = 300; n < 400 && listener < 0; n++) {
        const std::string lock_path = "/tmp/.X" + std::to_string(n) + "-lock";
        const std::string socket_path = "/tmp/.X11-unix/X" + std::to_string(n);
        const int fd = take_lock(lock_path, socket_path);
        if (fd < 0) {
            continue;
        }
        const bool written = dprintf(fd, "%10d\n", static_cast<int>(getpid())) == 11;
        close(fd);
        struct stat st;
        if (!written || stat(socket_path.c_str(), &st) == 0) {
            unlink(lock_path.c_str());
            continue;
        }
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
        const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (s < 0 || bind(s, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
            listen(s, 8) != 0) {
            if (s >= 0) {
                close(s);
            }
            unlink(lock_path.c_str());
            continue;
        }
        listener = s;
        number = n;
        lock_file = lock_path;
        socket_file = socket_path;
    }
    if (listener >= 0) {
        acceptor = std::thread(accept_connections, this);
    }
}

Relay::~Relay()
{
    if (listener < 0) {
        return;
    }
    stopping = true;
    acceptor.join();
    cut_all(this);
    for (std::thread &t : pumps) {
        t.join();
    }
    for (int fd : sockets) {
        close(fd);
    }
    close(listener);
    unlink(socket_file.c_str());
    unlink(lock_file.c_str());
}

// Removes what a failed run left, so that it does not outlive the test.
void remove_segments_of(pid_t pid)
{
    for (const Segment &s : segments_of(pid)) {
        shmctl(s.id, IPC_RMID, nullptr);
    }
}

// The display lost while start-up makes shared memory, with a segment made
// and not yet marked for removal: the library's picture of the screen,
// marked once the display is open, and each of the program's own two
// images, marked once the server has attached it.  The segment was left
// behind for good.  Five times each.
TEST(Exits, ADisplayLostWhileSharedMemoryIsMadeLeavesNoSegment)
{
    struct Case {
        const char *segment;
        size_t made;  // the program's segments then, this one included
    };
    const Case cases[] = {
        {"the library's picture", 1},
        {"the program's first image", 2},
        {"the program's second image", 3},
    };
    XSession x;
    ASSERT_TRUE(x.ok()) << "no Xvfb";
    const std::string folder = make_run_folder("run");
    for (const Case &c : cases) {
        for (int run = 0; run < 5; run++) {
            SCOPED_TRACE(std::string(c.segment) + ", run " + std::to_string(run));
            Relay relay(x.display(), c.made);
            ASSERT_TRUE(relay.ok()) << "no free display number";
            x.program_display(relay.display());
            ASSERT_TRUE(x.start(folder));
            const pid_t pid = x.pid();
            EXPECT_EQ(x.wait(10.0), 1) << x.error_output();
            EXPECT_EQ(relay.program.load(), pid);
            EXPECT_EQ(relay.cut_with.load(), c.made) << "not cut while the segment was unmarked";
            EXPECT_EQ(x.error_output(), "portalwalk: lost the connection to the display\n");
            EXPECT_TRUE(segment_gone_within(pid, 2.0)) << "a shared-memory segment left behind";
            remove_segments_of(pid);
        }
    }
}

// A window of the program destroyed is a request to close.  Xlib's own
// handler of the errors that followed printed six lines and ended the
// program with status 1, or left it hanging in about one run of two; then
// a frame sent into the window gone was never done, and the next frame
// waited for it for ever (one run in twenty on a busy machine).  Ten
// times each for the drawing window and the full-screen window around it,
// at a different moment of the frame each time.
TEST(Exits, ADestroyedWindowEndsTheProgramThroughItsShutdown)
{
    XSession x;
    ASSERT_TRUE(x.ok()) << "no Xvfb";
    const std::string folder = make_run_folder("run");
    for (bool outer : {false, true}) {
        for (int run = 0; run < 10; run++) {
            SCOPED_TRACE(std::string(outer ? "full-screen window" : "drawing window") + ", run " +
                         std::to_string(run));
            ASSERT_TRUE(x.start(folder));
            ASSERT_NE(x.window(), 0u) << x.error_output();
            usleep(static_cast<useconds_t>(run) * 1700);
            const pid_t pid = x.pid();
            ASSERT_TRUE(x.destroy_window(outer));
            EXPECT_TRUE(x.ends_within(10.0)) << "it hung";
            EXPECT_EQ(x.wait(0.1), 0) << x.error_output();
            EXPECT_EQ(x.error_output(), "");
            EXPECT_TRUE(segment_gone_within(pid, 10.0)) << "a shared-memory segment left behind";
        }
    }
}

// Frees every graphics context of the client that made `window`, and of
// the few clients after it, as any client of the display may; the number
// freed.
int free_graphics_contexts(const std::string &display, unsigned long window)
{
    xcb_connection_t *c = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c) != 0) {
        xcb_disconnect(c);
        return 0;
    }
    // The program may draw through a connection of its own, opened after
    // the one the window belongs to: the clients after that one too.
    const uint32_t mask = xcb_get_setup(c)->resource_id_mask;
    const uint32_t first = static_cast<uint32_t>(window) & ~mask;
    int freed = 0;
    for (uint32_t client = 0; client < 4; client++) {
        const uint32_t base = first + client * (mask + 1);
        for (uint32_t id = base; id < base + 256; id++) {
            xcb_generic_error_t *e = xcb_request_check(c, xcb_free_gc_checked(c, id));
            if (e == nullptr) {
                freed++;
            }
            std::free(e);
        }
    }
    xcb_disconnect(c);
    return freed;
}

// Any other error the display reports ends the program with one line
// that names it, and status 1: here the graphics contexts the frames are
// drawn with, freed by another client.
TEST(Exits, ARefusedRequestEndsTheProgramWithOneLine)
{
    XSession x;
    ASSERT_TRUE(x.ok()) << "no Xvfb";
    ASSERT_TRUE(x.start(make_run_folder("run")));
    ASSERT_NE(x.window(), 0u) << x.error_output();
    const pid_t pid = x.pid();
    ASSERT_GT(free_graphics_contexts(x.display(), x.window()), 0);
    EXPECT_TRUE(x.ends_within(10.0)) << "it went on";
    EXPECT_EQ(x.wait(0.1), 1);
    const std::string err = x.error_output();
    EXPECT_EQ(err.rfind("portalwalk: the display refused a request (BadGC, request ", 0), 0u) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_TRUE(segment_gone_within(pid, 10.0)) << "a shared-memory segment left behind";
}

// Whether the process has a handler of its own for the signal, by its
// SigCgt mask in /proc, waiting up to `seconds` for one.
bool catches_within(pid_t pid, int sig, double seconds)
{
    for (int i = 0; i < seconds * 100; i++) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("SigCgt:", 0) == 0) {
                const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
                if ((mask >> (sig - 1)) & 1) {
                    return true;
                }
            }
        }
        usleep(10000);
    }
    return false;
}

// A level of 15 MiB takes the program about half a second to read.  A
// signal then ended it with status 128 + the signal; it ends as a quit
// does, whenever in the reading the signal comes.  (Before the program's
// first instruction nothing can catch a signal: the test waits until the
// program has its handlers, which it sets before it reads the level.)
TEST(Exits, ASignalWhileALargeLevelIsReadEndsTheProgramQuietly)
{
    XSession x;
    ASSERT_TRUE(x.ok()) << "no Xvfb";
    const std::string folder = make_run_folder("run");
    const std::string level = folder + "/large.toml";
    {
        std::string comments;
        for (int i = 0; i < 150000; i++) {
            comments += "# " + std::string(97, 'x') + "\n";
        }
        std::ofstream(level) << read_file(std::string(LEVEL_DIR) + "/grid.toml") << comments;
    }
    for (int sig : {SIGTERM, SIGHUP}) {
        for (int ms : {20, 150, 300}) {
            SCOPED_TRACE(std::string(strsignal(sig)) + " after " + std::to_string(ms) + " ms");
            ASSERT_TRUE(x.start(folder, {}, {level}));
            const pid_t pid = x.pid();
            ASSERT_TRUE(catches_within(pid, sig, 5.0));
            usleep(static_cast<useconds_t>(ms) * 1000);
            ASSERT_TRUE(x.signal(sig));
            EXPECT_EQ(x.wait(10.0), 0) << x.error_output();
            EXPECT_EQ(x.error_output(), "");
            EXPECT_TRUE(segment_gone_within(pid, 10.0)) << "a shared-memory segment left behind";
        }
    }
}

// The X connection would take the free descriptor 2 and the message about
// the broken texture would go into it; the program then waited forever
// for an answer.
TEST(Exits, EndsWithStandardErrorClosed)
{
    XSession x;
    ASSERT_TRUE(x.ok()) << "no Xvfb";
    const std::string folder = make_run_folder("run");
    std::ofstream(folder + "/weirdo.pcx", std::ios::trunc) << "not a picture\n";
    const std::string command = "cd " + folder + " && XDG_CONFIG_HOME=" + config_home_of(folder) +
                                " DISPLAY=" + x.display() + " timeout 10 " +
                                PORTALWALK_BIN + " </dev/null >/dev/null 2>&-";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "124: it did not end";
}

// A display that is named but not there is named in the message.
TEST(Exits, NamesADisplayItCannotOpen)
{
    int number = 129;
    struct stat st;
    while (stat(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), &st) == 0 ||
           stat(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), &st) == 0) {
        number++;
    }
    const std::string folder = make_run_folder("run");
    const std::string display = ":" + std::to_string(number);
    const Outcome r = run_program(folder, "DISPLAY=" + display);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "portalwalk: cannot open display \"" + display + "\"\n");
}

}  // namespace
