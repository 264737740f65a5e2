// The drawing program end to end: the real binary in a real X11 window on a private Xvfb,
// driven by real X input (XTest) and judged by the exact pixels on the screen.
//
// Each test starts its own X server, so tests may run in parallel and never touch the
// developer's display. Every wait is bounded, and whatever is still running is killed at the end.

#include "program_session.h"
#include "x_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kbtest;

// The application's title: the program file's name, every letter after the first lower-cased.
constexpr const char* kDialogCaption = "kritzeldemo";

class Kritzeldemo : public testing::Test, public ProgramSession {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(start_private_server("kb-e2e")); }

    void TearDown() override {
        program().stop();
        if (HasFailure() && !dir_.empty())
            std::fprintf(stderr, "--- the program's output:\n%s--- Xvfb's output:\n%s",
                         log().c_str(), slurp(dir_ + "/xvfb.log").c_str());
        end();
        stop_private_server();
    }

    // Starts a program in the user's environment on the test's display.
    void start_program(const std::vector<std::string>& argv) {
        ASSERT_NO_FATAL_FAILURE(
            run(argv[0], false, {}, std::vector<std::string>(argv.begin() + 1, argv.end())));
    }

    // Runs the program (the drawing program unless told otherwise) and returns once its window
    // is mapped and painted white.
    void start_demo(const std::vector<std::string>& argv = {KB_DEMO}) {
        ASSERT_NO_FATAL_FAILURE(start_program(argv));
        std::optional<TopWindow> w;
        ASSERT_TRUE(wait_until([&] {
            return (w = window_named(kCaption)) || !program().running();
        })) << "no window \""
            << kCaption << "\" appeared";
        ASSERT_TRUE(w) << "the program ended before its window appeared: "
                       << describe(program().wait_exit().value_or(0));
        main_ = *w;
        long not_white = 0;
        const bool white = wait_until([&] {
            const Image shot = grab();
            not_white = 0;
            for (std::uint32_t c : shot.px) not_white += c != kWhite;
            return !shot.px.empty() && not_white == 0;
        });
        ASSERT_TRUE(white) << not_white << " pixels of the screen are not white";
        // Mapped first and fitted to the work area afterwards: the geometry of now, not then.
        w = window_named(kCaption);
        ASSERT_TRUE(w) << "the window went away";
        main_ = *w;
    }

    // A window of the program's other than its drawing window: one of its dialogs.
    std::optional<TopWindow> dialog() {
        for (const TopWindow& t : viewable_top_windows())
            if (t.id != main_.id && t.id != own_window_) return t;
        return std::nullopt;
    }

    // Waits for a dialog to be shown and painted (its top-left pixel in the dialog colour).
    void wait_for_dialog(TopWindow& out) {
        std::optional<TopWindow> d;
        ASSERT_TRUE(wait_until([&] { return (d = dialog()) || !program().running(); }))
            << "no dialog appeared";
        ASSERT_TRUE(d) << "the program ended without a dialog: "
                       << describe(program().wait_exit().value_or(0));
        const Point corner{d->x, d->y};
        ASSERT_TRUE(wait_until([&] { return pixel(corner) == kDialogFace; }))
            << "the dialog at " << corner << " was never painted";
        out = *d;
    }

    // No manager, openbox, mutter or kwin_x11: `manager` names it, empty for none.
    void start_manager(const std::string& manager) {
        if (!manager.empty()) start_window_manager(manager);
    }

    // The program has said `line` on its output.
    bool said(const std::string& line) {
        return ("\n" + log()).find("\n" + line + "\n") != std::string::npos;
    }

    // The first line the program has said that begins with `start`, once it is whole (the
    // program may be writing it); empty if it never comes.
    std::string said_line(const std::string& start) {
        std::string line;
        wait_until([&] {
            const std::string out = "\n" + log();
            const std::size_t at = out.find("\n" + start), end = out.find('\n', at + 1);
            if (at == std::string::npos || end == std::string::npos) return false;
            line = out.substr(at + 1, end - at - 1);
            return true;
        });
        return line;
    }

    // Runs the probe in `mode` to its report, "<mode> <a> <b>", and reads the two counts.
    void probe_counts(const std::string& mode, int& a, int& b) {
        ASSERT_NO_FATAL_FAILURE(start_program({KB_PROBE, mode}));
        const std::string line = said_line(mode + " ");
        ASSERT_FALSE(line.empty()) << "the probe in mode " << mode << " never reported";
        ASSERT_EQ(std::sscanf(line.c_str(), (mode + " %d %d").c_str(), &a, &b), 2) << line;
    }

    // Presses at p and waits for the dot, so that press and release never fall between two of
    // the program's polls (it would draw nothing then).
    void press_at(Point p) {
        const Point corner{p.x - 1, p.y - 1};
        const std::uint32_t before = pixel(corner);
        move(p);
        button(1, true);
        ASSERT_TRUE(wait_until([&] { return pixel(corner) != before; })) << "no dot at " << p;
    }

    void release_at(Point p) {
        const std::uint32_t before = pixel(p);
        move(p);
        button(1, false);
        ASSERT_TRUE(wait_until([&] { return pixel(p) != before; })) << "no line to " << p;
    }

    void stroke(Point from, Point to) {
        ASSERT_NO_FATAL_FAILURE(press_at(from));
        ASSERT_NO_FATAL_FAILURE(release_at(to));
    }

    // With KB_UPDATE_SCREENSHOTS=1, the screen becomes the README's picture.
    void keep_for_readme(const Image& shot) {
        const char* update = std::getenv("KB_UPDATE_SCREENSHOTS");
        if (!update || std::string(update) != "1") return;
        const std::string ppm = dir_ + "/shot.ppm";
        {
            std::ofstream out(ppm, std::ios::binary);
            out << "P6\n" << shot.width << ' ' << shot.height << "\n255\n";
            for (std::uint32_t c : shot.px) {
                const char rgb[3] = {static_cast<char>(c >> 16), static_cast<char>(c >> 8),
                                     static_cast<char>(c)};
                out.write(rgb, 3);
            }
        }
        const std::string docs = std::string(KB_SOURCE_DIR) + "/docs";
        mkdir(docs.c_str(), 0755);
        Child convert;
        std::string why;
        // Stripped of time stamps, so that an unchanged picture leaves the file unchanged.
        ASSERT_TRUE(convert.start({"convert", ppm, "-strip", docs + "/kritzeldemo.png"},
                                  environment_without({}), dir_ + "/convert.log", why))
            << why;
        const std::optional<int> st = convert.wait_exit();
        EXPECT_TRUE(st && WIFEXITED(*st) && WEXITSTATUS(*st) == 0) << "convert failed";
    }

    Window own_window_ = 0;
    TopWindow main_;
};

Image blank() { return Image(kScreenW, kScreenH, kWhite); }

TEST_F(Kritzeldemo, WindowCoversTheScreenWhiteWithItsCaption) {
    ASSERT_NO_FATAL_FAILURE(start_demo());
    EXPECT_EQ(main_.x, 0);
    EXPECT_EQ(main_.y, 0);
    EXPECT_EQ(main_.width, kScreenW);
    EXPECT_EQ(main_.height, kScreenH);
    EXPECT_EQ(main_.border, 0);

    // A window manager shows this one in its title bar.
    Atom type = None;
    int format = 0;
    unsigned long n = 0, rest = 0;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(dpy_, main_.id, XInternAtom(dpy_, "_NET_WM_NAME", False), 0, 256,
                                 False, XInternAtom(dpy_, "UTF8_STRING", False), &type, &format, &n,
                                 &rest, &data),
              Success);
    EXPECT_EQ(std::string(data ? reinterpret_cast<char*>(data) : "", n), kCaption);
    if (data) XFree(data);

    EXPECT_TRUE(same_pixels(grab(), blank()));
    EXPECT_TRUE(program().running());
}

