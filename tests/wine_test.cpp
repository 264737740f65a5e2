// The Windows build's own door end to end: the cross-built programs under Wine, each test on an
// X server of its own (Xvfb), driven by real X input (xdotool) and judged by the pixels on the
// screen and by what the programs say on stdout.
//
// Wine's prefix is the one in KB_WINE_PREFIX (made on first use); its server is stopped after
// every test, because a server left from a display that is gone makes the next window fail.
// The Windows programs are in KB_WINDOWS_BUILD (the cross build's tree).
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kScreenW = 1280, kScreenH = 800;
constexpr const char* kCaption = "Kritzelbau Version 2.3.2";
constexpr std::uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000, kRed = 0xFF0000; // 0xRRGGBB
constexpr Clock::duration kPatience = 30s; // a guard against hangs only

bool wait_until(const std::function<bool()>& done, Clock::duration limit = kPatience) {
    const Clock::time_point end = Clock::now() + limit;
    for (;;) {
        if (done()) return true;
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(10ms);
    }
}

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string env_or(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

// A child process, killed and reaped when the object goes.
class Child {
  public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { stop(); }

    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& log) {
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        std::vector<char*> a, e;
        for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
        for (const std::string& s : env) e.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        e.push_back(nullptr);
        const int rc = posix_spawnp(&pid_, a[0], &fa, nullptr, a.data(), e.data());
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0) pid_ = -1;
        status_.reset();
        return rc == 0;
    }
    bool running() { return pid_ > 0 && !reaped(); }
    pid_t pid() const { return pid_; }
    void signal(int sig) {
        if (running()) kill(pid_, sig);
    }
    std::optional<int> wait_exit(Clock::duration limit = kPatience) {
        if (pid_ <= 0) return std::nullopt;
        wait_until([&] { return reaped(); }, limit);
        return status_;
    }
    void stop() {
        if (!running()) return;
        kill(pid_, SIGTERM);
        if (wait_exit(5s)) return;
        kill(pid_, SIGKILL);
        int st = 0;
        if (waitpid(pid_, &st, 0) == pid_) status_ = st;
    }

  private:
    bool reaped() {
        if (status_) return true;
        int st = 0;
        if (waitpid(pid_, &st, WNOHANG) != pid_) return false;
        status_ = st;
        return true;
    }
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// CPU time a process has used, in clock ticks; -1 once it is gone. (Wine runs a Windows
// program in the process it was started as.)
long cpu_ticks(pid_t pid) {
    const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t paren = stat.rfind(')');
    if (paren == std::string::npos) return -1;
    std::istringstream in(stat.substr(paren + 1));
    std::string field;
    for (int i = 3; i <= 13; ++i) in >> field; // state ... cmajflt
    long utime = 0, stime = 0;
    in >> utime >> stime;
    return in ? utime + stime : -1;
}

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

struct Point {
    int x, y;
};

struct Image {
    int width = 0, height = 0;
    std::vector<std::uint32_t> px;
    Image() = default;
    Image(int w, int h, std::uint32_t c)
        : width(w), height(h), px(static_cast<std::size_t>(w) * h, c) {}
    std::uint32_t at(int x, int y) const { return px[static_cast<std::size_t>(y) * width + x]; }
    void set(int x, int y, std::uint32_t c) { px[static_cast<std::size_t>(y) * width + x] = c; }
};

testing::AssertionResult same_pixels(const Image& shot, const Image& want) {
    if (shot.width != want.width || shot.height != want.height)
        return testing::AssertionFailure() << "image is " << shot.width << "x" << shot.height
                                           << ", want " << want.width << "x" << want.height;
    long bad = 0;
    std::ostringstream first;
    for (int y = 0; y < want.height; ++y)
        for (int x = 0; x < want.width; ++x)
            if (shot.at(x, y) != want.at(x, y) && bad++ < 10) {
                char text[80];
                std::snprintf(text, sizeof text, "\n  (%d,%d) is #%06x, want #%06x", x, y,
                              shot.at(x, y), want.at(x, y));
                first << text;
            }
    if (bad == 0) return testing::AssertionSuccess();
    return testing::AssertionFailure() << bad << " pixels differ, first:" << first.str();
}

