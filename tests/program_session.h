// A program on an X server of its own, for the end-to-end tests of the SDL and the Win32 door:
// the server, a window manager if asked, the program (a Windows one under Wine, in the prefix
// KB_WINE_PREFIX names), its log, and xdotool on the same server.
#pragma once

#include "x_session.h"

#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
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
    explicit ProgramSession(std::string dir) : XSession(std::move(dir)) {
        skip_specks_ = true; // Wine's hidden helper windows
    }
    ~ProgramSession() { end(); }

    // Starts Xvfb (without a window manager) and connects to it: on any free display, or on
    // the first free one of KB_XVFB_DISPLAYS ("71 72 73") on a shared machine.
    void start_server(int width = kScreenW, int height = kScreenH) {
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
            ASSERT_TRUE(xvfb_.start({"Xvfb", ":" + n, "-screen", "0", screen, "-nolisten", "tcp"},
                                    base_env(), dir_ + "/xvfb.log"));
            if (connect(":" + n)) {
                ASSERT_NO_FATAL_FAILURE(check_server());
                return;
            }
            xvfb_.stop(SIGTERM); // another's server on that number
        }
        FAIL() << "none of the displays " << numbers << " is free";
    }

    // A window manager on the server (openbox), once it has taken over.
    void start_window_manager() {
        ASSERT_TRUE(wm_.start({"openbox", "--sm-disable"}, program_env(), dir_ + "/wm.log"))
            << "openbox is not installed";
        ASSERT_TRUE(wait_until([&] {
                        return !atoms(root_, "_NET_SUPPORTING_WM_CHECK").empty() || !wm_.running();
                    }) &&
                    wm_.running())
            << "openbox did not take over: " << slurp(dir_ + "/wm.log");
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

    std::vector<std::string> program_env() {
        std::vector<std::string> env = base_env();
        env.push_back("DISPLAY=" + display_);
        env.push_back("WINEPREFIX=" + env_or("KB_WINE_PREFIX", ""));
        env.push_back("WINEDEBUG=-all");
        env.push_back("WINEDLLOVERRIDES=mscoree,mshtml=");
        return env;
    }

  private:
    static std::vector<std::string> base_env() {
        return environment_without(
            {"DISPLAY", "WINEPREFIX", "WINEDEBUG", "KRITZELBAU_PLATFORM", "SDL_VIDEODRIVER"});
    }

    Child program_, wm_;
    bool wine_ = false; // Wine's server may be running: stop it at the end
};

} // namespace kbtest