TEST_F(Kritzeldemo, SessionDrawsBlackThenRedAndEndsWithBeenden) {
    ASSERT_NO_FATAL_FAILURE(start_demo());
    const Point a{400, 150}, b{200, 150}; // black, leftwards
    const Point c{300, 300}, d{500, 500}; // red, diagonal
    const Point e{650, 450}, f{650, 250}; // red, upwards
    const Point right_click{900, 300}, double_click{800, 600};

    ASSERT_NO_FATAL_FAILURE(stroke(a, b));
    ASSERT_NO_FATAL_FAILURE(key(XK_a));
    ASSERT_NO_FATAL_FAILURE(let_program_catch_up());
    ASSERT_NO_FATAL_FAILURE(stroke(c, d));
    ASSERT_NO_FATAL_FAILURE(stroke(e, f));
    move(right_click);
    button(3, true);
    button(3, false);
    move(double_click);
    button(1, true);
    button(1, false);
    std::this_thread::sleep_for(100ms); // a person's double-click, well inside SDL's 500 ms
    button(1, true);
    button(1, false);

    TopWindow dlg;
    ASSERT_NO_FATAL_FAILURE(wait_for_dialog(dlg));
    EXPECT_EQ(dlg.name, kDialogCaption);
    EXPECT_EQ(dlg.x, kScreenW - 110);
    EXPECT_EQ(dlg.y, kScreenH - 80);

    const Image shot = grab();
    Image want = blank();
    paint_stroke(want, a, b, kBlack);
    paint_stroke(want, c, d, kRed);
    paint_stroke(want, e, f, kRed);
    // A double-click leaves up to two dots at one place: the dot is there or not, never half.
    if (shot.at(double_click.x, double_click.y) == kRed) paint_dot(want, double_click, kRed);
    // What the dialog shows is its own affair; where it is, is checked above and at its edge.
    for (int y = dlg.y; y < std::min(dlg.y + dlg.height, kScreenH); ++y)
        for (int x = dlg.x; x < std::min(dlg.x + dlg.width, kScreenW); ++x)
            want.set(x, y, shot.at(x, y));
    EXPECT_TRUE(same_pixels(shot, want));
    ASSERT_NO_FATAL_FAILURE(keep_for_readme(shot));

    ASSERT_NO_FATAL_FAILURE(key(XK_Return));
    ASSERT_NO_FATAL_FAILURE(expect_exit_zero());
}

// The program ends the same way while it waits and while it sits in a stroke.
class KritzeldemoEnds : public Kritzeldemo, public testing::WithParamInterface<bool> {
  protected:
    void hold_button_if_asked() {
        if (GetParam()) {
            ASSERT_NO_FATAL_FAILURE(press_at({300, 300}));
        }
    }
};

TEST_P(KritzeldemoEnds, OnEscWithItsMessageAndNoBeenden) {
    ASSERT_NO_FATAL_FAILURE(start_demo());
    ASSERT_NO_FATAL_FAILURE(hold_button_if_asked());
    ASSERT_NO_FATAL_FAILURE(key(XK_Escape));

    TopWindow dlg;
    ASSERT_NO_FATAL_FAILURE(wait_for_dialog(dlg));
    EXPECT_EQ(dlg.name, kDialogCaption);
    // A plain message dialog is centred on the screen, unlike "Beenden" in the corner.
    EXPECT_EQ(dlg.x, (kScreenW - dlg.width) / 2);
    EXPECT_EQ(dlg.y, (kScreenH - dlg.height) / 2);

    // Once dismissed, nothing else may be shown: a "Beenden" would wait and keep it running.
    ASSERT_NO_FATAL_FAILURE(key(XK_Return));
    ASSERT_NO_FATAL_FAILURE(expect_exit_zero());
}

TEST_P(KritzeldemoEnds, OnCloseAtOnceWithoutDialog) {
    ASSERT_NO_FATAL_FAILURE(start_demo());
    ASSERT_NO_FATAL_FAILURE(hold_button_if_asked());

    // Without it a window manager could only kill the program.
    Atom* protocols = nullptr;
    int n = 0;
    bool asks = false;
    if (XGetWMProtocols(dpy_, main_.id, &protocols, &n)) {
        for (int i = 0; i < n; ++i)
            asks = asks || protocols[i] == XInternAtom(dpy_, "WM_DELETE_WINDOW", False);
        XFree(protocols);
    }
    EXPECT_TRUE(asks) << "the window does not take part in WM_DELETE_WINDOW";

    send_delete_window(main_.id);
    bool dialog_seen = false;
    ASSERT_TRUE(wait_until([&] {
        dialog_seen = dialog_seen || dialog().has_value();
        return !program().running();
    })) << "the program is still running after WM_DELETE_WINDOW";
    EXPECT_FALSE(dialog_seen);
    ASSERT_NO_FATAL_FAILURE(expect_exit_zero());
}

INSTANTIATE_TEST_SUITE_P(, KritzeldemoEnds, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) {
                             return i.param ? "ButtonHeld" : "Waiting";
                         });

// Closing the drawing window is the close query also while a dialog waits for its answer.
TEST_F(Kritzeldemo, OnCloseWhileADialogIsShown) {
    for (const bool beenden : {false, true}) {
        SCOPED_TRACE(beenden ? "\"Beenden\"" : "the ESC message");
        ASSERT_NO_FATAL_FAILURE(start_demo());
        if (beenden) { // the drawing ends with a double-click
            move({500, 500});
            button(1, true);
            button(1, false);
            std::this_thread::sleep_for(100ms);
            button(1, true);
            button(1, false);
        } else {
            ASSERT_NO_FATAL_FAILURE(key(XK_Escape));
        }
        TopWindow dlg;
        ASSERT_NO_FATAL_FAILURE(wait_for_dialog(dlg));
        send_delete_window(main_.id);
        ASSERT_NO_FATAL_FAILURE(expect_exit_zero());
    }
}

TEST_F(Kritzeldemo, CoveredDrawingComesBackWhenUncovered) {
    ASSERT_NO_FATAL_FAILURE(start_demo());
    const Point a{100, 100}, b{300, 100}, c{200, 150}, d{300, 250};
    ASSERT_NO_FATAL_FAILURE(stroke(a, b));
    ASSERT_NO_FATAL_FAILURE(stroke(c, d));
    Image want = blank();
    paint_stroke(want, a, b, kBlack);
    paint_stroke(want, c, d, kBlack);
    ASSERT_TRUE(same_pixels(grab(), want));

    // Stopped, the program cannot repaint: what is on the screen after the cover goes is the
    // server's doing, and only what comes back after it continues is the program's.
    constexpr std::uint32_t kCover = 0x3366CC;
    ASSERT_EQ(kill(program().pid(), SIGSTOP), 0);
    own_window_ = XCreateSimpleWindow(dpy_, root_, 50, 50, 400, 250, 0, 0, kCover);
    XMapRaised(dpy_, own_window_);
    XSync(dpy_, False);
    ASSERT_TRUE(wait_until([&] { return pixel(b) == kCover; })) << "the cover never showed";
    XUnmapWindow(dpy_, own_window_);
    XSync(dpy_, False);
    ASSERT_NE(pixel(b), kBlack) << "the X server restored the window by itself; this test "
                                   "cannot see whether the program repaints";

    ASSERT_EQ(kill(program().pid(), SIGCONT), 0);
    EXPECT_TRUE(wait_until([&] { return same_pixels(grab(), want); }));
    EXPECT_TRUE(same_pixels(grab(), want));
    XDestroyWindow(dpy_, own_window_);
    XSync(dpy_, False);
}

