// The Windows build's own door end to end: the cross-built programs under Wine, each test on an
// X server of its own (Xvfb), driven by real X input (xdotool) and judged by the pixels on the
// screen and by what the programs say on stdout.
//
// Wine's prefix is the one in KB_WINE_PREFIX (made on first use); its server is stopped after
// every test, because a server left from a display that is gone makes the next window fail.
// The Windows programs are in KB_WINDOWS_BUILD (the cross build's tree).
#include "program_session.h"
#include "x_session.h"

#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kbtest;

using Session = ProgramSession;

std::string windows_program(const std::string& relative) {
    return env_or("KB_WINDOWS_BUILD", "") + "/" + relative;
}

// The user's display scaled (LogPixels: 144 at 150%) while the object lives: the prefix is
// every test's.
class DotsPerInch {
  public:
    DotsPerInch(Session& s, int dpi) : s_(s) {
        s_.wine_tool({"wine", "reg", "add", kKey, "/v", "LogPixels", "/t", "REG_DWORD", "/d",
                      std::to_string(dpi), "/f"});
    }
    ~DotsPerInch() { s_.wine_tool({"wine", "reg", "delete", kKey, "/v", "LogPixels", "/f"}); }

  private:
    static constexpr const char* kKey = "HKCU\\Control Panel\\Desktop";
    Session& s_;
};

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
        // Without a manager Wine may still be moving the window when it is first painted: the
        // size read must match the window's once it has settled.
        ASSERT_TRUE(wait_until([&] {
            if (const auto w = s_->window_named(kCaption)) main_ = *w;
            return s_->has_line("ready " + std::to_string(main_.width) + " " +
                                std::to_string(main_.height));
        })) << "the client size the program reads is not the window's ("
            << main_.width << "x" << main_.height << ")";
    }

    // Keys typed (xdotool's key command, further commands may follow), then a sentinel 'z': the
    // buffer codes they appended before it.
    std::vector<std::string> typed(const std::vector<std::string>& keys) {
        const std::size_t before = s_->lines("buffer ").size();
        std::vector<std::string> args{"key", "--delay", "30"};
        args.insert(args.end(), keys.begin(), keys.end());
        args.insert(args.end(), {"key", "z"});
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
// screen's width and reaches its bottom, below the manager's title bar, and the program reads
// that size. At 144 dpi too, where Windows' limit on a window's size once cut the client short
// of the X window, leaving rows at the bottom that nobody painted.
TEST_F(Win32Door, MaximizedByAWindowManager) {
    ASSERT_NO_FATAL_FAILURE(s_->start_window_manager());
    for (const int dpi : {96, 144}) {
        SCOPED_TRACE(std::to_string(dpi) + " dpi");
        std::optional<DotsPerInch> scaled;
        if (dpi != 96) scaled.emplace(*s_, dpi);
        ASSERT_FALSE(HasFatalFailure());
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
        // Every row of the X window, the bottom ones too, is the program's white.
        EXPECT_TRUE(same_pixels(s_->settled(c->x, c->y, c->width, c->height),
                                Image(c->width, c->height, kWhite)));
        // The program read that size right after the constructor, before any pump.
        EXPECT_TRUE(
            s_->has_line("ready " + std::to_string(c->width) + " " + std::to_string(c->height)))
            << s_->log();
        s_->send_delete_window(c->id);
        ASSERT_NO_FATAL_FAILURE(s_->expect_exit_zero());
        std::remove((dir_ + "/program.log").c_str());
    }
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

// A program that computes and never calls the library again: what it drew is shown, and the
// close box, Alt+F4 and Ctrl+C end it at once, as they end one that pumps. Windows hands a
// window's messages only to the thread that made it, which here never looks.
TEST_F(Win32Door, AProgramThatNeverCallsTheLibraryIsShownAndEndsAtOnce) {
    struct Way {
        const char* name;
        bool status_zero; // through the close query; Ctrl+C ends it as Windows does
    };
    for (const Way& way : {Way{"close box", true}, Way{"alt+F4", true}, Way{"Ctrl+C", false}}) {
        SCOPED_TRACE(way.name);
        Session s(dir_);
        ASSERT_NO_FATAL_FAILURE(s.start_server());
        ASSERT_NO_FATAL_FAILURE(s.run(windows_program("bin/eingaben.exe"), true, {}, {"rechnen"}));
        TopWindow w;
        ASSERT_NO_FATAL_FAILURE(s.wait_for_window(kCaption, kWhite, w));
        ASSERT_TRUE(s.wait_for_line("rechnet")) << s.log();
        // Loose for a loaded machine: a frame is 17 ms; the presenter's 3 s were the fault.
        EXPECT_TRUE(wait_until(
            [&] {
                return s.pixel({w.x + 200, w.y + 100}) == kBlack;
            },
            1s))
            << "the line drawn before the loop was not shown within a second";
        const std::string way_name = way.name;
        if (way_name == "close box")
            s.send_delete_window(w.id);
        else if (way_name == "alt+F4")
            s.xdotool({"key", "alt+F4"});
        else
            s.signal_program(SIGINT);
        EXPECT_TRUE(wait_until([&] { return !s.program_running(); }, 1500ms))
            << "still running 1.5 s later";
        if (way.status_zero) {
            ASSERT_NO_FATAL_FAILURE(s.expect_exit_zero());
            EXPECT_TRUE(s.has_line("ende")) << s.log();
        }
        s.end();
        std::remove((dir_ + "/program.log").c_str());
    }
}

// "Beenden" takes Return, Esc, Space and its button, each time, with every core busy, without a
// window manager and under openbox: after a pupil's program on the DLL waited for a key, and
// after the drawing program ended by a double-click, the pointer left on its window. The dialog
// stays a while, as a pupil reads it, so the presenter comes in for the silent program
// meanwhile, and the process must end after it every time; every second run the answer comes
// as soon as the dialog shows.
TEST_F(Win32Door, BeendenEndsTheProgramEveryTimeUnderLoad) {
    std::atomic<bool> busy{true};
    std::vector<std::thread> loops;
    const unsigned n = std::min(std::max(std::thread::hardware_concurrency(), 2u), 12u);
    for (unsigned i = 0; i < n; ++i)
        loops.emplace_back([&] {
            while (busy.load(std::memory_order_relaxed)) {
            }
        });
    struct Stop {
        std::atomic<bool>& busy;
        std::vector<std::thread>& loops;
        ~Stop() {
            busy = false;
            for (std::thread& t : loops) t.join();
        }
    } stop{busy, loops};

    // The client area of the window of that name, once its top-left pixel is `colour`: through
    // a manager's frame too.
    auto painted = [&](const std::string& name, std::uint32_t colour) {
        std::optional<TopWindow> w;
        const bool up = wait_until([&] {
            w = s_->client_named(name);
            return (w && s_->pixel({w->x, w->y}) == colour) || !s_->program_running();
        });
        EXPECT_TRUE(up && w && s_->program_running())
            << "no window \"" << name << "\" was painted; the program said:\n"
            << s_->log();
        return up && w ? *w : TopWindow{};
    };
    const char* ways[] = {"Return", "Escape", "space", "button"};
    for (const bool manager : {false, true}) {
        if (manager) {
            ASSERT_NO_FATAL_FAILURE(s_->start_window_manager());
        }
        for (int run = 0; run < 12; ++run) {
            const std::string way = ways[run % 4];
            const bool demo = run / 4 == 1;
            const std::string program = demo ? "kritzeldemo" : "figuren";
            SCOPED_TRACE(std::string(manager ? "under openbox" : "no manager") + ", run " +
                         std::to_string(run) + ", " + program + ", " + way);
            std::remove((dir_ + "/program.log").c_str());
            ASSERT_NO_FATAL_FAILURE(s_->run(windows_program("bin/" + program + ".exe")));
            const TopWindow main = painted(kCaption, kWhite);
            ASSERT_NE(main.id, 0u);
            if (demo) {
                s_->xdotool({"mousemove", std::to_string(main.x + 300),
                             std::to_string(main.y + 300), "click", "--repeat", "2", "--delay",
                             "100", "1"});
            } else {
                ASSERT_TRUE(s_->wait_for_line("fertig")) << s_->log();
                s_->xdotool({"key", "a"});
            }
            const TopWindow dlg = painted(program, kDialogFace);
            ASSERT_NE(dlg.id, 0u);
            if (run % 2 == 0) std::this_thread::sleep_for(700ms);
            if (way == "button") // its one button, centred 10 px above the bottom edge, 24 high
                s_->xdotool({"mousemove", std::to_string(dlg.x + dlg.width / 2),
                             std::to_string(dlg.y + dlg.height - 22), "click", "1"});
            else
                s_->xdotool({"key", way});
            ASSERT_TRUE(wait_until([&] { return !s_->program_running(); }, 10s))
                << "still running 10 s after " << way << " on \"Beenden\"";
            ASSERT_NO_FATAL_FAILURE(s_->expect_exit_zero());
        }
    }
}

// A German keyboard (the layout the X server has as Wine starts): umlauts and ß on keys of
// their own, AltGr, y and z swapped, dead keys composed and alone, and as Windows gives them
// followed by a key they do not compose with: both characters, twice the same one two. (Wine's
// X input method gave nothing for "^q" and one "^" for "^^".)
TEST_F(Win32Door, GermanLayoutRowByRow) {
    ASSERT_NO_FATAL_FAILURE(s_->wine_tool({"setxkbmap", "de"}));
    ASSERT_NO_FATAL_FAILURE(start_probe());
    // The key left of 1, by its number: named dead_circumflex, xdotool types it on a spare key.
    const std::string kCircumflex = "49";
    struct Row {
        std::vector<std::string> keys;
        std::vector<std::string> codes;
    };
    const Row rows[] = {
        {{"adiaeresis"}, {"buffer e4"}},
        {{"odiaeresis"}, {"buffer f6"}},
        {{"udiaeresis"}, {"buffer fc"}},
        {{"shift+adiaeresis"}, {"buffer c4"}},
        {{"ssharp"}, {"buffer df"}},
        {{"y"}, {"buffer 79"}},
        {{"at"}, {"buffer 40"}},        // AltGr+Q
        {{"EuroSign"}, {"buffer 80"}},  // AltGr+E
        {{"braceleft"}, {"buffer 7b"}}, // AltGr+7
        {{"backslash"}, {"buffer 5c"}}, // AltGr+ß
        {{"section"}, {"buffer a7"}},   // Shift+3
        {{kCircumflex, "a"}, {"buffer e2"}},
        {{"dead_acute", "e"}, {"buffer e9"}},
        {{kCircumflex, "space"}, {"buffer 5e"}},
        {{kCircumflex, "q"}, {"buffer 5e", "buffer 71"}},
        // Shift held around the q as a hand holds it: xdotool's "shift+q" lets go of both at
        // once, and Wine reports the q's release, which the pair is made of, after Shift's.
        {{kCircumflex, "keydown", "shift", "key", "q", "sleep", "0.05", "keyup", "shift"},
         {"buffer 5e", "buffer 51"}},
        {{"dead_acute", "q"}, {"buffer b4", "buffer 71"}},
        {{kCircumflex, kCircumflex}, {"buffer 5e", "buffer 5e"}},
        {{"dead_acute", "dead_acute"}, {"buffer b4", "buffer b4"}},
        {{kCircumflex, "a"}, {"buffer e2"}}, // after those, composing as before
        {{"Return"}, {"buffer 00", "buffer 0d"}},
    };
    for (const Row& r : rows) {
        std::string name;
        for (const std::string& k : r.keys) name += k + " ";
        SCOPED_TRACE(name);
        EXPECT_EQ(typed(r.keys), r.codes);
    }
}

// A laptop at 150% (144 dots per inch): the window still covers the work area pixel for pixel
// (the client size the program reads is the X window's), and the dialogs' text and the dialogs
// are half as large again as at 96.
TEST_F(Win32Door, DialogsAtTheSystemsTextSize) {
    auto esc_dialog = [&](TopWindow& dlg) {
        ASSERT_NO_FATAL_FAILURE(start_probe());
        s_->xdotool({"key", "Escape"});
        ASSERT_NO_FATAL_FAILURE(s_->wait_for_window("eingaben", kDialogFace, dlg));
        s_->xdotool({"key", "Return"});
        ASSERT_NO_FATAL_FAILURE(s_->expect_exit_zero());
        std::remove((dir_ + "/program.log").c_str());
    };
    TopWindow at96, at144;
    ASSERT_NO_FATAL_FAILURE(esc_dialog(at96));
    const DotsPerInch scaled(*s_, 144);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NO_FATAL_FAILURE(esc_dialog(at144));
    const double w = double(at144.width) / at96.width, h = double(at144.height) / at96.height;
    EXPECT_GT(w, 1.35) << at96.width << " wide at 96 dpi, " << at144.width << " at 144";
    EXPECT_LT(w, 1.65) << at96.width << " wide at 96 dpi, " << at144.width << " at 144";
    EXPECT_GT(h, 1.35) << at96.height << " high at 96 dpi, " << at144.height << " at 144";
    EXPECT_LT(h, 1.65) << at96.height << " high at 96 dpi, " << at144.height << " at 144";
}

TEST_F(Win32Door, EscShowsItsMessageCentredThenEnds) {
    ASSERT_NO_FATAL_FAILURE(start_probe());
    s_->xdotool({"key", "Escape"});
    TopWindow dlg;
    ASSERT_NO_FATAL_FAILURE(s_->wait_for_window("eingaben", kDialogFace, dlg));
    EXPECT_EQ(dlg.x, (s_->width() - dlg.width) / 2);
    EXPECT_EQ(dlg.y, (s_->height() - dlg.height) / 2);
    // Its text is the one long line of the ESC message, not a word like "Beenden".
    EXPECT_GT(dlg.width, 300);
    EXPECT_TRUE(s_->program_running());
    s_->xdotool({"key", "Return"});
    ASSERT_NO_FATAL_FAILURE(s_->expect_exit_zero());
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
    ASSERT_NO_FATAL_FAILURE(s_->wait_for_window("kritzeldemo", kDialogFace, dlg));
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

// Shrunk, then grown beyond its first size: the framebuffer moves to a DIB section of the new
// size. What was drawn beyond the smaller size comes back, and drawing goes on in the new memory.
TEST_F(Win32Door, GrownBeyondItsFirstSizeKeepsTheDrawing) {
    ASSERT_NO_FATAL_FAILURE(s_->run(windows_program("bin/eingaben.exe"), true, {}, {"wachsen"}));
    auto size = [&](const std::string& what, int& w, int& h) {
        const std::vector<std::string> l = s_->lines(what + " ");
        return l.size() == 1 && std::sscanf(l[0].c_str() + what.size(), "%d %d", &w, &h) == 2;
    };
    int ew = 0, eh = 0, sw = 0, sh = 0, gw = 0, gh = 0, rw = 0, rh = 0;
    // "ready" comes after "gewachsen", a whole line once the log ends in one.
    ASSERT_TRUE(wait_until([&] {
        const std::string log = s_->log();
        return !log.empty() && log.back() == '\n' && size("ready", rw, rh);
    })) << s_->log();
    ASSERT_TRUE(s_->has_line("gewachsen") && size("erst", ew, eh) && size("klein", sw, sh) &&
                size("gross", gw, gh))
        << s_->log();
    EXPECT_EQ(sw, 400);
    EXPECT_EQ(sh, 300);
    EXPECT_EQ(rw, gw);
    EXPECT_EQ(rh, gh);
    // Wine keeps the X window of a window without a manager within the screen: it shows the
    // client area's top left part.
    std::optional<TopWindow> c;
    ASSERT_TRUE(wait_until([&] {
        c = s_->client_named(kCaption);
        return c && c->width > sw && c->height > sh && c->width <= gw && c->height <= gh;
    })) << "the X window is "
        << (c ? c->width : 0) << "x" << (c ? c->height : 0) << ", the client area " << gw << "x"
        << gh;
    // The system holds a window to about the screen's size, but it grows beyond its first size
    // in one direction at least: the DIB section lent for that size no longer fits.
    EXPECT_TRUE(gw > ew || gh > eh) << ew << "x" << eh << " grew to " << gw << "x" << gh;

    const int vw = std::min(c->width, s_->width() - c->x);
    const int vh = std::min(c->height, s_->height() - c->y);
    Image want(vw, vh, kWhite);
    paint_line(want, {50, 40}, {250, 40}, kBlack);
    paint_line(want, {560, 300}, {560, 100}, kBlack);
    paint_line(want, {700, 500}, {700, std::min(700, vh - 1)}, kBlack);
    EXPECT_TRUE(same_pixels(s_->settled(c->x, c->y, vw, vh), want));
}

// Canvas calls for a second without a pump in between: the presenter comes in once a frame, at
// its first or second try, not after every call (FlushProcessWriteBuffers each try).
TEST_F(Win32Door, CanvasCallsWithoutPumpsAreShownOnceAFrame) {
    ASSERT_NO_FATAL_FAILURE(s_->run(windows_program("bin/eingaben.exe"), true, {}, {"leinwand"}));
    // It says "ready" after that second: the line before is whole.
    ASSERT_TRUE(wait_until([&] { return !s_->lines("ready ").empty(); })) << s_->log();
    ASSERT_EQ(s_->lines("leinwand ").size(), 1u) << s_->log();
    int tries = 0, presents = 0;
    ASSERT_EQ(std::sscanf(s_->lines("leinwand ")[0].c_str(), "leinwand %d %d", &tries, &presents),
              2);
    EXPECT_GE(presents, 10) << "a second of drawing was shown " << presents << " times";
    EXPECT_LE(tries, 10 * presents + 200)
        << tries << " tries to get in for " << presents << " presents";
}

// Presents by the program's own hand for a second without a pump: the presenter, asking in once
// a frame, finds each made and lets the program go on at once, not after a frame.
TEST_F(Win32Door, OwnPresentsWithoutPumpsAreNotHeldForAFrame) {
    ASSERT_NO_FATAL_FAILURE(s_->run(windows_program("bin/eingaben.exe"), true, {}, {"zeigen"}));
    ASSERT_TRUE(wait_until([&] { return !s_->lines("ready ").empty(); })) << s_->log();
    ASSERT_EQ(s_->lines("zeigen ").size(), 1u) << s_->log();
    int presents = 0, held = 0;
    ASSERT_EQ(std::sscanf(s_->lines("zeigen ")[0].c_str(), "zeigen %d %d", &presents, &held), 2);
    EXPECT_GE(presents, 200) << "a second of presenting made " << presents << " presents";
    EXPECT_LE(held, 3) << held << " of " << presents << " presents took 10 ms or more";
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
