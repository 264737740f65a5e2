/*
 * Runs a private Xvfb for a test and gives it child processes, screenshots, window queries and
 * fake input. Start-up goes from start_private_server through start_server and connect to
 * check_server, and stop_private_server undoes it. The queries and input calls go through dpy_ and
 * root_, which connect sets, so they need a started server. Child owns a process by its pid and
 * keeps its wait status once collected; the server is held as such a child too. Waiting for a
 * child, a connection or progress is done by polling in wait_until, while the display number is
 * read from a pipe under a deadline of its own.
 */
#include "x_session.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <thread>

extern char** environ;

namespace kbtest {

namespace {

// Windows vanish between listing and asking; the answers for them are simply empty.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

} // namespace

// The condition is asked before the clock, so it is tried at least once even with a limit of zero,
// and once more after the last sleep.
bool wait_until(const std::function<bool()>& done, Clock::duration limit) {
    const Clock::time_point end = Clock::now() + limit;
    for (;;) {
        if (done()) return true;
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(5ms);
    }
}

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string describe(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("killed by ") + strsignal(WTERMSIG(status));
    return "wait status " + std::to_string(status);
}

std::string hex(std::uint32_t c) {
    std::ostringstream s;
    s << '#' << std::hex << std::setw(6) << std::setfill('0') << c;
    return s.str();
}

std::vector<std::string> environment_without(const std::vector<std::string>& names) {
    std::vector<std::string> env;
    for (char** p = environ; *p; ++p) {
        const std::string v = *p;
        bool drop = false;
        // Comparing with the '=' included keeps longer names: "DISPLAY" drops "DISPLAY=:0" but
        // leaves "DISPLAY_X=1".
        for (const std::string& n : names) drop = drop || v.compare(0, n.size() + 1, n + "=") == 0;
        if (!drop) env.push_back(v);
    }
    return env;
}

bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

long cpu_ticks(pid_t pid) {
    const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    // The command name stands in parentheses and may itself hold spaces or ')', so fields are
    // counted from the last one. A process that is gone gives an empty text, hence no parenthesis
    // and -1.
    const std::size_t paren = stat.rfind(')');
    if (paren == std::string::npos) return -1;
    std::istringstream in(stat.substr(paren + 1));
    std::string field;
    // The text after the name begins at field 3; eleven reads use up fields 3 to 13, which leaves
    // 14 and 15, utime and stime, for the next line.
    for (int i = 3; i <= 13; ++i) in >> field; // state ... cmajflt
    long utime = 0, stime = 0;
    in >> utime >> stime;
    return in ? utime + stime : -1;
}

// Any earlier child must have ended before this is called again, because pid_ and status_ are
// overwritten. On failure pid_ is -1, so running(), wait_exit() and stop() treat the object as
// holding no process.
bool Child::start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  const std::string& log, std::string& why) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    // These arrays borrow the strings' own storage, so argv and env must stay unchanged until the
    // spawn returns. Both need a closing null pointer.
    std::vector<char*> a, e;
    for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    for (const std::string& s : env) e.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    e.push_back(nullptr);
    status_.reset();
    // The error comes back as the return value, not in errno, which is why strerror is given rc.
    const int rc = posix_spawnp(&pid_, a[0], &fa, nullptr, a.data(), e.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc == 0) return true;
    pid_ = -1;
    why = argv[0] + ": " + std::strerror(rc);
    return false;
}

bool Child::start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  const std::string& log) {
    std::string why;
    return start(argv, env, log, why);
}

void Child::signal(int sig) {
    if (running()) kill(pid_, sig);
}

std::optional<int> Child::wait_exit(Clock::duration limit) {
    if (pid_ <= 0) return std::nullopt;
    wait_until([&] { return reaped(); }, limit);
    return status_;
}

