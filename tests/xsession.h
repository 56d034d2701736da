// xsession.h: running the real program in a virtual X server for tests.
//
// An XSession starts its own Xvfb on a free display, runs the program in a
// folder of the test's choosing, sends it keys through xdotool and close
// requests as a window manager would, and reads the window back with xwd.

#ifndef PORTALWALK_XSESSION_H
#define PORTALWALK_XSESSION_H

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct _XDisplay;

// A picture read back from the screen, as 8-bit RGB triples.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;

    uint32_t at(int x, int y) const
    {
        const size_t i = (static_cast<size_t>(y) * width + x) * 3;
        return (uint32_t{rgb[i]} << 16) | (uint32_t{rgb[i + 1]} << 8) | rgb[i + 2];
    }
};

// The viewable windows of the given size below the root of a display,
// in the order a walk down the tree from the root meets them.
std::vector<unsigned long> viewable_windows(_XDisplay *dpy, int width, int height);

// A folder of its own for one test, holding copies of the textures.
std::string make_run_folder(const std::string &name);
void copy_file(const std::string &from, const std::string &to);

// The configuration folder (XDG_CONFIG_HOME) of a program run in a folder
// made by make_run_folder: beside it, in the test's own temporary folder,
// so that no test reads or writes the user's settings.
std::string config_home_of(const std::string &folder);

// A file's whole text.
std::string read_file(const std::string &path);

// How a run of the program outside a virtual X server ended: its exit
// status (-1 when a signal ended it), standard output and standard error.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// Runs the program in `folder` with no standard input, XDG_CONFIG_HOME set
// to config_home_of(folder) and `environment` put before it (which may set
// another) ("env -u DISPLAY", "DISPLAY=:129") and `arguments` after it;
// `program` is the one built unless another path is given.
Outcome run_program(const std::string &folder, const std::string &environment,
                    const std::string &arguments = "", const std::string &program = "");

// A copy of the program alone in a folder of its own, without textures
// beside it; returns its path.
std::string lone_program_copy();

class XSession {
public:
    // A server with one screen of the given size.
    explicit XSession(const std::string &screen_size = "1024x768");
    ~XSession();
    XSession(const XSession &) = delete;
    XSession &operator=(const XSession &) = delete;

    bool ok() const { return server_ > 0 && display_ >= 0; }
    std::string display() const { return ":" + std::to_string(display_); }

    // Starts the program in `folder`; its stderr goes to a file read by
    // error_output().  `wrapper` runs before it (e.g. valgrind), if set;
    // `arguments` are given to it.
    bool start(const std::string &folder, const std::vector<std::string> &wrapper = {},
               const std::vector<std::string> &arguments = {});
    // The most bytes a file the program writes may grow to (ulimit -f),
    // set in the program started next, before it runs; none unless told.
    void limit_file_size(long bytes) { file_size_limit_ = bytes; }
    // The XDG_CONFIG_HOME the program is started with; config_home_of its
    // folder unless told.
    void config_home(const std::string &folder) { config_home_ = folder; }
    // The display the program is started with: the session's own unless
    // told (one that relays to it).
    void program_display(const std::string &name) { program_display_ = name; }
    // The size of the view the program is started with (800 x 600 unless
    // told), by which window() knows its drawing window.
    void expect_view(int width, int height);
    // Waits for the program's window to appear and show its first frame,
    // or only to appear; 0 when it did not.
    unsigned long window(double seconds = 10.0, bool first_frame = true);
    // Waits for the program to end; its exit status, or -1 on timeout (the
    // program is then killed), or 128 + signal when a signal ended it.
    int wait(double seconds);
    bool running();
    pid_t pid() const { return program_; }
    // Sends the program a signal.
    bool signal(int sig);
    // Ends the X server at once, as a crash of it would.
    void kill_server();
    // Whether the program ends within the time given; it is left running.
    bool ends_within(double seconds);
    std::string error_output() const;
    // What the program wrote on standard output.
    std::string output() const;

    // Keys by their X names ("Escape", "Left", "shift+Up"): a press held
    // for a moment, or a key held down or let go.
    bool key(const std::string &k);
    bool key_down(const std::string &k);
    bool key_up(const std::string &k);
    // A press let go `ms` milliseconds later, with no pause of xdotool's
    // own between the two.
    bool tap(const std::string &k, int ms);
    // The pointer moved by (dx, dy) pixels, `steps` times with `pause_ms`
    // between, after the window has had the focus for a moment.
    bool move_pointer(int dx, int dy, int steps = 1, int pause_ms = 0);
    // Raw xdotool commands, with no focus given first ("mousemove 10 10").
    bool xdotool_raw(const std::string &args);
    // The focus taken from the program's window, as another window takes
    // it: to none, so that keys go nowhere.
    bool focus_elsewhere();
    // A WM_DELETE_WINDOW client message, as a window manager sends it.
    bool request_close();
    // Destroys the drawing window, or the window it is drawn in (the
    // screen-sized one when the program runs full screen), as a window
    // manager or `xdotool windowclose` may.
    bool destroy_window(bool outer);
    bool screenshot(Picture *out);
    // Screenshots until `shown` holds of one, for up to `seconds`: whether
    // it did; *out is the last one taken.
    bool shows(Picture *out, const std::function<bool(const Picture &)> &shown, double seconds = 5.0);

private:
    bool xdotool(const std::string &args);
    // A screenshot of the window `w`.
    bool capture(unsigned long w, Picture *out) const;

    pid_t server_ = -1;
    int display_ = -1;
    pid_t program_ = -1;
    int input_ = -1;
    unsigned long window_ = 0;
    bool framed_ = false;
    unsigned long named_ = 0;
    int view_w_ = 800;
    int view_h_ = 600;
    long file_size_limit_ = -1;
    std::string config_home_;
    std::string program_display_;
    std::string stderr_file_;
    std::string stdout_file_;
};

#endif
