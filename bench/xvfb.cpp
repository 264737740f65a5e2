/*
 * Runs a throwaway Xvfb for the benchmarks and drives it as an X client. start_xvfb has to succeed
 * before the x_ functions are used: it learns the display number through a pipe, waits until the
 * server answers, then sets DISPLAY, from which the shared connection in x() is opened. Child
 * processes are forked with a parent-death signal and ended through end_child, the server
 * included. Pointer input goes out through XTest, and results come back as map events, window
 * geometry or pixels read from the root window.
 */
#include "xvfb.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace kb;

namespace kb::bench {
namespace {

// Process id of the running server, or -1 when there is none; try_xvfb sets it and stop_xvfb
// clears it.
pid_t g_server = -1;

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as "wait forever"; a passed deadline must
// make it return at once.
int ms_left(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// In the child between fork and exec: die with the parent, keep the parent's terminal quiet.
void child_setup(bool quiet) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (quiet) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
    }
}

// Leaves with _exit, so the atexit handler inherited from the parent does not run in the child,
// where g_server may still name the parent's server.
[[noreturn]] void exec_or_die(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    std::fprintf(stderr, "window_bench: cannot run %s: %s\n", args[0], std::strerror(errno));
    _exit(127);
}

// Opened after the server is up, on first use.
Display* x() {
    // The initialiser runs once, and a null result is kept too: a call before DISPLAY is set would
    // fix the wrong outcome for the whole run.
    static Display* d = [] {
        Display* dpy = XOpenDisplay(nullptr);
        int ev, err, major, minor;
        if (dpy && !XTestQueryExtension(dpy, &ev, &err, &major, &minor)) {
            XCloseDisplay(dpy);
            dpy = nullptr;
        }
        return dpy;
    }();
    return d;
}

} // namespace

namespace {
// One try at starting the server; its display number in `number`.
bool try_xvfb(const char* wanted, std::string& number) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        close(fds[0]);
        child_setup(true);
        // The write end of the pipe stays open across exec, and -displayfd makes the server write
        // its display number there as a line.
        std::vector<std::string> argv = {"Xvfb",      "-displayfd", std::to_string(fds[1]),
                                         "-screen",   "0",          "1920x1080x24",
                                         "-nolisten", "tcp"};
        // Goes directly after the program name: with ":94" the command starts "Xvfb :94
        // -displayfd".
        if (wanted && *wanted) argv.insert(argv.begin() + 1, wanted);
        exec_or_die(argv);
    }
    // With the parent's copy closed, a server that dies early gives end of file at once instead of
    // using up the 10 seconds.
    close(fds[1]);
    g_server = pid;
    const bool got = read_line(fds[0], number, 10000);
    close(fds[0]);
    if (got && !number.empty()) return true;
    // Reaps the failed child and resets g_server, so the next try starts afresh.
    stop_xvfb();
    return false;
}
} // namespace