struct TopWindow {
    Window id = 0;
    std::string name;
    int x = 0, y = 0, width = 0, height = 0;
};

// One X server, the prefix's Wine server on it, and the program under test.
class Session {
  public:
    explicit Session(std::string dir) : dir_(std::move(dir)) {}
    ~Session() { end(); }

    // Starts Xvfb (without a window manager) and connects to it: on any free display, or on
    // the first free one of KB_XVFB_DISPLAYS ("71 72 73") on a shared machine.
    void start_server(int width = kScreenW, int height = kScreenH) {
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        width_ = width;
        height_ = height;
        std::istringstream numbers(env_or("KB_XVFB_DISPLAYS", ""));
        for (std::string n; numbers >> n;) {
            if (access(("/tmp/.X" + n + "-lock").c_str(), F_OK) == 0) continue; // taken
            ASSERT_TRUE(xvfb_.start({"Xvfb", ":" + n, "-screen", "0", screen, "-nolisten", "tcp"},
                                    base_env(), dir_ + "/xvfb.log"));
            const std::string name = ":" + n;
            wait_until(
                [&] { return (dpy_ = XOpenDisplay(name.c_str())) != nullptr || !xvfb_.running(); });
            if (dpy_ && xvfb_.running()) {
                display_ = name;
                XSetErrorHandler(ignore_x_errors);
                root_ = DefaultRootWindow(dpy_);
                return;
            }
            if (dpy_) XCloseDisplay(dpy_); // another's server on that number
            dpy_ = nullptr;
            xvfb_.stop();
        }
        ASSERT_TRUE(env_or("KB_XVFB_DISPLAYS", "").empty())
            << "none of the displays " << env_or("KB_XVFB_DISPLAYS", "") << " is free";
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        fcntl(fds[1], F_SETFD, 0);
        const bool started = xvfb_.start({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen",
                                          "0", screen, "-nolisten", "tcp"},
                                         base_env(), dir_ + "/xvfb.log");
        close(fds[1]);
        std::string number;
        const Clock::time_point end = Clock::now() + kPatience;
        for (char c = 0; started && c != '\n' && Clock::now() < end;) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            if (read(fds[0], &c, 1) != 1) break;
            if (c >= '0' && c <= '9') number += c;
        }
        close(fds[0]);
        ASSERT_TRUE(started) << "Xvfb did not start";
        ASSERT_FALSE(number.empty()) << "Xvfb reported no display";
        display_ = ":" + number;
        ASSERT_TRUE(wait_until([&] { return (dpy_ = XOpenDisplay(display_.c_str())) != nullptr; }));
        XSetErrorHandler(ignore_x_errors);
        root_ = DefaultRootWindow(dpy_);
    }

    // A window manager on the server (openbox), once it has taken over.
    void start_window_manager() {
        ASSERT_TRUE(wm_.start({"openbox", "--sm-disable"}, program_env(), dir_ + "/wm.log"))
            << "openbox is not installed";
        const Atom check = XInternAtom(dpy_, "_NET_SUPPORTING_WM_CHECK", False);
        ASSERT_TRUE(wait_until([&] {
                        Atom type = None;
                        int format = 0;
                        unsigned long n = 0, rest = 0;
                        unsigned char* data = nullptr;
                        const bool there =
                            XGetWindowProperty(dpy_, root_, check, 0, 1, False, AnyPropertyType,
                                               &type, &format, &n, &rest, &data) == Success &&
                            n == 1;
                        if (data) XFree(data);
                        return there || !wm_.running();
                    }) &&
                    wm_.running())
            << "openbox did not take over: " << slurp(dir_ + "/wm.log");
    }

    // Where the window's client area is on the screen, through the frames a manager puts
    // around it.
    std::optional<TopWindow> client_named(const std::string& name) {
        std::optional<TopWindow> found;
        std::function<void(Window)> search = [&](Window w) {
            char* text = nullptr;
            if (XFetchName(dpy_, w, &text) && text) {
                XWindowAttributes a;
                int x = 0, y = 0;
                Window child;
                if (name == text && XGetWindowAttributes(dpy_, w, &a) &&
                    XTranslateCoordinates(dpy_, w, root_, 0, 0, &x, &y, &child))
                    found = TopWindow{w, name, x, y, a.width, a.height};
                XFree(text);
            }
            Window r, p, *kids = nullptr;
            unsigned n = 0;
            if (!found && XQueryTree(dpy_, w, &r, &p, &kids, &n))
                for (unsigned i = 0; i < n && !found; ++i) search(kids[i]);
            if (kids) XFree(kids);
        };
        search(root_);
        return found;
    }

    // The program, under Wine when it is a Windows one; its stdout and stderr go to the log.
    void run(const std::string& program, bool wine = true,
             const std::vector<std::string>& extra_env = {},
             const std::vector<std::string>& args = {}) {
        std::vector<std::string> env = program_env();
        env.insert(env.end(), extra_env.begin(), extra_env.end());
        std::vector<std::string> argv;
        if (wine) argv.push_back("wine");
        argv.push_back(program);
        argv.insert(argv.end(), args.begin(), args.end());
        wine_ = wine;
        ASSERT_TRUE(program_.start(argv, env, dir_ + "/program.log")) << program;
    }

    std::string log() { return slurp(dir_ + "/program.log"); }

    // Waits until the program's log has the line, and returns its lines up to then.
    bool wait_for_line(const std::string& line, Clock::duration limit = kPatience) {
        return wait_until([&] { return has_line(line); }, limit);
    }
    bool has_line(const std::string& line) {
        std::istringstream in(log());
        for (std::string l; std::getline(in, l);) {
            if (!l.empty() && l.back() == '\r') l.pop_back();
            if (l == line) return true;
        }
        return false;
    }
    // The log's lines that start with `prefix`, in order.
    std::vector<std::string> lines(const std::string& prefix) {
        std::vector<std::string> out;
        std::istringstream in(log());
        for (std::string l; std::getline(in, l);) {
            if (!l.empty() && l.back() == '\r') l.pop_back();
            if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
        }
        return out;
    }

    std::optional<TopWindow> window_named(const std::string& name) {
        for (const TopWindow& t : top_windows())
            if (t.name == name) return t;
        return std::nullopt;
    }
    std::vector<TopWindow> top_windows() {
        std::vector<TopWindow> out;
        Window r, p, *kids = nullptr;
        unsigned n = 0;
        if (!XQueryTree(dpy_, root_, &r, &p, &kids, &n)) return out;
        for (unsigned i = 0; i < n; ++i) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(dpy_, kids[i], &a) || a.map_state != IsViewable) continue;
            if (a.width <= 1 && a.height <= 1) continue; // Wine's hidden helper windows
            TopWindow t{kids[i], "", a.x, a.y, a.width, a.height};
            char* name = nullptr;
            if (XFetchName(dpy_, kids[i], &name) && name) {
                t.name = name;
                XFree(name);
            }
            out.push_back(t);
        }
        if (kids) XFree(kids);
        return out;
    }

    // Waits for the window, and for it to be painted: its top-left pixel in `colour`.
    void wait_for_window(const std::string& name, std::uint32_t colour, TopWindow& out) {
        std::optional<TopWindow> w;
        ASSERT_TRUE(wait_until([&] { return (w = window_named(name)) || !program_.running(); }))
            << "no window \"" << name << "\" appeared; the program said:\n"
            << log();
        ASSERT_TRUE(w) << "the program ended before its window \"" << name
                       << "\" appeared; it said:\n"
                       << log();
        ASSERT_TRUE(wait_until([&] {
            w = window_named(name);
            return w && pixel({w->x, w->y}) == colour;
        })) << "the window \""
            << name << "\" was never painted";
        out = *w;
    }

    Image grab(int x, int y, int w, int h) {
        XImage* xi = XGetImage(dpy_, root_, x, y, static_cast<unsigned>(w),
                               static_cast<unsigned>(h), AllPlanes, ZPixmap);
        if (!xi) return {};
        Image img(w, h, 0);
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                img.set(i, j, static_cast<std::uint32_t>(XGetPixel(xi, i, j)) & 0xFFFFFF);
        XDestroyImage(xi);
        return img;
    }
    // The area once it has stopped changing: what was drawn is presented within a frame while
    // the program pumps, later on a loaded machine.
    Image settled(int x, int y, int w, int h) {
        Image before = grab(x, y, w, h), now;
        wait_until([&] {
            std::this_thread::sleep_for(100ms);
            now = grab(x, y, w, h);
            const bool same = now.px == before.px;
            before = now;
            return same;
        });
        return now;
    }

    std::uint32_t pixel(Point p) {
        const Image img = grab(p.x, p.y, 1, 1);
        return img.px.empty() ? 0xFFFFFFFF : img.px[0];
    }

    // xdotool with the arguments, on this server.
    void xdotool(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        wine_tool(argv);
    }
    // A tool of the command line (xdotool, wineboot) on this server and Wine prefix.
    void wine_tool(const std::vector<std::string>& argv) {
        Child x;
        ASSERT_TRUE(x.start(argv, program_env(), dir_ + "/tool.log"));
        const std::optional<int> st = x.wait_exit();
        ASSERT_TRUE(st && WIFEXITED(*st) && WEXITSTATUS(*st) == 0)
            << argv[0] << " failed: " << slurp(dir_ + "/tool.log");
    }

    // What a window manager sends when the user clicks the close box.
    void send_delete_window(Window w) {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = w;
        ev.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(dpy_, w, False, NoEventMask, &ev);
        XSync(dpy_, False);
    }

    void expect_exit_zero() {
        const std::optional<int> st = program_.wait_exit();
        ASSERT_TRUE(st) << "the program is still running; it said:\n" << log();
        EXPECT_TRUE(WIFEXITED(*st) && WEXITSTATUS(*st) == 0)
            << "wait status " << *st << "; the program said:\n"
            << log();
    }
    bool program_running() { return program_.running(); }
    // Input without a visible effect (a key) is read within one pump. The program polls without
    // pause, so once it has run for a few more clock ticks it has pumped many times.
    void let_program_catch_up() {
        const long start = cpu_ticks(program_.pid());
        ASSERT_GE(start, 0) << "the program is gone";
        ASSERT_TRUE(wait_until([&] { return cpu_ticks(program_.pid()) >= start + 3; }))
            << "the program stopped running";
    }
    void signal_program(int sig) { program_.signal(sig); }

    // Everything stopped: the program, Wine's server, the X server.
    void end() {
        if (wine_ || wine_started_) {
            Child k;
            if (k.start({"wineserver", "-k"}, program_env(), dir_ + "/wineserver.log"))
                k.wait_exit(20s);
            wine_ = wine_started_ = false;
        }
        program_.stop();
        wm_.stop();
        if (dpy_) XCloseDisplay(dpy_);
        dpy_ = nullptr;
        xvfb_.stop();
    }

    std::vector<std::string> program_env() {
        std::vector<std::string> env = base_env();
        env.push_back("DISPLAY=" + display_);
        env.push_back("WINEPREFIX=" + env_or("KB_WINE_PREFIX", ""));
        env.push_back("WINEDEBUG=-all");
        env.push_back("WINEDLLOVERRIDES=mscoree,mshtml=");
        return env;
    }

    int width() const { return width_; }
    int height() const { return height_; }

  private:
    static std::vector<std::string> base_env() {
        std::vector<std::string> env;
        for (char** p = environ; *p; ++p) {
            const std::string v = *p;
            bool drop = false;
            for (const char* n : {"DISPLAY=", "WINEPREFIX=", "WINEDEBUG=", "KRITZELBAU_PLATFORM=",
                                  "SDL_VIDEODRIVER="})
                drop = drop || v.compare(0, std::strlen(n), n) == 0;
            if (!drop) env.push_back(v);
        }
        return env;
    }

    std::string dir_, display_;
    Child xvfb_, program_, wm_;
    Display* dpy_ = nullptr;
    Window root_ = 0;
    int width_ = 0, height_ = 0;
    bool wine_ = false, wine_started_ = false;
};