// The X server dies under the program: idle, in the middle of strokes, or with a dialog shown.
// Every time the program says so in one line and ends with status 1 within a second; it never
// spins on the dead connection.
TEST_F(Kritzeldemo, LosingTheDisplayEndsWithStatus1EveryTime) {
    enum Moment { Idle, Drawing, Dialog };
    std::mt19937 random(20261223);
    for (int run = 0; run < 21; ++run) {
        const Moment moment = static_cast<Moment>(run % 3);
        SCOPED_TRACE("run " + std::to_string(run) + ", " +
                     (moment == Idle      ? "idle"
                      : moment == Drawing ? "drawing"
                                          : "dialog shown"));
        if (run > 0) {
            ASSERT_NO_FATAL_FAILURE(start_server());
        }
        ASSERT_NO_FATAL_FAILURE(start_demo());
        Child input;
        if (moment == Dialog) {
            ASSERT_NO_FATAL_FAILURE(key(XK_Escape));
            TopWindow dlg;
            ASSERT_NO_FATAL_FAILURE(wait_for_dialog(dlg));
        } else if (moment == Drawing) {
            // Strokes without pause, from a client of its own that dies with the server.
            std::vector<std::string> argv{"xdotool"};
            for (int i = 0; i < 200; ++i)
                for (const std::string& a : std::initializer_list<std::string>{
                         "mousemove", std::to_string(100 + i % 50 * 20),
                         std::to_string(100 + i % 7), "mousedown", "1", "mousemove",
                         std::to_string(200 + i % 30 * 30), "400", "mouseup", "1"})
                    argv.push_back(a);
            std::string why;
            std::vector<std::string> env = environment_without({"DISPLAY"});
            env.push_back("DISPLAY=" + display_);
            ASSERT_TRUE(input.start(argv, env, dir_ + "/xdotool.log", why)) << why;
        }
        // Our own connection goes first, or Xlib would end this test on the lost link.
        XCloseDisplay(dpy_);
        dpy_ = nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 60));
        ASSERT_TRUE(program().running()) << "the program ended before its display did";
        xvfb_.stop(SIGKILL);
        const Clock::time_point lost = Clock::now();
        // A killed server leaves its lock and socket behind; later servers would skip the number.
        const std::string number = display_.substr(1);
        std::remove(("/tmp/.X" + number + "-lock").c_str());
        std::remove(("/tmp/.X11-unix/X" + number).c_str());
        const std::optional<int> st = program().wait_exit(5s);
        const Clock::duration took = Clock::now() - lost;
        ASSERT_TRUE(st) << "the program still runs 5 s after its display went";
        EXPECT_TRUE(WIFEXITED(*st) && WEXITSTATUS(*st) == 1) << describe(*st);
        EXPECT_LT(took, 1s);
        const std::string said = log();
        EXPECT_TRUE(testing::internal::RE::FullMatch(
            said, "kritzeldemo: [^\n]*Anzeige ist verloren gegangen[^\n]*\n"))
            << said;
        std::remove(log_path().c_str());
        std::remove((dir_ + "/xdotool.log").c_str());
        if (HasFailure()) break;
    }
}

// What was drawn is on the screen while the program sleeps, without another library call: shown
// by the presenter ("sleep"), or by the pump of the program's last call ("pumped"). That present
// does not wait for the server and must still have reached it: nothing else would send it before
// the presenter's watch for a silent program polls, seconds later.
TEST_F(Kritzeldemo, DrawingShowsWhileTheProgramSleeps) {
    struct Case {
        const char* mode;
        Clock::duration within;
    };
    for (const Case& c : {Case{"sleep", 10s}, Case{"pumped", 1500ms}}) {
        SCOPED_TRACE(c.mode);
        ASSERT_NO_FATAL_FAILURE(start_demo({KB_PROGRAMS, c.mode}));
        ASSERT_NO_FATAL_FAILURE(key(XK_space));
        ASSERT_TRUE(wait_until([&] { return said("drawn"); })) << "the program never drew";
        Image want = blank();
        paint_line(want, {100, 100}, {300, 100}, kBlack);
        // The program sleeps for 30 s: whatever shows before then, it did not present itself.
        EXPECT_TRUE(wait_until([&] { return same_pixels(grab(), want); }, c.within));
        EXPECT_TRUE(same_pixels(grab(), want));
        program().stop();
    }
}

// Toolkit code that calls the canvas for a second without pumping: the presenter comes in between
// two calls once a frame, at its first or second try. Before, it tried again after every call
// while the program kept coming back in (tens of thousands of tries, each a membarrier that
// interrupts the program), and got in only 5-27 times in that second. The bound leaves room for
// a presenter starved on a loaded machine: the program then waits out its 20 ms.
TEST_F(Kritzeldemo, CanvasCallsWithoutPumpsAreShownOnceAFrame) {
    int tries = 0, presents = 0;
    ASSERT_NO_FATAL_FAILURE(probe_counts("leinwand", tries, presents));
    EXPECT_GE(presents, 10) << "a second of drawing was shown " << presents << " times";
    EXPECT_LE(tries, 10 * presents + 200)
        << tries << " tries to get in for " << presents << " presents";
}

// A program that presents by its own hand without pumping is never held up for a frame: the
// presenter, having asked in, finds the present made and lets the program go on at once. It held
// each present about a frame (some 60 a second) before. With and without a window manager.
TEST_F(Kritzeldemo, OwnPresentsWithoutPumpsAreNotHeldForAFrame) {
    for (const bool manager : {false, true}) {
        SCOPED_TRACE(manager ? "under openbox" : "no manager");
        if (manager) {
            ASSERT_NO_FATAL_FAILURE(start_window_manager("openbox"));
        }
        if (IsSkipped()) return;
        int presents = 0, held = 0;
        ASSERT_NO_FATAL_FAILURE(probe_counts("zeigen", presents, held));
        EXPECT_GE(presents, 200) << "a second of presenting made " << presents << " presents";
        EXPECT_LE(held, 3) << held << " of " << presents << " presents took 10 ms or more";
        program().stop();
    }
}

// Draw, sleep, erase, move: each frame is on the screen during its sleep.
TEST_F(Kritzeldemo, AnimationShowsEachFrameDuringItsSleep) {
    ASSERT_NO_FATAL_FAILURE(start_demo({KB_PROGRAMS, "animate"}));
    ASSERT_NO_FATAL_FAILURE(key(XK_space));
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const std::string next = i < 7 ? "frame " + std::to_string(i + 1) : "done";
        ASSERT_TRUE(wait_until([&] { return said("frame " + std::to_string(i)); }));
        Image want = blank();
        paint_line(want, {100 + 40 * i, 200}, {100 + 40 * i, 300}, kBlack);
        bool seen = false;
        // The frame must show before the program wakes and erases it (400 ms).
        wait_until([&] { return (seen = same_pixels(grab(), want)) || said(next); });
        EXPECT_TRUE(seen) << "the program went on to the next frame before this one showed";
    }
}

