// xsession.cpp: a virtual X server, the program in it, keys, close
// requests and screenshots.

#include "xsession.h"

#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// Elapsed seconds on the steady clock, which never jumps with wall-clock changes, so the timed
// loops in window(), wait(), ends_within() and shows() always wait their full time.
double seconds_since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

void pause_ms(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Runs the command through the shell and returns everything it wrote on standard output. If popen
// fails, the result is empty, and capture() then rejects it as shorter than a header.
std::string run_output(const std::string &command)
{
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr) {
        return out;
    }
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
        out.append(buf, n);
    }
    pclose(p);
    return out;
}

// Reads four bytes starting at `at` as a big-endian number; the caller must make sure at + 4 is
// within the data. For example, bytes 00 00 01 00 give 256. Casting each byte through uint8_t
// keeps a signed char such as 0xFF from spreading into the high bits.
uint32_t be32(const std::string &data, size_t at)
{
    return (uint32_t{static_cast<uint8_t>(data[at])} << 24) |
           (uint32_t{static_cast<uint8_t>(data[at + 1])} << 16) |
           (uint32_t{static_cast<uint8_t>(data[at + 2])} << 8) |
           uint32_t{static_cast<uint8_t>(data[at + 3])};
}

// Counts a mask's trailing zero bits, so a channel can be shifted down to bit 0: 0x00FF0000 gives
// 16. A zero mask gives 0 rather than looping forever.
int mask_shift(uint32_t mask)
{
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        shift++;
    }
    return shift;
}

}  // namespace

// Makes a fresh mkdtemp folder holding the run folder `name` and, beside it, the configuration
// folder. Returns "" if any folder or permission step fails, but the texture copies are not
// checked.
std::string make_run_folder(const std::string &name)
{
    // mkdtemp overwrites the X's in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/portalwalk-test-XXXXXX";
    const char *dir = mkdtemp(pattern);
    if (dir == nullptr) {
        return "";
    }
    const std::string folder = std::string(dir) + "/" + name;
    // Open to other users, so that a test may run the program as one.
    if (chmod(dir, 0755) != 0 || mkdir(folder.c_str(), 0755) != 0) {
        return "";
    }
    // The program's configuration folder, where a user of any name may
    // write the default file.
    const std::string config = config_home_of(folder);
    // The umask reduces the mode mkdir applies, so chmod sets 0777 again explicitly.
    if (mkdir(config.c_str(), 0777) != 0 || chmod(config.c_str(), 0777) != 0) {
        return "";
    }
    for (const char *t : {"brick.pcx", "brickd.pcx", "weirdo.pcx"}) {
        copy_file(std::string(TEXTURE_DIR) + "/" + t, folder + "/" + t);
    }
    return folder;
}

// Puts the built program alone in its own mkdtemp folder with mode 0755. Returns "" if the folder
// cannot be made or the modes cannot be set.
std::string lone_program_copy()
{
    char pattern[] = "/tmp/portalwalk-bin-XXXXXX";
    const char *dir = mkdtemp(pattern);
    if (dir == nullptr) {
        return "";
    }
    const std::string path = std::string(dir) + "/portalwalk";
    copy_file(PORTALWALK_BIN, path);
    if (chmod(dir, 0755) != 0 || chmod(path.c_str(), 0755) != 0) {
        return "";
    }
    return path;
}

std::string config_home_of(const std::string &folder)
{
    // Takes the parent of `folder`: "/tmp/portalwalk-test-ab12cd/run" gives
    // "/tmp/portalwalk-test-ab12cd/config". A folder with no slash makes rfind return npos, so
    // "run" gives "run/config".
    return folder.substr(0, folder.rfind('/')) + "/config";
}

// Copies the whole file byte for byte. The destination is created even when the source cannot be
// opened, and no error is reported.
void copy_file(const std::string &from, const std::string &to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
}