std::string windows_program(const std::string& relative) {
    return env_or("KB_WINDOWS_BUILD", "") + "/" + relative;
}

class Win32Door : public testing::Test {
  protected:
    void SetUp() override {
        if (env_or("KB_WINDOWS_BUILD", "").empty() || env_or("KB_WINE_PREFIX", "").empty())
            GTEST_SKIP() << "KB_WINDOWS_BUILD and KB_WINE_PREFIX name the cross build and the "
                            "Wine prefix; CTest sets them";
        char dir[] = "/tmp/kb-wine-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        s_ = std::make_unique<Session>(dir_);
        ASSERT_NO_FATAL_FAILURE(s_->start_server());
    }
    void TearDown() override {
        if (s_) {
            if (HasFailure()) std::fprintf(stderr, "--- the program said:\n%s", s_->log().c_str());
            s_->end();
        }
        if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
    }

    // The probe that reports its events; returns once its window is up and white.
    void start_probe() {
        ASSERT_NO_FATAL_FAILURE(s_->run(windows_program("bin/eingaben.exe")));
        ASSERT_NO_FATAL_FAILURE(s_->wait_for_window(kCaption, kWhite, main_));
        ASSERT_TRUE(s_->wait_for_line("ready " + std::to_string(main_.width) + " " +
                                      std::to_string(main_.height)))
            << "the client size the program reads is not the window's";
    }