void Child::stop(int sig) {
    if (!running()) return;
    kill(pid_, sig);
    // This tests whether a status arrived, not its value: an exit status of 0 also counts as
    // ended. A child that outlasts the five seconds falls through to SIGKILL.
    if (sig != SIGKILL && wait_exit(5s)) return;
    kill(pid_, SIGKILL);
    int st = 0;
    if (waitpid(pid_, &st, 0) == pid_) status_ = st;
}

// A wait status can be collected from the system just once, so it is kept in status_ and later
// calls answer from there. After that the pid may belong to another process, which is why signal()
// and stop() ask running() before they kill.
bool Child::reaped() {
    if (status_) return true;
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) != pid_) return false;
    status_ = st;
    return true;
}

void expect_exit_zero(Child& program) {
    const std::optional<int> st = program.wait_exit();
    ASSERT_TRUE(st) << "the program is still running";
    EXPECT_TRUE(WIFEXITED(*st) && WEXITSTATUS(*st) == 0) << describe(*st);
}

std::ostream& operator<<(std::ostream& o, Point p) { return o << '(' << p.x << ',' << p.y << ')'; }

// For p = (5,5) this sets x 4 to 5 and y 4 to 5. Image::set checks no bounds, so p must lie at
// least one pixel in from the left and top edges.
void paint_dot(Image& img, Point p, std::uint32_t c) {
    for (int y = p.y - 1; y <= p.y; ++y)
        for (int x = p.x - 1; x <= p.x; ++x) img.set(x, y, c);
}

void paint_line(Image& img, Point a, Point b, std::uint32_t c) {
    // Each direction is -1, 0 or 1. From (2,3) to (5,0) dx is 1, dy is -1 and n is 3, which sets
    // (2,3), (3,2), (4,1) and (5,0). With a equal to b, n is 0 and one pixel is set.
    const int dx = (b.x > a.x) - (b.x < a.x), dy = (b.y > a.y) - (b.y < a.y);
    const int n = std::max(std::abs(b.x - a.x), std::abs(b.y - a.y));
    ASSERT_TRUE(a.x == b.x || a.y == b.y || std::abs(b.x - a.x) == std::abs(b.y - a.y));
    for (int i = 0; i <= n; ++i) img.set(a.x + i * dx, a.y + i * dy, c);
}

void paint_stroke(Image& img, Point from, Point to, std::uint32_t c) {
    paint_dot(img, from, c);
    paint_line(img, from, to, c);
}

testing::AssertionResult same_pixels(const Image& shot, const Image& want) {
    if (shot.width != want.width || shot.height != want.height)
        return testing::AssertionFailure() << "screenshot is " << shot.width << "x" << shot.height
                                           << ", want " << want.width << "x" << want.height;
    long bad = 0;
    std::ostringstream first;
    for (int y = 0; y < want.height; ++y)
        for (int x = 0; x < want.width; ++x)
            if (shot.at(x, y) != want.at(x, y) && bad++ < 10)
                first << "\n  " << Point{x, y} << " is " << hex(shot.at(x, y)) << ", want "
                      << hex(want.at(x, y));
    if (bad == 0) return testing::AssertionSuccess();
    return testing::AssertionFailure() << bad << " pixels differ, first:" << first.str();
}

// Looks at w itself, then depth first through its children, `depth` generations down; 0 means no
// match. A window that vanishes meanwhile makes XQueryTree fail and ends just that branch.
Window find_named(Display* d, Window w, const std::string& name, int depth) {
    char* n = nullptr;
    if (XFetchName(d, w, &n) && n) {
        const bool match = name == n;
        XFree(n);
        if (match) return w;
    }
    if (depth == 0) return 0;
    Window r, p, *kids = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, w, &r, &p, &kids, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) found = find_named(d, kids[i], name, depth - 1);
    if (kids) XFree(kids);
    return found;
}