// Pointer moves reach a program that naps a millisecond between its looks at the mouse, and one
// that looks without pause; each line drawn shows while the program goes on looking. Each move
// arrives within half a second: it is due within a poll interval of its arrival.
TEST_F(Kritzeldemo, MovesReachAProgramThatNapsOrLooksWithoutPause) {
    ASSERT_NO_FATAL_FAILURE(start_demo({KB_PROGRAMS, "naps"}));
    ASSERT_NO_FATAL_FAILURE(key(XK_space));
    ASSERT_TRUE(wait_until([&] { return said("ready"); }));
    Image want = blank();
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i % 2 == 0 ? "napping, move " + std::to_string(i)
                                : "without pause, move " + std::to_string(i));
        const Clock::time_point sent = Clock::now();
        move({500 + 40 * i, 600});
        ASSERT_TRUE(wait_until([&] { return said("line " + std::to_string(i)); }));
        EXPECT_LT(Clock::now() - sent, 500ms);
        paint_line(want, {100, 100 + 20 * i}, {300, 100 + 20 * i}, kBlack);
        EXPECT_TRUE(wait_until([&] { return same_pixels(grab(), want); }, 10s));
    }
}

// Ctrl+C and SIGTERM end a program within a second: one that keeps calling the library through
// its close query (status 0), one stuck in a loop without library calls by the signal's own
// default end.
TEST_F(Kritzeldemo, InterruptsEndEveryProgram) {
    struct Case {
        const char* name;
        bool loops;
        int signal;
    };
    const Case cases[] = {
        {"drawing program, SIGINT", false, SIGINT},
        {"drawing program, SIGTERM", false, SIGTERM},
        {"stuck loop, SIGINT", true, SIGINT},
        {"stuck loop, SIGTERM", true, SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
#ifdef KB_TSAN
        // ThreadSanitizer holds a signal back until the thread it came to calls the C library,
        // which a stuck loop never does: the plain and the other sanitized builds test these.
        if (c.loops) continue;
#endif
        if (c.loops) {
            ASSERT_NO_FATAL_FAILURE(start_demo({KB_PROGRAMS, "loop"}));
            ASSERT_NO_FATAL_FAILURE(key(XK_space));
            ASSERT_TRUE(wait_until([&] { return said("looping"); }));
        } else {
            ASSERT_NO_FATAL_FAILURE(start_demo());
        }
        ASSERT_EQ(kill(program().pid(), c.signal), 0);
        const Clock::time_point sent = Clock::now();
        const std::optional<int> st = program().wait_exit(5s);
        const Clock::duration took = Clock::now() - sent;
        ASSERT_TRUE(st) << "still running 5 s after the signal";
        EXPECT_LT(took, 1s);
        if (c.loops)
            EXPECT_TRUE(WIFSIGNALED(*st) && WTERMSIG(*st) == c.signal) << describe(*st);
        else
            EXPECT_TRUE(WIFEXITED(*st) && WEXITSTATUS(*st) == 0) << describe(*st);
    }
}

// The close box ends a program that has stopped calling the library at once, with status 0 and
// no dialog: one stuck in a loop, one asleep for half a minute (C++'s and the C library's sleep),
// without and with a window manager. Before, a sleeping program ended seconds later; "at once"
// is checked loosely, as well under a second.
TEST_F(Kritzeldemo, CloseBoxEndsAProgramAwayFromTheLibrary) {
    struct Case {
        const char* mode;
        const char* said;
    };
    const Case cases[] = {{"loop", "looping"}, {"sleep", "drawn"}, {"posix-sleep", "drawn"}};
    for (const std::string manager : {"", "openbox", "mutter", "kwin_x11"}) {
        ASSERT_NO_FATAL_FAILURE(start_manager(manager));
        if (IsSkipped()) return;
        const std::string under = manager.empty() ? "no manager" : "under " + manager;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.mode) + ", " + under);
            ASSERT_NO_FATAL_FAILURE(start_program({KB_PROGRAMS, c.mode}));
            Window client = 0;
            ASSERT_TRUE(wait_until([&] { return (client = find_named(dpy_, root_, kCaption)); }));
            // It waits for a key, which reaches it once it is mapped (and, under openbox, focused).
            ASSERT_TRUE(wait_until([&] {
                key(XK_space);
                return wait_until([&] { return said(c.said); }, 200ms);
            })) << "the program never began";
            std::this_thread::sleep_for(200ms); // well into its sleep or loop
            send_delete_window(client);
            const Clock::time_point sent = Clock::now();
            bool dialog_seen = false;
            ASSERT_TRUE(wait_until([&] {
                dialog_seen = dialog_seen || find_named(dpy_, root_, "e2e_programs") != 0;
                return !program().running();
            })) << "still running after the close";
            const auto took = Clock::now() - sent;
            EXPECT_LT(took, 1s)
                << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                << " ms after the close";
            EXPECT_FALSE(dialog_seen);
            ASSERT_NO_FATAL_FAILURE(expect_exit_zero());
        }
        stop_window_manager();
    }
}

// A window of the program destroyed by another program (xdotool windowclose, XDestroyWindow), not
// closed: the program cannot go on without it, says so in one line and ends with status 1, as for
// a lost display. Before, it ran on without a window. The drawing window of a program that pumps
// and of one asleep, and the "Beenden" dialog; without and with a window manager.
TEST_F(Kritzeldemo, WindowDestroyedFromOutsideEndsWithStatus1) {
    enum Which { Pumping, Asleep, Beenden };
    for (const std::string manager : {"", "openbox", "mutter", "kwin_x11"}) {
        ASSERT_NO_FATAL_FAILURE(start_manager(manager));
        if (IsSkipped()) return;
        const std::string under = manager.empty() ? "no manager" : "under " + manager;
        for (const Which which : {Pumping, Asleep, Beenden}) {
            SCOPED_TRACE(std::string(which == Pumping  ? "pumping"
                                     : which == Asleep ? "asleep"
                                                       : "\"Beenden\" shown") +
                         ", " + under);
            const char* mode = which == Beenden ? "beenden" : "sleep";
            ASSERT_NO_FATAL_FAILURE(start_program({KB_PROGRAMS, mode}));
            Window target = 0;
            const std::string name = which == Beenden ? "e2e_programs" : kCaption;
            ASSERT_TRUE(wait_until([&] { return (target = find_named(dpy_, root_, name)); }));
            if (which == Asleep) {
                ASSERT_TRUE(wait_until([&] {
                    key(XK_space);
                    return wait_until([&] { return said("drawn"); }, 200ms);
                })) << "the program never began";
                std::this_thread::sleep_for(200ms); // well into its sleep
            } else {
                std::this_thread::sleep_for(300ms); // mapped, and the program at its polls
            }
            XDestroyWindow(dpy_, target);
            XSync(dpy_, False);
            const std::optional<int> st = program().wait_exit(5s);
            ASSERT_TRUE(st) << "still running 5 s after its window was destroyed";
            EXPECT_TRUE(WIFEXITED(*st) && WEXITSTATUS(*st) == 1) << describe(*st);
            const std::string said = log();
            EXPECT_TRUE(testing::internal::RE::FullMatch(
                said,
                "(drawn\n)?e2e_programs: Das Fenster ist verloren gegangen \\([^\n]*\\)\\.\n"))
                << said;
        }
        stop_window_manager();
    }
}