    // Keys typed, then a sentinel 'z': the buffer codes they appended before it.
    std::vector<std::string> typed(const std::vector<std::string>& keys) {
        const std::size_t before = s_->lines("buffer ").size();
        std::vector<std::string> args{"key", "--delay", "30"};
        args.insert(args.end(), keys.begin(), keys.end());
        args.push_back("z");
        s_->xdotool(args);
        std::vector<std::string> got;
        const bool done = wait_until([&] {
            got = s_->lines("buffer ");
            return got.size() > before && got.back() == "buffer 7a";
        });
        if (!done) return {"(no sentinel)"};
        got.erase(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(before));
        got.pop_back();
        return got;
    }

    std::string dir_;
    std::unique_ptr<Session> s_;
    TopWindow main_;
};

TEST_F(Win32Door, CaptionWorkAreaAndWhite) {
    ASSERT_NO_FATAL_FAILURE(start_probe());
    // Without a window manager nobody draws the frame: the X window is the client area, and
    // the frame around it (caption on top, equal borders elsewhere) fills the work area,
    // which is the whole screen here.
    const int left = main_.x, right = s_->width() - main_.x - main_.width;
    const int bottom = s_->height() - main_.y - main_.height;
    EXPECT_GT(left, 0);
    EXPECT_EQ(right, left);
    EXPECT_EQ(bottom, left);
    EXPECT_GT(main_.y, left) << "no room for a caption";
    EXPECT_TRUE(same_pixels(s_->grab(main_.x, main_.y, main_.width, main_.height),
                            Image(main_.width, main_.height, kWhite)));
}

