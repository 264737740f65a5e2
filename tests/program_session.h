// A program on an X server of its own, the one harness of the end-to-end tests of the SDL and the
// Win32 door (e2e_test, wine_test, door_test): the server, a window manager if asked, the program
// (a Windows one under Wine, in the prefix KB_WINE_PREFIX names), its log, and the input a user
// gives (XTest from this process, xdotool, setxkbmap) on the same server.
#pragma once

#include "x_session.h"

#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kbtest {

inline std::string env_or(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

// One X server, a window manager if asked, the program under test on it (a Windows one under
// Wine, with the prefix's Wine server), and the tools that drive it.
class ProgramSession : public XSession {
  public:
    explicit ProgramSession(std::string dir = "") : XSession(std::move(dir)) {
        skip_specks_ = true; // Wine's hidden helper windows
    }
    ~ProgramSession() { end(); }

    // Starts Xvfb (without a window manager) and connects to it: on any free display, or on
    // the first free one of KB_XVFB_DISPLAYS ("71 72 73") on a shared machine. With the
    // launcher and the options server_launcher_ and server_options_ give.
    void start_server(int width = kScreenW, int height = kScreenH) override {
        const std::string numbers = env_or("KB_XVFB_DISPLAYS", "");
        if (numbers.empty()) {
            XSession::start_server(width, height);
            return;
        }
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        width_ = width;
        height_ = height;
        std::istringstream in(numbers);
        for (std::string n; in >> n;) {
            if (access(("/tmp/.X" + n + "-lock").c_str(), F_OK) == 0) continue; // taken
            std::vector<std::string> argv = server_launcher_;
            for (const std::string& a : std::vector<std::string>{"Xvfb", ":" + n, "-screen", "0",
                                                                 screen, "-nolisten", "tcp"})
                argv.push_back(a);
            argv.insert(argv.end(), server_options_.begin(), server_options_.end());
            ASSERT_TRUE(xvfb_.start(argv, base_env(), dir_ + "/xvfb.log"));
            if (connect(":" + n)) {
                ASSERT_NO_FATAL_FAILURE(check_server());
                return;
            }
            xvfb_.stop(SIGTERM); // another's server on that number
        }
        FAIL() << "none of the displays " << numbers << " is free";
    }

    // A window manager on the server, once it has taken over the screen: openbox, or Mutter as
    // GNOME runs it on X, or KDE's KWin on X (compositing managers). What they write (kwinrc,
    // caches) stays in the session's directory, not the user's home.
    void start_window_manager(const std::string& name = "openbox") {
        struct Manager {
            const char* name;
            std::vector<std::string> argv;
        };
        const Manager managers[] = {{"openbox", {"openbox", "--sm-disable"}},
                                    {"mutter", {"mutter", "--x11", "--replace"}},
                                    {"kwin_x11", {"kwin_x11", "--replace"}}};
        const Manager* m = nullptr;
        for (const Manager& k : managers)
            if (name == k.name) m = &k;
        ASSERT_TRUE(m) << "no window manager \"" << name << "\" known here";
        ASSERT_TRUE(on_path(name)) << name << " is not installed (scripts/deps.sh)";
        std::vector<std::string> env = program_env();
        if (name != "openbox") {
            env = without(program_env(),
                          {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"});
            for (const char* d : {"CONFIG", "CACHE", "DATA", "STATE"})
                env.push_back(std::string("XDG_") + d + "_HOME=" + dir_ + "/wm-" + d);
        }
        // A manager before it may have left its mark.
        XDeleteProperty(dpy_, root_, XInternAtom(dpy_, "_NET_SUPPORTING_WM_CHECK", False));
        XSync(dpy_, False);
        std::string why;
        ASSERT_TRUE(wm_.start(m->argv, env, dir_ + "/wm.log", why)) << why;
        ASSERT_TRUE(wait_until([&] {
                        return !atoms(root_, "_NET_SUPPORTING_WM_CHECK").empty() || !wm_.running();
                    }) &&
                    wm_.running())
            << name << " did not take over the screen: " << slurp(dir_ + "/wm.log");
    }
    void stop_window_manager() { wm_.stop(SIGTERM); }

    // The server's keyboard layout (setxkbmap), for every program started after it: Wine reads
    // it once, at its start.
    void set_keyboard(const std::string& layout) {
        ASSERT_TRUE(on_path("setxkbmap")) << "setxkbmap is not installed (scripts/deps.sh)";
        ASSERT_NO_FATAL_FAILURE(wine_tool({"setxkbmap", layout}));
    }

    // Where the window's client area is on the screen, through the frames a manager puts
    // around it.
    std::optional<TopWindow> client_named(const std::string& name) {
        const Window w = find_named(dpy_, root_, name);
        XWindowAttributes a;
        int x = 0, y = 0;
        Window child;
        if (!w || !XGetWindowAttributes(dpy_, w, &a) ||
            !XTranslateCoordinates(dpy_, w, root_, 0, 0, &x, &y, &child))
            return std::nullopt;
        return TopWindow{w, name, x, y, a.width, a.height};
    }

    // A key as xdotool is to type it on this server: a dead key by the number of the key the
    // layout has it on unshifted. By name xdotool types one on a spare key of its own, which
    // Wine, having taken in the layout at the program's start, does not take as that dead key.
    std::string key_of_layout(const std::string& name) {
        const KeySym sym = XStringToKeysym(name.c_str());
        if (name.rfind("dead_", 0) != 0 || sym == NoSymbol) return name;
        int min = 0, max = 0, per = 0;
        XDisplayKeycodes(dpy_, &min, &max);
        // Asked afresh: the layout may have changed since this connection last looked.
        KeySym* map = XGetKeyboardMapping(dpy_, static_cast<KeyCode>(min), max - min + 1, &per);
        std::string key = name;
        for (int code = min; map && code <= max; ++code)
            if (map[(code - min) * per] == sym) {
                key = std::to_string(code);
                break;
            }
        if (map) XFree(map);
        return key;
    }

    // Every viewable window with a name, through the frames a manager puts around them, where
    // it is on the screen; not those of 1x1 (Wine's hidden helpers).
    std::vector<TopWindow> named_windows() {
        std::vector<TopWindow> out;
        collect_named(root_, 3, out);
        return out;
    }

    // The program, under Wine when it is a Windows one, in the user's environment on this
    // server and `extra_env`; its stdout and stderr go to the log, which starts empty.
    void run(const std::string& program, bool wine = true,
             const std::vector<std::string>& extra_env = {},
             const std::vector<std::string>& args = {}) {
        std::vector<std::string> env = program_env();
        env.insert(env.end(), extra_env.begin(), extra_env.end());
        std::vector<std::string> argv;
        if (wine) argv.push_back("wine");
        argv.push_back(program);
        argv.insert(argv.end(), args.begin(), args.end());
        wine_ = wine_ || wine;
        ASSERT_NO_FATAL_FAILURE(run_in(argv, env));
    }
    // A Linux program in exactly the environment `env` (no display of this server unless it
    // says so).
    void run_in(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
        std::remove(log_path().c_str()); // what an earlier run said is not this one's
        std::string why;
        ASSERT_TRUE(program_.start(argv, env, log_path(), why)) << why;
    }
    Child& program() { return program_; }

    std::string log_path() const { return dir_ + "/program.log"; }
    std::string log() { return slurp(log_path()); }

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

    void expect_exit_zero() { kbtest::expect_exit_zero(program_); }
    // The program's wait status once it has ended; nothing while it runs on after `limit`.
    std::optional<int> program_status(Clock::duration limit = kPatience) {
        return program_.wait_exit(limit);
    }
    bool program_running() { return program_.running(); }
    void let_program_catch_up() { let_catch_up(program_); }
    void signal_program(int sig) { program_.signal(sig); }

    // Everything stopped: the program, Wine's server, the X server.
    void end() {
        if (wine_) {
            Child k;
            if (k.start({"wineserver", "-k"}, program_env(), dir_ + "/wineserver.log"))
                k.wait_exit(20s);
            wine_ = false;
        }
        program_.stop(SIGTERM);
        wm_.stop(SIGTERM);
        stop_server();
    }

    // The user's environment on this server; Wine's prefix where a test names one.
    std::vector<std::string> program_env() {
        std::vector<std::string> env = base_env();
        env.push_back("DISPLAY=" + display_);
        if (!env_or("KB_WINE_PREFIX", "").empty()) {
            env.push_back("WINEPREFIX=" + env_or("KB_WINE_PREFIX", ""));
            env.push_back("WINEDEBUG=-all");
            env.push_back("WINEDLLOVERRIDES=mscoree,mshtml=");
        }
        return env;
    }

  private:
    static std::vector<std::string> base_env() {
        return environment_without(
            {"DISPLAY", "WINEPREFIX", "WINEDEBUG", "KRITZELBAU_PLATFORM", "SDL_VIDEODRIVER"});
    }
    static std::vector<std::string> without(std::vector<std::string> env,
                                            const std::vector<std::string>& names) {
        env.erase(std::remove_if(env.begin(), env.end(),
                                 [&](const std::string& v) {
                                     for (const std::string& n : names)
                                         if (v.compare(0, n.size() + 1, n + "=") == 0) return true;
                                     return false;
                                 }),
                  env.end());
        return env;
    }

    void collect_named(Window w, int depth, std::vector<TopWindow>& out) {
        Window r, p, *kids = nullptr;
        unsigned n = 0;
        if (!XQueryTree(dpy_, w, &r, &p, &kids, &n)) return;
        for (unsigned i = 0; i < n; ++i) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(dpy_, kids[i], &a) || a.map_state != IsViewable) continue;
            char* name = nullptr;
            if (XFetchName(dpy_, kids[i], &name) && name) {
                TopWindow t{kids[i], name, 0, 0, a.width, a.height, a.border_width};
                XFree(name);
                Window child;
                if (a.width > 1 && a.height > 1 &&
                    XTranslateCoordinates(dpy_, kids[i], root_, 0, 0, &t.x, &t.y, &child))
                    out.push_back(t);
            } else if (depth > 1) {
                collect_named(kids[i], depth - 1, out); // a frame: its client is inside
            }
        }
        if (kids) XFree(kids);
    }

    Child program_, wm_;
    bool wine_ = false; // Wine's server may be running: stop it at the end
};

} // namespace kbtest