// A session with Wayland alone (weston without Xwayland): SDL 2.26 crashed in its video start on
// weston's headless compositor, which offers no seat, and on one with a seat (weston on the test's
// X server) it showed nothing drawn. The program says in one line that no display can be used,
// and ends with status 1; with SDL_VIDEODRIVER=wayland set, as a user would, and with
// WAYLAND_DISPLAY alone. Where X is there too, the program runs on X whatever SDL_VIDEODRIVER says.
TEST_F(Kritzeldemo, WaylandAloneGivesTheDisplayLine) {
    if (!on_path("weston")) GTEST_SKIP() << "weston is not installed (scripts/deps.sh)";
    const std::string runtime = dir_ + "/xdg";
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0) << std::strerror(errno);
    std::vector<std::string> env = environment_without(
        {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XDG_RUNTIME_DIR", "SDL_VIDEODRIVER"});
    env.push_back("XDG_RUNTIME_DIR=" + runtime);
    struct Compositor {
        const char* name;
        const char* backend;
    };
    for (const Compositor& c : {Compositor{"headless, no seat", "headless-backend.so"},
                                Compositor{"on X, with a seat", "x11-backend.so"}}) {
        SCOPED_TRACE(c.name);
        const std::string socket = std::string("kb-") + c.backend;
        std::vector<std::string> weston_env = env;
        weston_env.push_back("DISPLAY=" + display_); // for the X11 backend's own window
        Child weston;
        std::string why;
        ASSERT_TRUE(weston.start({"weston", std::string("--backend=") + c.backend,
                                  "--socket=" + socket, "--idle-time=0"},
                                 weston_env, dir_ + "/weston.log", why))
            << why;
        struct stat socket_stat;
        const std::string path = runtime + "/" + socket;
        wait_until([&] { return stat(path.c_str(), &socket_stat) == 0 || !weston.running(); }, 10s);
        if (!weston.running() || stat(path.c_str(), &socket_stat) != 0)
            GTEST_SKIP() << "weston cannot run here (" << c.backend
                         << "): " << slurp(dir_ + "/weston.log");
        for (const bool asked : {true, false}) {
            SCOPED_TRACE(asked ? "SDL_VIDEODRIVER=wayland" : "WAYLAND_DISPLAY alone");
            std::vector<std::string> program_env = env;
            program_env.push_back("WAYLAND_DISPLAY=" + socket);
            if (asked) program_env.push_back("SDL_VIDEODRIVER=wayland");
            ASSERT_NO_FATAL_FAILURE(run_in({KB_PROGRAMS, "beenden"}, program_env));
            const std::optional<int> st = program().wait_exit(10s);
            ASSERT_TRUE(st) << "still running 10 s after its start";
            EXPECT_TRUE(WIFEXITED(*st) && WEXITSTATUS(*st) == 1) << describe(*st);
            const std::string said = log();
            EXPECT_TRUE(testing::internal::RE::FullMatch(
                said, "e2e_programs: Es konnte kein Fenster geöffnet werden, weil keine Anzeige "
                      "erreichbar ist \\([^\n]*Wayland[^\n]*\\)\\.\n"))
                << said;
        }
        weston.stop(SIGTERM);
    }
    // X and Wayland both, SDL_VIDEODRIVER=wayland: the window opens on X.
    std::vector<std::string> program_env = env;
    program_env.push_back("DISPLAY=" + display_);
    program_env.push_back("WAYLAND_DISPLAY=kb-x11-backend.so");
    program_env.push_back("SDL_VIDEODRIVER=wayland");
    ASSERT_NO_FATAL_FAILURE(run_in({KB_PROGRAMS, "beenden"}, program_env));
    Window beenden = 0;
    ASSERT_TRUE(wait_until([&] {
        return (beenden = find_named(dpy_, root_, "e2e_programs")) || !program().running();
    })) << "no \"Beenden\" on X";
    ASSERT_NE(beenden, 0u) << log();
    send_delete_window(beenden);
    ASSERT_NO_FATAL_FAILURE(expect_exit_zero());
}

// Dead keys on the German layout, as Windows gives them: one followed by a key it does not compose
// with gives both characters, twice it gives two; what it composes with, and Space, as X composes
// them. X's input method gave nothing for "^q" and one "^" for "^^". Typed with xdotool, as a
// user's keys come, without and with a window manager, in the environment's locale and in the C
// locale (where the input method reads its table in Latin-1). Each case ends with an "x", so that
// what it gave is what came before that.
TEST_F(Kritzeldemo, DeadKeysGiveWhatWindowsGives) {
    for (const char* tool : {"setxkbmap", "xdotool"})
        if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed (scripts/deps.sh)";
    ASSERT_NO_FATAL_FAILURE(set_keyboard("de"));
    struct Case {
        std::vector<std::string> keys;
        std::vector<int> codes; // Windows-1252
    };
    const Case cases[] = {
        {{"dead_circumflex", "q"}, {'^', 'q'}},
        {{"dead_circumflex", "shift+q"}, {'^', 'Q'}},
        {{"dead_acute", "q"}, {0xB4, 'q'}},
        {{"dead_circumflex", "dead_circumflex"}, {'^', '^'}},
        {{"dead_acute", "dead_acute"}, {0xB4, 0xB4}},
        {{"dead_circumflex", "a"}, {0xE2}},
        {{"dead_acute", "e"}, {0xE9}},
        {{"shift+dead_grave", "a"}, {0xE0}},
        {{"dead_circumflex", "space"}, {'^'}},
    };
    // The codes the probe has reported, in order.
    auto buffer = [&] {
        std::vector<int> codes;
        std::istringstream in(log());
        for (std::string line; std::getline(in, line);) {
            unsigned code = 0;
            if (std::sscanf(line.c_str(), "buffer %x", &code) == 1)
                codes.push_back(static_cast<int>(code));
        }
        return codes;
    };
    for (const std::string manager : {"", "openbox", "mutter", "kwin_x11"}) {
        ASSERT_NO_FATAL_FAILURE(start_manager(manager));
        if (IsSkipped()) return;
        const std::string under = manager.empty() ? "no manager" : "under " + manager;
        for (const bool c_locale : {false, true}) {
            SCOPED_TRACE(under + (c_locale ? ", C locale" : ", the environment's locale"));
            ASSERT_NO_FATAL_FAILURE(
                run(KB_PROBE, false,
                    c_locale ? std::vector<std::string>{"LC_ALL=C"} : std::vector<std::string>{}));
            ASSERT_FALSE(said_line("ready ").empty()) << "the probe never opened its window";
            ASSERT_NO_FATAL_FAILURE(xdotool({"mousemove", "400", "300"}));
            std::size_t at = 0;
            for (const Case& c : cases) {
                std::string typed;
                for (const std::string& k : c.keys) typed += k + " ";
                SCOPED_TRACE(typed);
                std::vector<std::string> argv = {"key", "--delay", "50"};
                argv.insert(argv.end(), c.keys.begin(), c.keys.end());
                argv.push_back("x");
                ASSERT_NO_FATAL_FAILURE(xdotool(argv));
                std::vector<int> got;
                ASSERT_TRUE(wait_until([&] {
                    const std::vector<int> all = buffer();
                    const auto end = std::find(
                        all.begin() + static_cast<long>(std::min(at, all.size())), all.end(), 'x');
                    if (end == all.end()) return false;
                    got.assign(all.begin() + static_cast<long>(at), end);
                    at = static_cast<std::size_t>(end - all.begin()) + 1;
                    return true;
                })) << "the keys never arrived: "
                    << log();
                EXPECT_EQ(got, c.codes);
            }
            program().stop(SIGTERM);
        }
        stop_window_manager();
    }
}

// Resident memory of a process in KiB; -1 once it is gone.
long resident_kib(pid_t pid) {
    std::istringstream in(slurp("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, 6, "VmRSS:") == 0) return std::stol(line.substr(6));
    return -1;
}

// Unthrottled XTest motions, with right clicks and keys among them, from a client of its own:
// the program's memory stays flat, and afterwards a stroke, a key and ESC work as ever.
TEST_F(Kritzeldemo, InputFloodLeavesMemoryFlatAndInputWorking) {
    // Under AddressSanitizer freed memory waits in a quarantine of 256 MB, which would read as
    // growth, and the slow unwinder makes every allocation too slow to keep up with a flood: the
    // program gets a small quarantine and the fast unwinder (it ends by Halt, without a leak
    // check).
    if (const char* asan = std::getenv("ASAN_OPTIONS"))
        setenv("ASAN_OPTIONS",
               (std::string(asan) + ":quarantine_size_mb=8:fast_unwind_on_malloc=1").c_str(), 1);
    ASSERT_NO_FATAL_FAILURE(start_demo());
    const long before = resident_kib(program().pid());
    Display* flood = XOpenDisplay(display_.c_str());
    ASSERT_NE(flood, nullptr);
    const KeyCode a = XKeysymToKeycode(flood, XK_a);
    long motions = 0, warm = 0, peak_after_warm = 0;
    const Clock::time_point start = Clock::now();
    for (;;) {
        const Clock::duration ran = Clock::now() - start;
        if (ran >= 8s) break;
        XTestFakeMotionEvent(flood, DefaultScreen(flood), 10 + motions * 7 % (kScreenW - 20),
                             10 + motions * 13 % (kScreenH - 20), CurrentTime);
        ++motions;
        if (motions % 2000 == 0) {
            XTestFakeButtonEvent(flood, 3, True, CurrentTime);
            XTestFakeButtonEvent(flood, 3, False, CurrentTime);
        }
        if (motions % 8000 == 0) {
            XTestFakeKeyEvent(flood, a, True, CurrentTime);
            XTestFakeKeyEvent(flood, a, False, CurrentTime);
        }
        if (motions % 100 != 0) continue;
        XFlush(flood);
        if (motions % 20000 != 0) continue;
        const long now = resident_kib(program().pid());
        ASSERT_GE(now, 0) << "the program died in the flood";
        if (ran < 2s)
            warm = now;
        else
            peak_after_warm = std::max(peak_after_warm, now);
    }
    XSync(flood, False);
    XCloseDisplay(flood);
    std::fprintf(stderr,
                 "%ld motions in 8 s; resident before %ld KiB, after 2 s %ld KiB, "
                 "highest after that %ld KiB\n",
                 motions, before, warm, peak_after_warm);
    // Flat: what grows without bound grows by hundreds of megabytes in those 6 s.
    EXPECT_LT(peak_after_warm - warm, 32 * 1024);

    // The flood's backlog, its last key among it, is read before the stroke begins: a key read in
    // the same pump as the press counts only in the demo's next loop, after the dot (black).
    ASSERT_NO_FATAL_FAILURE(let_catch_up(program(), 50));
    const Point c{300, 300}, d{500, 500};
    ASSERT_NO_FATAL_FAILURE(stroke(c, d));
    Image want = blank();
    paint_stroke(want, c, d, kRed); // the flood's keys made the pen red
    EXPECT_TRUE(same_pixels(grab(), want));
    ASSERT_NO_FATAL_FAILURE(key(XK_Escape));
    TopWindow dlg;
    ASSERT_NO_FATAL_FAILURE(wait_for_dialog(dlg));
    ASSERT_NO_FATAL_FAILURE(key(XK_Return));
    ASSERT_NO_FATAL_FAILURE(expect_exit_zero());
}

// The window's pixels reach the X server exactly as drawn: from memory shared with it where it
// has MIT-SHM, through SDL's window surface where it has none or cannot read the program's
// memory (a server of another user); without and with a window manager. Drawn, uncovered, with a
// dialog over the window and the window uncovered beneath it, and (without a manager, which keeps
// the window maximized) after the window shrank and grew beyond its first size, which moves its
// pixels into new memory.
struct Surroundings {
    enum Server { SharedMemory, WithoutMitShm, OfAnotherUser } server;
    bool manager;
};
constexpr const char* kServerNames[] = {"SharedMemory", "WithoutMitShm", "OfAnotherUser"};
void PrintTo(const Surroundings& s, std::ostream* o) {
    *o << kServerNames[s.server] << (s.manager ? ", openbox" : ", no manager");
}

class KritzeldemoPixels : public Kritzeldemo, public testing::WithParamInterface<Surroundings> {
  protected:
    void SetUp() override {
        if (GetParam().server == Surroundings::WithoutMitShm)
            server_options_ = {"-extension", "MIT-SHM"};
        if (GetParam().server == Surroundings::OfAnotherUser) {
            if (geteuid() != 0) GTEST_SKIP() << "only root starts the server as another user";
            server_launcher_ = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
        }
        Kritzeldemo::SetUp();
    }

    // The client area's place on the screen and its size, as the server has them now.
    bool client_area(Window w, int& x, int& y, int& width, int& height) {
        XWindowAttributes a;
        Window child;
        if (!XGetWindowAttributes(dpy_, w, &a)) return false;
        XTranslateCoordinates(dpy_, w, root_, 0, 0, &x, &y, &child);
        width = a.width;
        height = a.height;
        return true;
    }

    // A window of the test's own over the given area, which no manager frames or moves.
    Window cover(int x, int y, int w, int h, std::uint32_t colour) {
        XSetWindowAttributes a{};
        a.override_redirect = True;
        a.background_pixel = colour;
        const Window c = XCreateWindow(dpy_, root_, x, y, static_cast<unsigned>(w),
                                       static_cast<unsigned>(h), 0, CopyFromParent, InputOutput,
                                       CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
        XMapRaised(dpy_, c);
        XSync(dpy_, False);
        return c;
    }
};

TEST_P(KritzeldemoPixels, ReachTheServerExactly) {
    if (GetParam().manager) {
        ASSERT_NO_FATAL_FAILURE(start_window_manager("openbox"));
    }
    ASSERT_NO_FATAL_FAILURE(start_program({KB_DEMO}));
    Window client = 0;
    ASSERT_TRUE(wait_until([&] { return (client = find_named(dpy_, root_, kCaption)) != 0; }))
        << "no window \"" << kCaption << "\"";
    int ox = 0, oy = 0, cw = 0, ch = 0;
    // Framed, placed and fitted to the work area by the manager, then painted white.
    ASSERT_TRUE(wait_until([&] {
        if (!client_area(client, ox, oy, cw, ch) || cw < 600 || ch < 400) return false;
        const Image shot = grab(ox, oy, std::min(cw, kScreenW - ox), std::min(ch, kScreenH - oy));
        for (std::uint32_t c : shot.px)
            if (c != kWhite) return false;
        return !shot.px.empty();
    })) << "the window was never shown white";
    const int vw = std::min(cw, kScreenW - ox), vh = std::min(ch, kScreenH - oy); // on screen
    auto at = [&](Point p) { return Point{ox + p.x, oy + p.y}; };
    auto shows = [&](const Image& want) { return same_pixels(grab(ox, oy, vw, vh), want); };

    // Strokes in the client area, the last beyond the size the window shrinks to below.
    const Point a{50, 40}, b{250, 40}, c{60, 60}, d{200, 200}, e{560, 300}, f{560, 100};
    Image want(vw, vh, kWhite);
    for (auto [from, to] : {std::pair{a, b}, {c, d}, {e, f}}) {
        ASSERT_NO_FATAL_FAILURE(stroke(at(from), at(to)));
        paint_stroke(want, from, to, kBlack);
    }
    EXPECT_TRUE(wait_until([&] { return shows(want); }, 2s));
    ASSERT_TRUE(shows(want)) << "as drawn";

    // Uncovered while the program is stopped: what shows afterwards is its own repaint.
    ASSERT_EQ(kill(program().pid(), SIGSTOP), 0);
    Window over = cover(ox + 20, oy + 20, 300, 250, 0x3366CC);
    XDestroyWindow(dpy_, over);
    XSync(dpy_, False);
    ASSERT_EQ(kill(program().pid(), SIGCONT), 0);
    EXPECT_TRUE(wait_until([&] { return shows(want); }));
    ASSERT_TRUE(shows(want)) << "uncovered";

    if (!GetParam().manager) {
        // Smaller, then larger than ever: what was drawn beyond the smaller size comes back,
        // and drawing goes on in the new memory.
        XResizeWindow(dpy_, client, 400, 300);
        XSync(dpy_, False);
        ASSERT_TRUE(wait_until([&] {
            int x, y, w, h;
            return client_area(client, x, y, w, h) && w == 400 && h == 300;
        }));
        let_program_catch_up();
        XResizeWindow(dpy_, client, static_cast<unsigned>(cw + 300),
                      static_cast<unsigned>(ch + 200));
        XSync(dpy_, False);
        EXPECT_TRUE(wait_until([&] { return shows(want); }));
        ASSERT_TRUE(shows(want)) << "grown beyond its first size";
        const Point g{700, 500}, h{700, 700};
        ASSERT_NO_FATAL_FAILURE(stroke(at(g), at(h)));
        paint_stroke(want, g, h, kBlack);
        EXPECT_TRUE(wait_until([&] { return shows(want); }, 2s));
        ASSERT_TRUE(shows(want)) << "drawn after growing";
    }

    // A dialog over the window: painted in its own colour, the drawing around it untouched,
    // and the drawing shown again when uncovered while the dialog waits.
    ASSERT_NO_FATAL_FAILURE(key(XK_Escape));
    Window dlg = 0;
    int dx = 0, dy = 0, dw = 0, dh = 0;
    ASSERT_TRUE(wait_until([&] {
        return (dlg = find_named(dpy_, root_, kDialogCaption)) != 0 &&
               client_area(dlg, dx, dy, dw, dh) && pixel({dx + 2, dy + 2}) == kDialogFace;
    })) << "no dialog painted";
    // Its frame, where a manager gives it one, lies within 40 pixels of its client area.
    auto beside_dialog = [&](Image shot) {
        for (int y = std::max(dy - oy - 40, 0); y < std::min(dy - oy + dh + 40, vh); ++y)
            for (int x = std::max(dx - ox - 40, 0); x < std::min(dx - ox + dw + 40, vw); ++x)
                shot.set(x, y, want.at(x, y));
        return same_pixels(shot, want);
    };
    EXPECT_TRUE(beside_dialog(grab(ox, oy, vw, vh))) << "with the dialog shown";
    over = cover(ox + 20, oy + 20, 300, 250, 0x3366CC);
    XDestroyWindow(dpy_, over);
    XSync(dpy_, False);
    EXPECT_TRUE(wait_until([&] { return beside_dialog(grab(ox, oy, vw, vh)); }));
    EXPECT_TRUE(beside_dialog(grab(ox, oy, vw, vh))) << "uncovered beneath the dialog";
    EXPECT_EQ(pixel({dx + 2, dy + 2}), kDialogFace);

    ASSERT_NO_FATAL_FAILURE(key(XK_Return));
    ASSERT_NO_FATAL_FAILURE(expect_exit_zero());
}

INSTANTIATE_TEST_SUITE_P(, KritzeldemoPixels,
                         testing::Values(Surroundings{Surroundings::SharedMemory, false},
                                         Surroundings{Surroundings::WithoutMitShm, false},
                                         Surroundings{Surroundings::OfAnotherUser, false},
                                         Surroundings{Surroundings::SharedMemory, true},
                                         Surroundings{Surroundings::WithoutMitShm, true}),
                         [](const testing::TestParamInfo<Surroundings>& i) {
                             return std::string(kServerNames[i.param.server]) +
                                    (i.param.manager ? "UnderOpenbox" : "WithoutManager");
                         });

// When the constructor returns, the window has its real client size, with a window manager
// (openbox, which frames it with a title bar), without one, and with one that claims the screen
// but never answers (the constructor waits for it a bounded time).
TEST_F(Kritzeldemo, SizeIsRightWhenTheConstructorReturns) {
    enum Manager { None_, Openbox, Silent };
    for (const Manager manager : {None_, Openbox, Silent}) {
        const bool managed = manager == Openbox;
        SCOPED_TRACE(manager == None_     ? "without a window manager"
                     : manager == Openbox ? "under openbox"
                                          : "with a manager that never answers");
        if (manager == Silent) {
            // What a manager announces itself with, from a window of the test's own.
            own_window_ = XCreateSimpleWindow(dpy_, root_, 0, 0, 1, 1, 0, 0, 0);
            const Atom check = XInternAtom(dpy_, "_NET_SUPPORTING_WM_CHECK", False);
            for (Window on : {root_, own_window_})
                XChangeProperty(dpy_, on, check, XA_WINDOW, 32, PropModeReplace,
                                reinterpret_cast<unsigned char*>(&own_window_), 1);
            XSync(dpy_, False);
        }
        if (managed) {
            ASSERT_NO_FATAL_FAILURE(start_window_manager("openbox"));
        }
        ASSERT_NO_FATAL_FAILURE(start_program({KB_PROGRAMS, "size"}));
        int w = 0, h = 0;
        ASSERT_TRUE(wait_until([&] {
            return std::sscanf(log().c_str(), "size %d %d", &w, &h) == 2 || !program().running();
        }));
        ASSERT_GT(w, 0) << log();
        Window client = 0;
        ASSERT_TRUE(wait_until([&] { return (client = find_named(dpy_, root_, kCaption)) != 0; }));
        XWindowAttributes a;
        ASSERT_TRUE(XGetWindowAttributes(dpy_, client, &a));
        EXPECT_EQ(a.map_state, IsViewable);
        EXPECT_EQ(w, a.width);
        EXPECT_EQ(h, a.height);
        if (managed) {
            EXPECT_LT(h, kScreenH) << "openbox put no title bar on it";
        }
        program().stop(SIGTERM);
        stop_window_manager();
    }
}

// WM_NAME, which older managers show, holds the caption in its declared encoding: Latin-1 where
// it fits, compound text where it does not. The dialog's caption is the program's title, from
// the file name, so copies of the program under other names show it.
TEST_F(Kritzeldemo, LegacyWindowNameIsEncodedAsItSays) {
    struct Case {
        const char* file;
        const char* title;
        const char* encoding;
    };
    const Case cases[] = {
        {"GRÜN", "Grün", "STRING"},
        {"ΑΒΓΔ", "Αβγδ", "COMPOUND_TEXT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string copy = dir_ + "/" + c.file;
        std::remove(copy.c_str());
        // A copy: the title comes from the running file, and a link would resolve to the original.
        std::filesystem::copy_file(KB_PROGRAMS, copy);
        std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
        ASSERT_NO_FATAL_FAILURE(start_program({copy, "beenden"}));
        std::optional<TopWindow> w;
        ASSERT_TRUE(
            wait_until([&] { return (w = window_named(kCaption)) || !program().running(); }));
        ASSERT_TRUE(w) << "the program ended before its window appeared";
        main_ = *w;
        TopWindow dlg;
        ASSERT_NO_FATAL_FAILURE(wait_for_dialog(dlg));
        XTextProperty name{};
        ASSERT_TRUE(XGetWMName(dpy_, dlg.id, &name));
        char* type = XGetAtomName(dpy_, name.encoding);
        EXPECT_STREQ(type, c.encoding);
        XFree(type);
        char** list = nullptr;
        int n = 0;
        ASSERT_GE(Xutf8TextPropertyToTextList(dpy_, &name, &list, &n), Success);
        ASSERT_EQ(n, 1);
        EXPECT_STREQ(list[0], c.title);
        XFreeStringList(list);
        XFree(name.value);
        send_delete_window(dlg.id); // its close box answers it
        ASSERT_NO_FATAL_FAILURE(expect_exit_zero());
        std::remove(copy.c_str());
    }
}

// Under a window manager a dialog is one: no minimise, maximise or resizing offered, and its
// frame lies wholly on the screen, also "Beenden" placed by the window's right and bottom edge.
TEST_F(Kritzeldemo, DialogsUnderAWindowManager) {
    ASSERT_NO_FATAL_FAILURE(start_window_manager("openbox"));
    ASSERT_NO_FATAL_FAILURE(start_program({KB_PROGRAMS, "beenden"}));
    Window dialog = 0;
    ASSERT_TRUE(wait_until([&] { return (dialog = find_named(dpy_, root_, "e2e_programs")) != 0; }))
        << "no \"Beenden\"";
    ASSERT_TRUE(wait_until([&] { return atoms(dialog, "_NET_FRAME_EXTENTS").size() == 4; }));

    const std::vector<unsigned long> type = atoms(dialog, "_NET_WM_WINDOW_TYPE");
    ASSERT_EQ(type.size(), 1u);
    EXPECT_EQ(type[0], XInternAtom(dpy_, "_NET_WM_WINDOW_TYPE_DIALOG", False));
    // Motif's functions, which managers that honour them turn into buttons: move and close only.
    const std::vector<unsigned long> motif = atoms(dialog, "_MOTIF_WM_HINTS");
    ASSERT_GE(motif.size(), 2u);
    EXPECT_TRUE(motif[0] & 1) << "no functions given";
    EXPECT_EQ(motif[1], 4u | 32u) << "functions besides move and close";
    // What openbox itself offers for it.
    const std::vector<unsigned long> allowed = atoms(dialog, "_NET_WM_ALLOWED_ACTIONS");
    for (const char* action :
         {"_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT"})
        EXPECT_EQ(std::count(allowed.begin(), allowed.end(), XInternAtom(dpy_, action, False)), 0)
            << action;
    // The frame, once openbox has placed it and the program has moved it into view.
    bool inside = false;
    int fx = 0, fy = 0, fw = 0, fh = 0;
    wait_until(
        [&] {
            const std::vector<unsigned long> e = atoms(dialog, "_NET_FRAME_EXTENTS"); // l r t b
            XWindowAttributes a;
            Window child;
            if (e.size() != 4 || !XGetWindowAttributes(dpy_, dialog, &a)) return false;
            XTranslateCoordinates(dpy_, dialog, root_, 0, 0, &fx, &fy, &child);
            fx -= static_cast<int>(e[0]);
            fy -= static_cast<int>(e[2]);
            fw = a.width + static_cast<int>(e[0] + e[1]);
            fh = a.height + static_cast<int>(e[2] + e[3]);
            return inside = fx >= 0 && fy >= 0 && fx + fw <= kScreenW && fy + fh <= kScreenH;
        },
        3s);
    EXPECT_TRUE(inside) << "frame " << fw << "x" << fh << " at " << Point{fx, fy};
    send_delete_window(dialog); // without the keyboard: where openbox puts the focus is its own
    ASSERT_NO_FATAL_FAILURE(expect_exit_zero());
}

// The double-click interval is the desktop's (XSETTINGS, as a settings daemon publishes it),
// 500 ms where none is published: two clicks just inside it end the drawing, just outside not.
TEST_F(Kritzeldemo, DoubleClickIntervalIsTheDesktops) {
    struct Case {
        const char* name;
        int published; // ms; 0: no settings daemon
        int interval;
    };
    const Case cases[] = {{"no desktop settings", 0, 500}, {"Net/DoubleClickTime 300", 300, 300}};
    for (const Case& c : cases) {
        if (c.published) {
            // A settings daemon's selection and property, from a window of the test's own.
            own_window_ = XCreateSimpleWindow(dpy_, root_, 0, 0, 1, 1, 0, 0, 0);
            const std::string name = "Net/DoubleClickTime";
            std::vector<unsigned char> p = {0, 0, 0,
                                            0, 0, 0,
                                            0, 0, 1,
                                            0, 0, 0, // LSB, serial, 1
                                            0, 0, static_cast<unsigned char>(name.size()),
                                            0};
            p.insert(p.end(), name.begin(), name.end());
            while (p.size() % 4) p.push_back(0);
            for (int i = 0; i < 4; ++i) p.push_back(0); // its serial
            for (int i = 0; i < 4; ++i)
                p.push_back(static_cast<unsigned char>(c.published >> (8 * i)));
            const Atom settings = XInternAtom(dpy_, "_XSETTINGS_SETTINGS", False);
            XChangeProperty(dpy_, own_window_, settings, settings, 8, PropModeReplace, p.data(),
                            static_cast<int>(p.size()));
            XSetSelectionOwner(dpy_, XInternAtom(dpy_, "_XSETTINGS_S0", False), own_window_,
                               CurrentTime);
            XSync(dpy_, False);
        }
        for (const bool inside : {true, false}) {
            const int gap = c.interval + (inside ? -80 : 80);
            SCOPED_TRACE(std::string(c.name) + ", clicks " + std::to_string(gap) + " ms apart");
            ASSERT_NO_FATAL_FAILURE(start_demo());
            move({600, 400});
            button(1, true);
            button(1, false);
            std::this_thread::sleep_for(std::chrono::milliseconds(gap));
            button(1, true);
            button(1, false);
            if (inside) {
                TopWindow dlg;
                ASSERT_NO_FATAL_FAILURE(wait_for_dialog(dlg)); // "Beenden": the drawing ended
                ASSERT_NO_FATAL_FAILURE(key(XK_Return));
                ASSERT_NO_FATAL_FAILURE(expect_exit_zero());
            } else {
                ASSERT_NO_FATAL_FAILURE(let_program_catch_up());
                std::this_thread::sleep_for(100ms);
                EXPECT_FALSE(dialog().has_value()) << "two clicks outside the interval ended it";
                program().stop(SIGTERM);
            }
        }
    }
}

TEST_F(Kritzeldemo, KeyDuringStrokeColoursOnlyLaterStrokes) {
    ASSERT_NO_FATAL_FAILURE(start_demo());
    const Point a{200, 200}, b{400, 200}, c{200, 400}, d{400, 600};
    ASSERT_NO_FATAL_FAILURE(press_at(a));
    ASSERT_NO_FATAL_FAILURE(key(XK_a));
    ASSERT_NO_FATAL_FAILURE(let_program_catch_up()); // the key is in before the release
    ASSERT_NO_FATAL_FAILURE(release_at(b));
    ASSERT_NO_FATAL_FAILURE(stroke(c, d));

    Image want = blank();
    paint_stroke(want, a, b, kBlack);
    paint_stroke(want, c, d, kRed);
    EXPECT_TRUE(same_pixels(grab(), want));
}

} // namespace