// With a window manager the window is maximized the system's way: the client area spans the
// screen's width and reaches its bottom, below the manager's title bar.
TEST_F(Win32Door, MaximizedByAWindowManager) {
    ASSERT_NO_FATAL_FAILURE(s_->start_window_manager());
    ASSERT_NO_FATAL_FAILURE(s_->run(windows_program("bin/eingaben.exe")));
    ASSERT_TRUE(wait_until([&] { return !s_->lines("ready ").empty(); })) << s_->log();
    std::optional<TopWindow> c;
    const bool fits = wait_until(
        [&] {
            c = s_->client_named(kCaption);
            return c && c->x == 0 && c->width == s_->width() && c->y > 0 &&
                   c->y + c->height == s_->height() &&
                   s_->pixel({c->x + c->width / 2, c->y + c->height / 2}) == kWhite;
        },
        10s);
    ASSERT_TRUE(c) << "no window \"" << kCaption << "\"";
    EXPECT_TRUE(fits) << "the client area is " << c->width << "x" << c->height << " at " << c->x
                      << "," << c->y;
    EXPECT_TRUE(
        same_pixels(s_->grab(c->x, c->y, c->width, c->height), Image(c->width, c->height, kWhite)));
    // The program read that size right after the constructor, before any pump.
    EXPECT_TRUE(s_->has_line("ready " + std::to_string(c->width) + " " + std::to_string(c->height)))
        << s_->log();
}