void XSession::start_private_server(const std::string& prefix) {
    if (!on_path("Xvfb"))
        GTEST_SKIP() << "Xvfb is not installed (Debian: apt-get install xvfb); these tests run "
                        "on an X server of their own";
    // mkdtemp replaces the X's in place, so the string must be writable and holds the real path
    // afterwards.
    std::string dir = "/tmp/" + prefix + "-XXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr) << std::strerror(errno);
    dir_ = dir;
    ASSERT_NO_FATAL_FAILURE(start_server());
}

void XSession::start_server(int width, int height) {
    width_ = width;
    height_ = height;
    // Xvfb writes its display number to this pipe once it accepts connections.
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    // Both ends were made close-on-exec; clearing the flag on the write end alone lets Xvfb
    // inherit it under the same number that -displayfd names.
    fcntl(fds[1], F_SETFD, 0);
    std::string why;
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::vector<std::string> argv = server_launcher_;
    for (const std::string& a : {std::string("Xvfb"), std::string("-displayfd"),
                                 std::to_string(fds[1]), std::string("-screen"), std::string("0"),
                                 screen, std::string("-nolisten"), std::string("tcp")})
        argv.push_back(a);
    argv.insert(argv.end(), server_options_.begin(), server_options_.end());
    const bool started = xvfb_.start(argv, environment_without({}), dir_ + "/xvfb.log", why);
    // With this copy open, the read below would not see end of file when the server dies, and the
    // loop would run to its deadline.
    close(fds[1]);
    std::string number;
    const Clock::time_point end = Clock::now() + kPatience;
    // Reads one character at a time up to the newline, so "99\n" becomes display ":99". The poll
    // gives up after 100 ms so that the deadline is looked at even when nothing comes.
    for (char c = 0; started && c != '\n' && Clock::now() < end;) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        if (read(fds[0], &c, 1) != 1) break; // the server died
        if (c >= '0' && c <= '9') number += c;
    }
    close(fds[0]);
    // The checks wait until both pipe ends are closed, because a failing ASSERT returns from here
    // at once.
    ASSERT_TRUE(started) << why;
    ASSERT_FALSE(number.empty()) << "Xvfb reported no display";
    ASSERT_TRUE(connect(":" + number)) << "cannot connect to Xvfb on :" << number;
    ASSERT_NO_FATAL_FAILURE(check_server());
}

bool XSession::connect(const std::string& display) {
    wait_until(
        [&] { return (dpy_ = XOpenDisplay(display.c_str())) != nullptr || !xvfb_.running(); });
    if (dpy_ && xvfb_.running()) {
        display_ = display;
        // Xlib's default handler ends the process on an error. This one is set for the whole
        // process, so it covers its other X connections too.
        XSetErrorHandler(ignore_x_errors);
        root_ = DefaultRootWindow(dpy_);
        return true;
    }
    if (dpy_) XCloseDisplay(dpy_); // another's server on that number
    dpy_ = nullptr;
    return false;
}

void XSession::check_server() {
    int event, error, major, minor;
    ASSERT_TRUE(XTestQueryExtension(dpy_, &event, &error, &major, &minor))
        << "Xvfb on " << display_ << " has no XTest extension";
    const Visual* v = DefaultVisual(dpy_, DefaultScreen(dpy_));
    // grab() takes the low 24 bits of a pixel as 0xRRGGBB without converting, which holds just for
    // these masks.
    ASSERT_EQ(v->red_mask, 0xFF0000ul);
    ASSERT_EQ(v->green_mask, 0x00FF00ul);
    ASSERT_EQ(v->blue_mask, 0x0000FFul);
}

// May be called repeatedly, as the destructor does after a fixture's own stop: dpy_ is null by
// then and Child::stop returns when nothing runs.
void XSession::stop_server() {
    if (dpy_) XCloseDisplay(dpy_);
    dpy_ = nullptr;
    xvfb_.stop(SIGTERM);
}

void XSession::stop_private_server() {
    stop_server();
    if (dir_.empty()) return;
    std::error_code ignored; // a directory left behind fails no test
    std::filesystem::remove_all(dir_, ignored);
    dir_.clear();
}