// If pipe or fork fails, display_ stays -1, so ok() reports false.
XSession::XSession(const std::string &screen_size)
{
    // "1024x768" becomes "1024x768x24": Xvfb's screen width, height and a 24-bit depth.
    const std::string depth = screen_size + "x24";
    int fds[2];
    if (pipe(fds) != 0) {
        return;
    }
    server_ = fork();
    // In the child, Xvfb's own output is discarded. -displayfd makes it pick a free display and
    // write its number to the pipe, and -noreset keeps the server from resetting each time the
    // last of the short-lived connections made here closes.
    if (server_ == 0) {
        close(fds[0]);
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", depth.c_str(),
               "-nolisten", "tcp", "-noreset", static_cast<char *>(nullptr));
        // _exit rather than exit, so a failed exec does not run the parent's atexit handlers or
        // flush stdio buffers copied from it.
        _exit(127);
    }
    // The parent closes its copy of the write end, so if Xvfb dies, the read below sees end of
    // file instead of waiting out the timeout.
    close(fds[1]);
    if (server_ < 0) {
        close(fds[0]);
        return;
    }
    // Xvfb writes the display number it chose once it accepts clients.
    std::string number;
    pollfd p = {fds[0], POLLIN, 0};
    // Reads one byte at a time until a newline, waiting up to 10 s for each byte. A timeout, error
    // or end of file keeps what has arrived so far. For example, "1\n" gives display_ = 1.
    while (poll(&p, 1, 10000) > 0) {
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n') {
            break;
        }
        number += c;
    }
    close(fds[0]);
    if (!number.empty()) {
        display_ = std::atoi(number.c_str());
    }
}

// The program is killed and reaped first, then its silent input pipe is closed, then Xvfb is ended
// with SIGTERM and reaped.
XSession::~XSession()
{
    if (program_ > 0) {
        kill(program_, SIGKILL);
        waitpid(program_, nullptr, 0);
    }
    if (input_ >= 0) {
        close(input_);
    }
    if (server_ > 0) {
        kill(server_, SIGTERM);
        waitpid(server_, nullptr, 0);
    }
}

