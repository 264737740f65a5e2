// The harness of the tests that run programs on an X server of their own (Xvfb): child
// processes, the server and a connection to it, the windows on it and the pixels they show.
// Every wait is bounded; children are killed and reaped when their objects go.
#pragma once

// Before Xlib: its macros (None, Bool, Status) break GoogleTest's templates.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace kbtest {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kScreenW = 1280, kScreenH = 800; // the test server's screen, unless a test asks
constexpr const char* kCaption = "Kritzelbau Version 2.3.2";
constexpr std::uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000, kRed = 0xFF0000; // 0xRRGGBB
constexpr std::uint32_t kDialogFace = 0xF0F0F0; // the background of the toolkit's dialogs
// A guard against hangs only: on an idle machine every wait ends within milliseconds, and a
// program under Wine is up within a few seconds.
constexpr Clock::duration kPatience = 30s;

// Polls `done` until it holds (true) or `limit` has passed (false).
bool wait_until(const std::function<bool()>& done, Clock::duration limit = kPatience);
std::string slurp(const std::string& path); // the file's content, empty when there is none
std::string describe(int status);           // a wait status in words
std::string hex(std::uint32_t c);           // #rrggbb
// What the process's parent environment has, minus the given variables.
std::vector<std::string> environment_without(const std::vector<std::string>& names);
// CPU time a process has used, in clock ticks; -1 once it is gone. (Wine runs a Windows program
// in the process it was started as.)
long cpu_ticks(pid_t pid);
bool on_path(const std::string& program); // an executable of that name is on PATH

// A child process, killed and reaped when the object goes, whatever the test did.
class Child {
  public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { stop(); }

    // argv[0] is looked up in PATH; stdin is /dev/null, stdout and stderr are appended to `log`.
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& log, std::string& why);
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& log);

    pid_t pid() const { return pid_; }
    bool running() { return pid_ > 0 && !reaped(); }
    void signal(int sig); // while it runs
    // The wait status once the child has ended, nothing if it is still running after `limit`.
    std::optional<int> wait_exit(Clock::duration limit = kPatience);
    // SIGTERM first for a clean end, then SIGKILL; a stopped child dies of SIGKILL too.
    void stop(int sig = SIGKILL);

  private:
    bool reaped();

    pid_t pid_ = -1;
    std::optional<int> status_;
};

// The program has ended with status 0, within kPatience.
void expect_exit_zero(Child& program);

struct Point {
    int x, y;
};
std::ostream& operator<<(std::ostream& o, Point p);

// Pixels as 0xRRGGBB.
struct Image {
    int width = 0, height = 0;
    std::vector<std::uint32_t> px;

    Image() = default;
    Image(int w, int h, std::uint32_t c)
        : width(w), height(h), px(static_cast<std::size_t>(w) * h, c) {}
    std::uint32_t at(int x, int y) const { return px[static_cast<std::size_t>(y) * width + x]; }
    void set(int x, int y, std::uint32_t c) { px[static_cast<std::size_t>(y) * width + x] = c; }
};

// What a person sees after a press at p: the 2x2 dot of a circle of radius 1 around p.
void paint_dot(Image& img, Point p, std::uint32_t c);
// Horizontal, vertical and diagonal lines only: their pixels do not depend on how a rasterizer
// breaks ties. Both end points are drawn.
void paint_line(Image& img, Point a, Point b, std::uint32_t c);
void paint_stroke(Image& img, Point from, Point to, std::uint32_t c); // the dot, then the line
// Equal sizes and pixels; else how many differ, and the first ten.
testing::AssertionResult same_pixels(const Image& shot, const Image& want);

struct TopWindow {
    Window id = 0;
    std::string name; // WM_NAME
    int x = 0, y = 0, width = 0, height = 0, border = 0;
};

// The window of that name anywhere in the tree: a window manager puts it into a frame of its own.
Window find_named(Display* d, Window w, const std::string& name, int depth = 3);

// A private X server and this process's connection to it; its output goes to dir_/xvfb.log.
class XSession {
  public:
    explicit XSession(std::string dir = "") : dir_(std::move(dir)) {}
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;
    virtual ~XSession() { stop_server(); }

    // Starts Xvfb (24 bits, no TCP) on the display it finds free and connects to it; the server
    // must have XTest and pixels as 0xRRGGBB.
    virtual void start_server(int width = kScreenW, int height = kScreenH);
    // A fixture's start: skipped where Xvfb is not installed; otherwise a directory of its own
    // under /tmp (dir_, named after `prefix`) and the server. The caller returns if IsSkipped().
    void start_private_server(const std::string& prefix);
    // The connection goes before the server, or Xlib ends this process on the lost link.
    void stop_server();
    // The server, then the directory start_private_server made, with whatever the test left in it.
    void stop_private_server();

    int width() const { return width_; }
    int height() const { return height_; }
    Image grab(int x = 0, int y = 0, int w = kScreenW, int h = kScreenH); // of the root
    std::uint32_t pixel(Point p);                                         // 0xFFFFFFFF: off screen
    // The root's children that are viewable, bottom first; with skip_specks_, not those of 1x1.
    std::vector<TopWindow> viewable_top_windows();
    std::optional<TopWindow> window_named(const std::string& name); // the first such
    // A property of 32-bit items (atoms, windows, cardinals); empty when it is not there.
    std::vector<unsigned long> atoms(Window w, const char* property);
    // What a window manager sends when the user clicks the close box.
    void send_delete_window(Window w);
    // Real input through XTest, as the server has it once the call returns.
    void move(Point p);
    void button(unsigned b, bool down);
    void key(KeySym sym); // pressed and released, on the key the server's layout has it on
    // Input without a visible effect (a key) is read by the program within one pump. It polls
    // without pause, so once it has run for a few more clock ticks it has pumped many times.
    // Behind a flood of input it reads a backlog first: `ticks` longer.
    void let_catch_up(Child& program, long ticks = 3);

  protected:
    // Connects to the server just started on `display`; false if that fails while it runs.
    bool connect(const std::string& display);
    void check_server(); // XTest, 0xRRGGBB

    std::string dir_, display_;
    std::vector<std::string> server_options_;  // Xvfb's beyond the screen, for start_server
    std::vector<std::string> server_launcher_; // what runs Xvfb, for start_server: setpriv ...
    Child xvfb_;
    Display* dpy_ = nullptr;
    Window root_ = 0;
    int width_ = 0, height_ = 0;
    bool skip_specks_ = false; // Wine maps hidden helper windows of 1x1
};

} // namespace kbtest