Image XSession::grab(int x, int y, int w, int h) {
    XImage* xi = XGetImage(dpy_, root_, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h),
                           AllPlanes, ZPixmap);
    // A rectangle reaching beyond the root makes the request fail; the error is ignored by the
    // handler and an empty image comes back.
    if (!xi) return {};
    Image img(w, h, 0);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            img.set(i, j, static_cast<std::uint32_t>(XGetPixel(xi, i, j)) & 0xFFFFFF);
    XDestroyImage(xi);
    return img;
}

std::uint32_t XSession::pixel(Point p) {
    const Image img = grab(p.x, p.y, 1, 1);
    // Grabbed pixels are masked to 24 bits, so 0xFFFFFFFF cannot be mistaken for a colour, not
    // even white.
    return img.px.empty() ? 0xFFFFFFFF : img.px[0];
}

std::vector<TopWindow> XSession::viewable_top_windows() {
    std::vector<TopWindow> out;
    Window r, p, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy_, root_, &r, &p, &kids, &n)) return out;
    for (unsigned i = 0; i < n; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(dpy_, kids[i], &a) || a.map_state != IsViewable) continue;
        if (skip_specks_ && a.width <= 1 && a.height <= 1) continue;
        TopWindow t{kids[i], "", a.x, a.y, a.width, a.height, a.border_width};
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

std::optional<TopWindow> XSession::window_named(const std::string& name) {
    for (const TopWindow& t : viewable_top_windows())
        if (t.name == name) return t;
    return std::nullopt;
}

std::vector<unsigned long> XSession::atoms(Window w, const char* property) {
    Atom type = None;
    int format = 0;
    unsigned long n = 0, rest = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    // The length of 64 counts 32-bit units, so at most 64 items are returned. Xlib hands format 32
    // data over as an array of long, even where long has 64 bits, hence the casts. A missing
    // property still gives Success, but with format 0.
    if (XGetWindowProperty(dpy_, w, XInternAtom(dpy_, property, False), 0, 64, False,
                           AnyPropertyType, &type, &format, &n, &rest, &data) == Success &&
        data && format == 32)
        out.assign(reinterpret_cast<unsigned long*>(data),
                   reinterpret_cast<unsigned long*>(data) + n);
    if (data) XFree(data);
    return out;
}

void XSession::send_delete_window(Window w) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server sends the event to the client that created the window,
    // whatever events it selected.
    XSendEvent(dpy_, w, False, NoEventMask, &ev);
    XSync(dpy_, False);
}

void XSession::move(Point p) {
    XTestFakeMotionEvent(dpy_, DefaultScreen(dpy_), p.x, p.y, CurrentTime);
    // Xlib buffers requests; the round trip makes sure the server has processed the motion before
    // the caller goes on.
    XSync(dpy_, False);
}

void XSession::button(unsigned b, bool down) {
    XTestFakeButtonEvent(dpy_, b, down ? True : False, CurrentTime);
    XSync(dpy_, False);
}

void XSession::key(KeySym sym) {
    const KeyCode code = XKeysymToKeycode(dpy_, sym);
    // Keycode 0 means that the layout lacks the symbol. No modifier is pressed, so a symbol that
    // needs Shift arrives as its key's plain one.
    ASSERT_NE(code, 0) << "no key for " << XKeysymToString(sym);
    XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
    XSync(dpy_, False);
}

void XSession::let_catch_up(Child& program, long ticks) {
    XSync(dpy_, False);
    const long start = cpu_ticks(program.pid());
    ASSERT_GE(start, 0) << "the program is gone";
    // Measures processor time and not elapsed time, so a busy machine makes this wait longer
    // instead of returning too early. A program that sleeps gathers no ticks and runs into the
    // limit.
    ASSERT_TRUE(wait_until([&] { return cpu_ticks(program.pid()) >= start + ticks; }))
        << "the program stopped running";
}

} // namespace kbtest