// Forks; the child sets up standard input, working folder, environment, output files and file-size
// limit, then execs. Returns only whether the fork succeeded. A failed chdir or setrlimit shows up
// in wait() as exit status 126, and a failed exec as 127.
bool XSession::start(const std::string &folder, const std::vector<std::string> &wrapper,
                     const std::vector<std::string> &arguments)
{
    stderr_file_ = folder + "/stderr.txt";
    stdout_file_ = folder + "/stdout.txt";
    // Standard input is a pipe that stays open and silent, as a terminal
    // nobody types into: under valgrind, a /dev/null that is always
    // readable keeps the library's input thread spinning.
    int input[2];
    if (pipe(input) != 0) {
        return false;
    }
    program_ = fork();
    if (program_ == 0) {
        dup2(input[0], 0);
        close(input[0]);
        close(input[1]);
        if (chdir(folder.c_str()) != 0) {
            _exit(126);
        }
        // Uses the session's own display and config_home_of(folder) unless program_display() or
        // config_home() set others before this call.
        setenv("DISPLAY", (program_display_.empty() ? display() : program_display_).c_str(), 1);
        setenv("XDG_CONFIG_HOME", (config_home_.empty() ? config_home_of(folder) : config_home_).c_str(), 1);
        // Both files are truncated on each start, so output() and error_output() show only the
        // latest run.
        const int err = open(stderr_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int out = open(stdout_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        // Set in the child before exec, so the limit covers only the program and its wrapper. Soft
        // and hard limits are equal, so the program cannot raise it. A value of -1 means no limit.
        if (file_size_limit_ >= 0) {
            const rlimit limit = {static_cast<rlim_t>(file_size_limit_), static_cast<rlim_t>(file_size_limit_)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                _exit(126);
            }
        }
        // The wrapper comes first, so {"valgrind", "-q"} runs "valgrind -q <binary> <arguments>".
        // execvp searches PATH for argv[0]. The pointers refer into `args`, which lives until the
        // exec.
        std::vector<std::string> args = wrapper;
        args.push_back(PORTALWALK_BIN);
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char *> argv;
        for (std::string &a : args) {
            argv.push_back(&a[0]);
        }
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // The parent keeps the write end and never writes to it, so the program's input stays open and
    // silent. window_ and framed_ are cleared so window() looks for this run's windows anew.
    close(input[0]);
    input_ = input[1];
    window_ = 0;
    framed_ = false;
    return program_ > 0;
}

void XSession::expect_view(int width, int height)
{
    view_w_ = width;
    view_h_ = height;
}

// Every window below `w`, in the order a walk down the tree meets them.
static void add_tree(Display *dpy, Window w, std::vector<Window> *tree)
{
    Window root;
    Window parent;
    Window *children = nullptr;
    unsigned int n = 0;
    // If the query fails, for example because the window has gone, that subtree is skipped.
    // Otherwise each child is listed before its own children, depth first.
    if (XQueryTree(dpy, w, &root, &parent, &children, &n) == 0) {
        return;
    }
    for (unsigned int i = 0; i < n; i++) {
        tree->push_back(children[i]);
        add_tree(dpy, children[i], tree);
    }
    if (children != nullptr) {
        XFree(children);
    }
}

static std::vector<Window> windows_below_root(Display *dpy)
{
    std::vector<Window> tree;
    add_tree(dpy, DefaultRootWindow(dpy), &tree);
    return tree;
}

// IsViewable means the window and all its ancestors are mapped. Only an exact width and height
// match counts.
std::vector<unsigned long> viewable_windows(Display *dpy, int width, int height)
{
    std::vector<unsigned long> found;
    for (Window w : windows_below_root(dpy)) {
        XWindowAttributes a;
        if (XGetWindowAttributes(dpy, w, &a) != 0 && a.map_state == IsViewable && a.width == width &&
            a.height == height) {
            found.push_back(w);
        }
    }
    return found;
}

// The library makes a top-level window that carries the program's name and
// takes close requests, and draws into a window of its own of the view's
// size (a child of a screen-sized one when it runs full screen).  Keys and
// screenshots go to the drawing window: the last of the view's size.
static Window named_window(Display *dpy)
{
    // Returns the first window in the walk whose name is exactly "portalwalk", or 0 if there is
    // none.
    for (Window w : windows_below_root(dpy)) {
        char *name = nullptr;
        if (XFetchName(dpy, w, &name) != 0 && name != nullptr) {
            const bool ours = std::string(name) == "portalwalk";
            XFree(name);
            if (ours) {
                return w;
            }
        }
    }
    return 0;
}

// Whether a picture holds more than one colour: a frame of the program's
// has been shown in it, where before there was only the window's
// background.
static bool shows_a_frame(const Picture &pic)
{
    // Compares each pixel with the first one. An empty or one-pixel picture gives false.
    for (size_t i = 3; i < pic.rgb.size(); i += 3) {
        if (pic.rgb[i] != pic.rgb[0] || pic.rgb[i + 1] != pic.rgb[1] || pic.rgb[i + 2] != pic.rgb[2]) {
            return true;
        }
    }
    return false;
}

// The window is found once it is mapped, and its first frame once the
// picture in it holds more than one colour: the program is then in its
// frame loop, reading keys, and a screenshot shows a whole frame.  On a
// busy machine that may be a second after the window is mapped.  The
// drawing window is looked for again until then: the window of the view's
// size found first may be the one around it, mapped before it.
unsigned long XSession::window(double seconds, bool first_frame)
{
    const auto begun = std::chrono::steady_clock::now();
    // Stops once the windows are found (and framed, when asked), on timeout, or when the program
    // has ended. Each pass opens a new connection to get a fresh window tree.
    while ((window_ == 0 || (first_frame && !framed_)) && seconds_since(begun) < seconds && running()) {
        Display *dpy = XOpenDisplay(display().c_str());
        if (dpy != nullptr) {
            const Window named = named_window(dpy);
            const std::vector<unsigned long> views = viewable_windows(dpy, view_w_, view_h_);
            // The last match in the walk, because the drawing window lies below a screen-sized
            // window of the same size and so comes after it.
            const Window canvas = views.empty() ? 0 : views.back();
            XCloseDisplay(dpy);
            if (named != 0 && canvas != 0) {
                named_ = named;
                window_ = canvas;
                Picture pic;
                // With first_frame false, framed_ becomes false, so a later window() call with
                // first_frame true keeps taking screenshots until a frame shows.
                framed_ = first_frame && capture(canvas, &pic) && shows_a_frame(pic);
                if (!first_frame || framed_) {
                    break;
                }
            }
        }
        pause_ms(20);
    }
    // If the first frame never appears, this returns 0 even though window_ and named_ may already
    // be set.
    return first_frame && !framed_ ? 0 : window_;
}

bool XSession::running()
{
    if (program_ <= 0) {
        return false;
    }
    // Looks without reaping, so that wait() still gets the status.
    siginfo_t info = {};
    // WNOWAIT leaves the exited child unreaped, and si_pid stays 0 while it still runs. A failed
    // waitid, such as for a child wait() has already reaped, counts as not running.
    if (waitid(P_PID, static_cast<id_t>(program_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        return false;
    }
    return info.si_pid == 0;
}

// Polls every 20 ms. It returns -1 both on timeout and when no program is running, so -1 cannot be
// told apart from those two cases.
int XSession::wait(double seconds)
{
    const auto begun = std::chrono::steady_clock::now();
    while (program_ > 0) {
        int status = 0;
        const pid_t r = waitpid(program_, &status, WNOHANG);
        if (r == program_) {
            program_ = -1;
            if (WIFEXITED(status)) {
                return WEXITSTATUS(status);
            }
            // A signal gives 128 plus its number: SIGSEGV (11) gives 139.
            return 128 + WTERMSIG(status);
        }
        if (seconds_since(begun) >= seconds) {
            // On timeout, the program is killed and reaped, so the destructor has nothing left to
            // end.
            kill(program_, SIGKILL);
            waitpid(program_, nullptr, 0);
            program_ = -1;
            return -1;
        }
        pause_ms(20);
    }
    return -1;
}

bool XSession::signal(int sig)
{
    return program_ > 0 && kill(program_, sig) == 0;
}

void XSession::kill_server()
{
    if (server_ > 0) {
        kill(server_, SIGKILL);
        waitpid(server_, nullptr, 0);
        server_ = -1;
    }
}

// Uses running(), which never reaps, so a later wait() still gets the exit status.
bool XSession::ends_within(double seconds)
{
    const auto begun = std::chrono::steady_clock::now();
    while (running()) {
        if (seconds_since(begun) >= seconds) {
            return false;
        }
        pause_ms(20);
    }
    return true;
}

std::string XSession::error_output() const
{
    return read_file(stderr_file_);
}

std::string XSession::output() const
{
    return read_file(stdout_file_);
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

Outcome run_program(const std::string &folder, const std::string &environment, const std::string &arguments,
                    const std::string &program)
{
    const std::string path = program.empty() ? std::string(PORTALWALK_BIN) : program;
    // `folder`, `environment` and `arguments` are pasted into a shell command as they are, so the
    // shell splits and expands them. Output goes to out.txt and err.txt inside `folder`.
    const std::string command = "cd " + folder + " && XDG_CONFIG_HOME=" + config_home_of(folder) + " " +
                                environment + " " + path + " " + arguments +
                                " </dev/null >" + folder + "/out.txt 2>" + folder + "/err.txt";
    const int status = std::system(command.c_str());
    Outcome r;
    // std::system's status: a run ended by a signal gives -1, while the shell's 127 for a missing
    // command counts as an ordinary exit.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = read_file(folder + "/out.txt");
    r.err = read_file(folder + "/err.txt");
    return r;
}

bool XSession::xdotool(const std::string &args)
{
    // Waits up to 10 s for the first frame before every command.
    if (window() == 0) {
        return false;
    }
    // windowfocus --sync waits until the drawing window has the focus, then `args` run in the same
    // xdotool call. Returns true only if xdotool exits 0.
    const std::string command = "DISPLAY=" + display() + " xdotool windowfocus --sync " +
                                std::to_string(window_) + " " + args + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// A press held as a person holds a key, for many frames.
bool XSession::key(const std::string &k)
{
    // Held for 0.3 s, which spans many frames.
    return xdotool("keydown " + k + " sleep 0.3 keyup " + k);
}

bool XSession::tap(const std::string &k, int ms)
{
    char pause[32];
    // A value of ms = 1500 gives " sleep 1.500 ". When ms is zero or negative, the sleep is left
    // out and the key is let go at once. --delay 0 removes xdotool's default delay between key
    // events.
    std::snprintf(pause, sizeof pause, " sleep %d.%03d ", ms / 1000, ms % 1000);
    return xdotool("keydown --delay 0 " + k + (ms > 0 ? pause : " ") + "keyup --delay 0 " + k);
}

bool XSession::key_down(const std::string &k)
{
    return xdotool("keydown " + k);
}

bool XSession::key_up(const std::string &k)
{
    return xdotool("keyup " + k);
}

bool XSession::move_pointer(int dx, int dy, int steps, int pause_ms)
{
    // The opening 0.3 s lets the focus settle. For example, dx 5, dy -3, steps 2, pause 50 appends
    // " mousemove_relative -- 5 -3 sleep 0.050" twice; the "--" keeps negative numbers from being
    // read as options.
    std::string moves = "sleep 0.3";
    char one[96];
    for (int i = 0; i < steps; i++) {
        std::snprintf(one, sizeof one, " mousemove_relative -- %d %d sleep %d.%03d", dx, dy, pause_ms / 1000,
                      pause_ms % 1000);
        moves += one;
    }
    return xdotool(moves);
}

bool XSession::xdotool_raw(const std::string &args)
{
    // Still waits for the window, but gives it no focus.
    if (window() == 0) {
        return false;
    }
    const std::string command = "DISPLAY=" + display() + " xdotool " + args + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

bool XSession::focus_elsewhere()
{
    if (window() == 0) {
        return false;
    }
    Display *dpy = XOpenDisplay(display().c_str());
    if (dpy == nullptr) {
        return false;
    }
    // With the focus set to None, keyboard events are discarded. XSync returns only after the
    // server has applied the change.
    XSetInputFocus(dpy, None, RevertToNone, CurrentTime);
    XSync(dpy, False);
    XCloseDisplay(dpy);
    return true;
}

bool XSession::request_close()
{
    if (window() == 0) {
        return false;
    }
    Display *dpy = XOpenDisplay(display().c_str());
    if (dpy == nullptr) {
        return false;
    }
    XEvent ev = {};
    ev.xclient.type = ClientMessage;
    // Sent to the top-level window named "portalwalk", not the drawing window. With an empty event
    // mask, XSendEvent delivers the event to the client that created that window.
    ev.xclient.window = named_;
    ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(dpy, named_, False, NoEventMask, &ev);
    XFlush(dpy);
    XCloseDisplay(dpy);
    return sent != 0;
}

bool XSession::destroy_window(bool outer)
{
    // Waits only for the windows to be mapped, not for a frame.
    if (window(10.0, false) == 0) {
        return false;
    }
    Display *dpy = XOpenDisplay(display().c_str());
    if (dpy == nullptr) {
        return false;
    }
    Window target = window_;
    if (outer) {
        Window root;
        Window parent = 0;
        Window *children = nullptr;
        unsigned int n = 0;
        if (XQueryTree(dpy, window_, &root, &parent, &children, &n) != 0 && children != nullptr) {
            XFree(children);
        }
        // For the outer window, the drawing window's parent is targeted. When that parent is the
        // root, as in a windowed run, nothing is destroyed and the call returns false.
        target = parent != root ? parent : 0;
    }
    if (target != 0) {
        XDestroyWindow(dpy, target);
        XSync(dpy, False);
    }
    XCloseDisplay(dpy);
    return target != 0;
}

bool XSession::screenshot(Picture *out)
{
    // Waits through window(), which wants a first frame, before capturing.
    return window() != 0 && capture(window_, out);
}

bool XSession::shows(Picture *out, const std::function<bool(const Picture &)> &shown, double seconds)
{
    const auto begun = std::chrono::steady_clock::now();
    for (;;) {
        // At least one screenshot is taken even when `seconds` is 0.
        if (screenshot(out) && shown(*out)) {
            return true;
        }
        if (seconds_since(begun) >= seconds) {
            return false;
        }
        pause_ms(20);
    }
}

bool XSession::capture(unsigned long w, Picture *out) const
{
    const std::string data = run_output("DISPLAY=" + display() + " xwd -silent -id " + std::to_string(w) +
                                        " 2>/dev/null");
    // An XWD header is 100 bytes (25 four-byte fields), so anything shorter cannot be parsed.
    if (data.size() < 100) {
        return false;
    }
    // The XWD header: 25 big-endian 32-bit fields, then the window name,
    // then the colour map, then the pixels.
    const uint32_t header_size = be32(data, 0);
    const int width = static_cast<int>(be32(data, 16));
    const int height = static_cast<int>(be32(data, 20));
    const uint32_t byte_order = be32(data, 28);
    const uint32_t bits_per_pixel = be32(data, 44);
    const uint32_t bytes_per_line = be32(data, 48);
    const uint32_t masks[3] = {be32(data, 56), be32(data, 60), be32(data, 64)};
    const uint32_t ncolors = be32(data, 76);
    // Pixels start after the header, whose size includes the window name, and after ncolors colour
    // entries of 12 bytes each. For example, a 108-byte header with 0 colours puts the pixels at
    // offset 108.
    const size_t pixels = header_size + ncolors * 12;
    // Only 32-bit pixels are accepted, and the data must hold every row at bytes_per_line.
    if (bits_per_pixel != 32 || data.size() < pixels + static_cast<size_t>(bytes_per_line) * height) {
        return false;
    }
    out->width = width;
    out->height = height;
    out->rgb.assign(static_cast<size_t>(width) * height * 3, 0);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            const size_t at = pixels + static_cast<size_t>(y) * bytes_per_line + x * 4u;
            uint32_t v = 0;
            for (int b = 0; b < 4; b++) {
                const uint32_t byte = static_cast<uint8_t>(data[at + b]);
                // byte_order 0 means least significant byte first: bytes 10 20 30 00 give
                // 0x00302010, and otherwise they give 0x10203000.
                v |= byte_order == 0 ? byte << (8 * b) : byte << (8 * (3 - b));
            }
            for (int c = 0; c < 3; c++) {
                out->rgb[(static_cast<size_t>(y) * width + x) * 3 + c] =
                    static_cast<uint8_t>((v & masks[c]) >> mask_shift(masks[c]));
            }
        }
    }
    return true;
}