TEST_F(Win32Door, KeyTableRowByRow) {
    ASSERT_NO_FATAL_FAILURE(start_probe());
    struct Row {
        std::vector<std::string> keys;
        std::vector<std::string> codes;
    };
    const Row rows[] = {
        {{"Return"}, {"buffer 00", "buffer 0d"}},
        {{"F1"}, {"buffer 01"}},
        {{"Print"}, {"buffer 0d"}},
        {{"shift+F1"}, {"buffer 01"}},
        {{"F10"}, {"buffer 0a"}},
        {{"F12"}, {"buffer 0c"}},
        {{"Pause"}, {"buffer 0f"}},
        {{"ctrl+Tab"}, {"buffer 10"}},
        {{"Insert"}, {"buffer 11"}},
        {{"Delete"}, {"buffer 12"}},
        {{"Home"}, {"buffer 13"}},
        {{"End"}, {"buffer 14"}},
        {{"Prior"}, {"buffer 15"}},
        {{"Next"}, {"buffer 16"}},
        {{"Right"}, {"buffer 17"}},
        {{"Up"}, {"buffer 18"}},
        {{"Left"}, {"buffer 1a"}},
        {{"Down"}, {"buffer 1b"}},
        {{"a"}, {"buffer 61"}},
        {{"shift+a"}, {"buffer 41"}},
        {{"space"}, {"buffer 20"}},
        {{"BackSpace"}, {"buffer 08"}},
        {{"ctrl+a"}, {"buffer 01"}},
        {{"Tab"}, {}},
        {{"shift"}, {}},
        {{"ctrl"}, {}},
        {{"alt"}, {}},
        // Typed characters in Windows-1252, '?' for one outside it.
        {{"adiaeresis"}, {"buffer e4"}},
        {{"EuroSign"}, {"buffer 80"}},
        {{"Cyrillic_a"}, {"buffer 3f"}},
    };
    for (const Row& r : rows) {
        std::string name;
        for (const std::string& k : r.keys) name += k + " ";
        SCOPED_TRACE(name);
        EXPECT_EQ(typed(r.keys), r.codes);
    }
    // Wine brings its lock keys' state in line with X's by a key event of its own, so one
    // press of Scroll Lock may arrive twice here; Windows sends it once.
    const std::vector<std::string> scroll = typed({"Scroll_Lock"});
    EXPECT_GE(scroll.size(), 1u);
    EXPECT_LE(scroll.size(), 2u);
    for (const std::string& c : scroll) EXPECT_EQ(c, "buffer 0e");
}

TEST_F(Win32Door, DoubleClickOrderAndCapture) {
    ASSERT_NO_FATAL_FAILURE(start_probe());
    const Point p{main_.x + 300, main_.y + 200};
    s_->xdotool({"mousemove", std::to_string(p.x), std::to_string(p.y), "click", "--repeat", "2",
                 "--delay", "100", "1"});
    const std::string at = " 0 300 200";
    ASSERT_TRUE(wait_until([&] { return s_->lines("up ").size() >= 2; })) << s_->log();
    std::vector<std::string> got;
    for (const std::string& l : s_->lines(""))
        if (l.rfind("down", 0) == 0 || l.rfind("up", 0) == 0 || l == "double") got.push_back(l);
    EXPECT_EQ(got,
              (std::vector<std::string>{"down" + at, "up" + at, "double", "down" + at, "up" + at}));

    // Held, the button keeps the pointer: a release above and left of the window is reported
    // there, in negative client coordinates.
    s_->xdotool({"mousemove", std::to_string(main_.x + 50), std::to_string(main_.y + 50),
                 "mousedown", "1", "mousemove", "1", "1", "mouseup", "1"});
    const std::string outside =
        "up 0 " + std::to_string(1 - main_.x) + " " + std::to_string(1 - main_.y);
    EXPECT_TRUE(s_->wait_for_line(outside)) << s_->log();
}

// The decimal separator comes from the user's regional settings, which Wine takes from the
// locale it is started in.
TEST_F(Win32Door, DecimalSeparatorOfTheRegionalSettings) {
    struct Case {
        const char* lang;
        const char* shown;
    };
    for (const Case& c :
         {Case{"LANG=de_DE.UTF-8", "zahl 2,5"}, Case{"LANG=en_US.UTF-8", "zahl 2.5"}}) {
        SCOPED_TRACE(c.lang);
        Session s(dir_);
        ASSERT_NO_FATAL_FAILURE(s.start_server());
        ASSERT_NO_FATAL_FAILURE(
            s.run(windows_program("bin/eingaben.exe"), true, {c.lang, "LC_ALL=", "LC_NUMERIC="}));
        EXPECT_TRUE(s.wait_for_line(c.shown)) << s.log();
        s.end();
        std::remove((dir_ + "/program.log").c_str());
    }
}