bool start_xvfb() {
    if (g_server > 0) return true;
    std::atexit(stop_xvfb);
    // KB_BENCH_DISPLAY=:N takes that display instead of the first free one, for machines where
    // display numbers are handed out. The server of a run just ended may still hold it: the
    // program ends through Halt, and its server only with it.
    const char* wanted = std::getenv("KB_BENCH_DISPLAY");
    // Without a wanted display the limit is already reached after the first failed try; with one,
    // tries repeat every 200 ms for up to 10 seconds.
    const Clock::time_point give_up = Clock::now() + std::chrono::seconds(wanted ? 10 : 0);
    std::string number;
    while (!try_xvfb(wanted, number)) {
        if (Clock::now() >= give_up) {
            std::fprintf(stderr, "window_bench: Xvfb did not start (is it installed?)\n");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const std::string name = ":" + number;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    Display* d = nullptr;
    while (!(d = XOpenDisplay(name.c_str()))) {
        if (Clock::now() > deadline) {
            std::fprintf(stderr, "window_bench: Xvfb on %s does not answer\n", name.c_str());
            stop_xvfb();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    XCloseDisplay(d);
    // Set only once the server has answered; x() and children spawned later take the display from
    // here.
    setenv("DISPLAY", name.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    return true;
}

void stop_xvfb() {
    if (g_server <= 0) return;
    end_child(g_server, 3000);
    g_server = -1;
}

pid_t spawn(const std::vector<std::string>& argv, int* out) {
    int fds[2] = {-1, -1};
    if (out && pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid < 0) {
        if (out) {
            close(fds[0]);
            close(fds[1]);
        }
        return -1;
    }
    if (pid == 0) {
        child_setup(false);
        if (out) {
            // After dup2 the child's stdout is its only copy of the write end, so the reader sees
            // end of file once the child and any heirs of that stdout are gone.
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
        }
        exec_or_die(argv);
    }
    if (out) {
        close(fds[1]);
        *out = fds[0];
    }
    return pid;
}

void end_child(pid_t pid, int grace_ms) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(grace_ms);
    int status;
    // 0 means still running; the process id (reaped) or -1 (nothing to wait for) ends the loop.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Reads byte by byte so that nothing after the newline is taken from the pipe. The deadline covers
// the whole line, not each byte, and on false `line` may hold a partial one.
bool read_line(int fd, std::string& line, int timeout_ms) {
    line.clear();
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, ms_left(deadline)) <= 0) return false;
        char c;
        if (read(fd, &c, 1) != 1) return false;
        if (c == '\n') return true;
        line += c;
    }
}

bool x_ready() { return x() != nullptr; }

void x_move(int px, int py) {
    // Screen -1 means the one the pointer is on.
    XTestFakeMotionEvent(x(), -1, px, py, CurrentTime);
    XSync(x(), False);
}

void x_motion(int px, int py) {
    XTestFakeMotionEvent(x(), -1, px, py, CurrentTime);
    XFlush(x());
}

void x_button(bool down) {
    XTestFakeButtonEvent(x(), 1, down ? True : False, CurrentTime);
    XFlush(x());
}

bool x_drawn_at(int px, int py) {
    // The square runs from px - 2 to px + 1: for px = 10, columns 8 to 11.
    XImage* img = XGetImage(x(), DefaultRootWindow(x()), px - 2, py - 2, 4, 4, AllPlanes, ZPixmap);
    if (!img) return false;
    bool drawn = false;
    for (int j = 0; j < 4 && !drawn; ++j)
        for (int i = 0; i < 4 && !drawn; ++i) drawn = (XGetPixel(img, i, j) & 0xFFFFFF) != 0xFFFFFF;
    XDestroyImage(img);
    return drawn;
}

void x_watch_maps() {
    // Selected on the root, this mask reports changes to its direct children, the top-level
    // windows.
    XSelectInput(x(), DefaultRootWindow(x()), SubstructureNotifyMask);
    XSync(x(), False);
    while (XPending(x())) { // what came before does not count
        XEvent e;
        XNextEvent(x(), &e);
    }
}

bool x_next_map(int timeout_ms, unsigned long& window) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // Xlib may already have read events into its own queue, where poll on the socket would not
        // see them, so the queue is emptied before each wait.
        while (XPending(x())) {
            XEvent e;
            XNextEvent(x(), &e);
            if (e.type == MapNotify && e.xmap.event == DefaultRootWindow(x())) {
                window = e.xmap.window;
                return true;
            }
        }
        pollfd p{ConnectionNumber(x()), POLLIN, 0};
        if (poll(&p, 1, ms_left(deadline)) <= 0) return false;
    }
}

bool x_geometry(unsigned long window, int& px, int& py, int& w, int& h) {
    Window root, child;
    int gx, gy;
    unsigned gw, gh, border, depth;
    if (!XGetGeometry(x(), window, &root, &gx, &gy, &gw, &gh, &border, &depth)) return false;
    // XGetGeometry gives a position relative to the parent, which may be a window manager's frame;
    // translating the window's own (0, 0) gives root coordinates.
    if (!XTranslateCoordinates(x(), window, root, 0, 0, &px, &py, &child)) return false;
    w = static_cast<int>(gw);
    h = static_cast<int>(gh);
    return true;
}

namespace {
template <class Pred> bool any_pixel(int px, int py, int w, int h, Pred pred) {
    // Only what lies on the screen: XGetImage fails beyond the root.
    const int sw = DisplayWidth(x(), DefaultScreen(x())),
              sh = DisplayHeight(x(), DefaultScreen(x()));
    // On the 1920 wide screen, px = 1900 and w = 50 leave 20 columns; px = 1930 gives -10 and ends
    // below as empty.
    w = std::min(w, sw - px);
    h = std::min(h, sh - py);
    if (px < 0 || py < 0 || w <= 0 || h <= 0) return false;
    XImage* img = XGetImage(x(), DefaultRootWindow(x()), px, py, static_cast<unsigned>(w),
                            static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (!img) return false;
    bool found = false;
    for (int j = 0; j < h && !found; ++j)
        for (int i = 0; i < w && !found; ++i) found = pred(XGetPixel(img, i, j) & 0xFFFFFF);
    XDestroyImage(img);
    return found;
}
} // namespace

bool x_dark_in(int px, int py, int w, int h) {
    return any_pixel(px, py, w, h, [](unsigned long v) {
        // 0x5F5F5F is dark; pure red, 0xFF0000, is not, as one bright channel is enough to rule a
        // pixel out.
        return (v & 0xFF) < 0x60 && ((v >> 8) & 0xFF) < 0x60 && ((v >> 16) & 0xFF) < 0x60;
    });
}

bool x_white_in(int px, int py, int w, int h) {
    return !any_pixel(px, py, w, h, [](unsigned long v) { return v != 0xFFFFFF; });
}

} // namespace kb::bench