TEST_F(Win32Door, CloseBoxEndsAtOnce) {
    ASSERT_NO_FATAL_FAILURE(start_probe());
    s_->send_delete_window(main_.id);
    ASSERT_NO_FATAL_FAILURE(s_->expect_exit_zero());
    EXPECT_TRUE(s_->has_line("ende")) << s_->log();
}

// Logging off asks every window (WM_QUERYENDSESSION): the close query, as for the close box.
TEST_F(Win32Door, LogOffIsTheCloseQuery) {
    ASSERT_NO_FATAL_FAILURE(start_probe());
    s_->wine_tool({"wineboot", "--end-session"});
    ASSERT_NO_FATAL_FAILURE(s_->expect_exit_zero());
    EXPECT_TRUE(s_->has_line("ende")) << s_->log();
}

// Ctrl+C in the console (Wine makes it of SIGINT) is the close query too: the program ends
// at its next pump with status 0, not as Windows would end it unasked.
TEST_F(Win32Door, CtrlCIsTheCloseQuery) {
    ASSERT_NO_FATAL_FAILURE(start_probe());
    s_->signal_program(SIGINT);
    ASSERT_NO_FATAL_FAILURE(s_->expect_exit_zero());
    EXPECT_TRUE(s_->has_line("ende")) << s_->log();
}

// A program that computes and never calls the library cannot hear the close query: Ctrl+C
// still ends it, as Windows ends a console program that does not answer.
TEST_F(Win32Door, CtrlCEndsAProgramThatNeverCallsTheLibrary) {
    ASSERT_NO_FATAL_FAILURE(s_->run(windows_program("bin/eingaben.exe"), true, {}, {"rechnen"}));
    ASSERT_TRUE(s_->wait_for_line("rechnet")) << s_->log();
    s_->signal_program(SIGINT);
    EXPECT_TRUE(wait_until([&] { return !s_->program_running(); }, 10s))
        << "still running 10 s after Ctrl+C";
}

TEST_F(Win32Door, EscShowsItsMessageCentredThenEnds) {
    ASSERT_NO_FATAL_FAILURE(start_probe());
    s_->xdotool({"key", "Escape"});
    TopWindow dlg;
    ASSERT_NO_FATAL_FAILURE(s_->wait_for_window("eingaben", 0xF0F0F0, dlg));
    EXPECT_EQ(dlg.x, (s_->width() - dlg.width) / 2);
    EXPECT_EQ(dlg.y, (s_->height() - dlg.height) / 2);
    // Its text is the one long line of the ESC message, not a word like "Beenden".
    EXPECT_GT(dlg.width, 300);
    EXPECT_TRUE(s_->program_running());
    s_->xdotool({"key", "Return"});
    ASSERT_NO_FATAL_FAILURE(s_->expect_exit_zero());
}

// What a person sees after a press at p: the 2x2 dot of a circle of radius 1 around p.
void paint_dot(Image& img, Point p, std::uint32_t c) {
    for (int y = p.y - 1; y <= p.y; ++y)
        for (int x = p.x - 1; x <= p.x; ++x) img.set(x, y, c);
}

// Horizontal, vertical and diagonal lines only, both end points drawn.
void paint_stroke(Image& img, Point a, Point b, std::uint32_t c) {
    paint_dot(img, a, c);
    const int dx = (b.x > a.x) - (b.x < a.x), dy = (b.y > a.y) - (b.y < a.y);
    const int n = std::max(std::abs(b.x - a.x), std::abs(b.y - a.y));
    for (int i = 0; i <= n; ++i) img.set(a.x + i * dx, a.y + i * dy, c);
}

TEST_F(Win32Door, DrawingProgramSessionEndsWithBeendenInTheCorner) {
    ASSERT_NO_FATAL_FAILURE(s_->run(windows_program("bin/kritzeldemo.exe")));
    ASSERT_NO_FATAL_FAILURE(s_->wait_for_window(kCaption, kWhite, main_));
    const Point a{400, 150}, b{200, 150}, c{300, 300}, d{500, 500}, dbl{700, 400}; // client
    auto stroke = [&](Point from, Point to) {
        const Point sf{main_.x + from.x, main_.y + from.y}, st{main_.x + to.x, main_.y + to.y};
        s_->xdotool({"mousemove", std::to_string(sf.x), std::to_string(sf.y), "mousedown", "1"});
        ASSERT_TRUE(wait_until([&] {
            return s_->pixel({sf.x - 1, sf.y - 1}) != kWhite;
        })) << "no dot";
        s_->xdotool({"mousemove", std::to_string(st.x), std::to_string(st.y), "mouseup", "1"});
        ASSERT_TRUE(wait_until([&] { return s_->pixel(st) != kWhite; })) << "no line";
    };
    ASSERT_NO_FATAL_FAILURE(stroke(a, b));
    s_->xdotool({"key", "a"});
    ASSERT_NO_FATAL_FAILURE(s_->let_program_catch_up());
    ASSERT_NO_FATAL_FAILURE(stroke(c, d));
    s_->xdotool({"mousemove", std::to_string(main_.x + dbl.x), std::to_string(main_.y + dbl.y),
                 "click", "--repeat", "2", "--delay", "100", "1"});

    TopWindow dlg;
    ASSERT_NO_FATAL_FAILURE(s_->wait_for_window("kritzeldemo", 0xF0F0F0, dlg));
    EXPECT_EQ(dlg.x, main_.width - 110);
    EXPECT_EQ(dlg.y, main_.height - 80);

    const Image shot = s_->grab(main_.x, main_.y, main_.width, main_.height);
    Image want(main_.width, main_.height, kWhite);
    paint_stroke(want, a, b, kBlack);
    paint_stroke(want, c, d, kRed);
    if (shot.at(dbl.x, dbl.y) == kRed) paint_dot(want, dbl, kRed);
    for (int y = dlg.y - main_.y; y < std::min(dlg.y - main_.y + dlg.height, main_.height); ++y)
        for (int x = dlg.x - main_.x; x < std::min(dlg.x - main_.x + dlg.width, main_.width); ++x)
            if (x >= 0 && y >= 0) want.set(x, y, shot.at(x, y));
    EXPECT_TRUE(same_pixels(shot, want));

    s_->xdotool({"key", "Return"});
    ASSERT_NO_FATAL_FAILURE(s_->expect_exit_zero());
}

// A pupil's figures: every primitive but text is the same rasterizer, so the Windows build
// under Wine and the Linux build draw the same pixels.
TEST_F(Win32Door, FiguresArePixelForPixelThoseOfTheLinuxBuild) {
    constexpr int kW = 800, kH = 600;
    ASSERT_NO_FATAL_FAILURE(s_->run(windows_program("bin/figuren.exe")));
    ASSERT_NO_FATAL_FAILURE(s_->wait_for_window(kCaption, kWhite, main_));
    ASSERT_TRUE(s_->wait_for_line("fertig")) << s_->log();
    const Image windows = s_->settled(main_.x, main_.y, kW, kH);

    char dir[] = "/tmp/kb-linux-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    Image linux_shot;
    {
        Session linux_side(dir);
        ASSERT_NO_FATAL_FAILURE(linux_side.start_server());
        ASSERT_NO_FATAL_FAILURE(linux_side.run(KB_LINUX_FIGUREN, false));
        TopWindow w;
        ASSERT_NO_FATAL_FAILURE(linux_side.wait_for_window(kCaption, kWhite, w));
        ASSERT_TRUE(linux_side.wait_for_line("fertig")) << linux_side.log();
        linux_shot = linux_side.settled(w.x, w.y, kW, kH);
    }
    std::system((std::string("rm -rf '") + dir + "'").c_str());
    long ink = 0;
    for (std::uint32_t c : linux_shot.px) ink += c != kWhite;
    EXPECT_GT(ink, 10000) << "the Linux build drew next to nothing";
    EXPECT_TRUE(same_pixels(windows, linux_shot));
}

} // namespace
