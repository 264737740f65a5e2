// The drawing window: what its constructor sets up, the second window, the program's title, the
// "Beenden" dialog, and every way the process ends.
#include "bildschirm.h"
#include "forms.h"
#include "headless.h"
#include "support.h"
#include "tastatur.h"
#include "tastaturpuffer.h"
#include "tmousestat.h"
#include "zustand.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace kb;

namespace {

namespace seam = kb::headless;
namespace sdl = kb::platform;

constexpr char kCaption[] = "Kritzelbau Version 2.3.2";
constexpr char kEscText[] = "Der Benutzer beendet das Programm vorzeitig mit der ESC-Taste";
constexpr std::uint16_t kVkF5 = 116, kVkEscape = 27;

// A copy of this program started with this variable set prints its title and ends, before any
// test runs: that is how the title rule is tried on other file names.
const bool kTitleProbe = [] {
    if (!std::getenv("KB_TITLE_PROBE")) return false;
    ToolkitStartup(); // the library's own start-up may come later in a statically linked test
    std::printf("%s\n", Application->Title().c_str());
    std::fflush(stdout);
    std::_Exit(0);
}();

bool centred(const seam::Dialog& d) {
    return d.left == (Screen->Width() - d.width) / 2 && d.top == (Screen->Height() - d.height) / 2;
}

// Dialogs answered at once; each dialog and each shut-down step one line on stderr. The trace
// hook keeps a string of its own, as a hook may: it must still be intact when the shut-downs run
// from the exit handlers.
void report_to_stderr() {
    seam::on_dialog([](const seam::Dialog& d) {
        std::fprintf(stderr, "dialog %s;%s;%s;", d.type.c_str(), d.caption.c_str(), d.text.c_str());
        if (centred(d))
            std::fprintf(stderr, "centred\n");
        else
            std::fprintf(stderr, "at %d,%d\n", d.left, d.top);
    });
    seam::on_trace([label = std::string("trace ")](const char* what) {
        std::fprintf(stderr, "%s%s\n", label.c_str(), what);
    });
}

// The title rule: the file name without its directory and from its first dot on, every letter
// after the first in lower case.
std::string title_of(std::string path) {
    path = path.substr(path.find_last_of("/\\") + 1);
    path = path.substr(0, path.find('.'));
    for (std::size_t i = 1; i < path.size(); ++i)
        path[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(path[i])));
    return path;
}

std::string own_title() { return title_of(kbtest::self_path().string()); }

std::string regex_escaped(const std::string& s) {
    std::string r;
    for (char c : s) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) r += '\\';
        r += c;
    }
    return r;
}

const char kShutDowns[] = "trace library shut-down\ntrace toolkit shut-down\n$";

void pump_one(sdl::Event e, TForm* form = nullptr) {
    seam::at_pump(1, e, form ? form->WindowId() : 0);
    Application->ProcessMessages();
}

} // namespace

// One window for the whole process: the first Bildschirm of it.
class Window : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (screen) return; // a repeated run keeps the window
        recorder_before = kb::Mauszustand;
        const std::uint64_t pumps = seam::pumps();
        screen = new Bildschirm;
        constructor_pumps = seam::pumps() - pumps;
    }
    static inline Bildschirm* screen = nullptr;
    static inline TMouseStat* recorder_before = nullptr;
    static inline std::uint64_t constructor_pumps = 0;
};

TEST_F(Window, ConstructorOpensAWhiteWindowOverTheWorkArea) {
    TForm* f = kb::Zeichenfenster;
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Caption(), kCaption);
    EXPECT_TRUE(f->Visible());
    EXPECT_EQ(f->WindowState(), wsMaximized);
    EXPECT_EQ(f->Align(), alClient);
    EXPECT_EQ(f->Color(), clWhite);

    int x, y, w, h;
    Screen->WorkArea(x, y, w, h);
    EXPECT_EQ(f->Left(), x);
    EXPECT_EQ(f->Top(), y);
    EXPECT_EQ(f->ClientWidth(), w); // the dummy display draws no borders
    EXPECT_EQ(f->ClientHeight(), h);
    EXPECT_EQ(screen->Innenbreite(), f->ClientWidth());
    EXPECT_EQ(screen->Innenhoehe(), f->ClientHeight());

    EXPECT_EQ(Screen->ActiveForm(), f);
    EXPECT_EQ(Application->MainForm(), f);
    EXPECT_EQ(kb::AktuellerBildschirm, screen);
    EXPECT_EQ(recorder_before, nullptr);
    EXPECT_EQ(constructor_pumps, 0u);
    ASSERT_NE(kb::Mauszustand, nullptr);

    long non_white = 0;
    for (int py = 0; py < f->ClientHeight(); ++py)
        for (int px = 0; px < f->ClientWidth(); ++px)
            if (f->Canvas()->Pixel(px, py) != clWhite) ++non_white;
    EXPECT_EQ(non_white, 0);
}

TEST_F(Window, EventsAreBoundToTheRecorders) {
    TForm* f = kb::Zeichenfenster;
    EXPECT_EQ(f->OnMouseDown.Data(), kb::Mauszustand);
    EXPECT_EQ(f->OnMouseMove.Data(), kb::Mauszustand);
    EXPECT_EQ(f->OnMouseUp.Data(), kb::Mauszustand);
    EXPECT_EQ(f->OnDblClick.Data(), kb::Mauszustand);
    EXPECT_EQ(f->OnKeyDown.Data(), kb::Eingabepuffer);
    EXPECT_EQ(f->OnKeyPress.Data(), kb::Eingabepuffer);
    // Bound while AktuellerBildschirm still held the previous one: none, at the first window.
    EXPECT_TRUE(f->OnCloseQuery);
    EXPECT_EQ(f->OnCloseQuery.Data(), nullptr);

    pump_one(seam::mouse_down(31, 47));
    EXPECT_EQ(kb::Mauszustand->X, 31);
    EXPECT_EQ(kb::Mauszustand->Y, 47);
    EXPECT_TRUE(kb::Mauszustand->Pressed[mbLeft]);
    pump_one(seam::mouse_up(31, 47));

    const std::string before = kb::Eingabepuffer->Inhalt;
    pump_one(seam::key_down(kVkF5));
    pump_one(seam::text("q"));
    EXPECT_EQ(kb::Eingabepuffer->Inhalt, before + "\x05q");
}

// The drawing survives resizes, also a shrink and a grow back: the user's work is not lost.
// New area that was never drawn shows the form's colour.
TEST_F(Window, DrawingSurvivesShrinkingAndGrowingBack) {
    // First what SDL still has to say about the window's own sizing.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
         std::chrono::steady_clock::now() < until;)
        Application->ProcessMessages();
    TForm* f = kb::Zeichenfenster;
    TCanvas* c = f->Canvas();
    const int w = f->ClientWidth(), h = f->ClientHeight();
    c->SetPixel(w - 5, h - 5, clRed);
    c->SetPixel(3, 4, clBlue);
    auto resize = [f](int cw, int ch) {
        sdl::Event e;
        e.kind = sdl::Event::Resized;
        e.x = cw;
        e.y = ch;
        pump_one(e, f);
    };
    resize(w / 2, h / 2);
    EXPECT_EQ(f->ClientWidth(), w / 2);
    EXPECT_EQ(c->Pixel(w - 5, h - 5), clInvalid); // outside the smaller window
    EXPECT_EQ(c->Pixel(3, 4), clBlue);
    resize(w + 40, h + 30);
    EXPECT_EQ(c->Pixel(w - 5, h - 5), clRed);
    EXPECT_EQ(c->Pixel(3, 4), clBlue);
    EXPECT_EQ(c->Pixel(w + 39, h + 29), clWhite);
    resize(w, h);
    c->SetPixel(w - 5, h - 5, clWhite);
    c->SetPixel(3, 4, clWhite);
}

TEST_F(Window, TitleIsTheProgramFileName) { EXPECT_EQ(Application->Title(), own_title()); }

#ifndef _WIN32 // POSIX processes and paths; Windows finds its name through the same rule
TEST(WindowTitle, RuleOverOtherFileNames) {
    struct Case {
        const char* file;
        const char* title;
    };
    const Case cases[] = {
        {"Zeichnen", "Zeichnen"},
        {"KRITZEL", "Kritzel"},
        {"MeinProgramm.Test.bin", "Meinprogramm"},
        {"x1Y2.exe", "x1y2"},
        {"a.b", "a"},
        // Letters beyond ASCII by Unicode's rules, the name being UTF-8 as Linux spells it.
        {"GRÜN", "Grün"},
        {"ÄÖÜ", "Äöü"},
        {"ΑΒΓΔ", "Αβγδ"},
        {"ПРИВЕТ.cpp", "Привет"},
        {"ŁÓDŹ", "Łódź"},
        // A name that is not UTF-8 is read in the code page: C4 D6 DC is "ÄÖÜ".
        {"\xC4\xD6\xDC", "\xC4\xF6\xFC"},
    };
    // A directory with dots in its name: only the file name is cut at its first dot.
    char dir[] = "/tmp/kb.title.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::filesystem::path copy = std::filesystem::path(dir) / c.file;
        std::filesystem::copy_file(self, copy, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
        const std::string cmd = "KB_TITLE_PROBE=1 '" + copy.string() + "'";
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        char line[256] = {};
        const bool got = std::fgets(line, sizeof line, p) != nullptr;
        EXPECT_EQ(pclose(p), 0);
        ASSERT_TRUE(got);
        EXPECT_EQ(std::string(line), std::string(c.title) + "\n");
        std::filesystem::remove(copy);
    }
    std::filesystem::remove(dir);
}
#endif

// Every scenario below runs in a child process of its own: windows are never destroyed, and
// these end the process or build windows that the fixture above must not see.
class WindowChild : public testing::Test {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(WindowChild, SecondBildschirm) {
    auto scenario = [] {
        Bildschirm* first = new Bildschirm;
        TMouseStat* first_recorder = kb::Mauszustand;
        TForm* first_window = kb::Zeichenfenster;

        Bildschirm* second = new Bildschirm;
        TForm* second_window = kb::Zeichenfenster;
        CHILD_CHECK(kb::Mauszustand != first_recorder);
        CHILD_CHECK(second_window != first_window);
        CHILD_CHECK(kb::AktuellerBildschirm == second);
        CHILD_CHECK(Application->MainForm() == first_window);
        CHILD_CHECK(first_window->Visible() && second_window->Visible());
        CHILD_CHECK(second_window->Caption() == kCaption);
        CHILD_CHECK(second_window->Color() == clWhite);
        CHILD_CHECK(second_window->OnCloseQuery.Data() == first);
        CHILD_CHECK(second_window->OnMouseDown.Data() == kb::Mauszustand);
        CHILD_CHECK(first_window->OnMouseDown.Data() == first_recorder);

        // The first window still records into its own recorder, which no Maus reads any more.
        pump_one(seam::mouse_down(12, 34), first_window);
        CHILD_CHECK(first_recorder->X == 12 && first_recorder->Y == 34);
        CHILD_CHECK(first_recorder->Pressed[mbLeft]);
        CHILD_CHECK(kb::Mauszustand->X == 0 && !kb::Mauszustand->Pressed[mbLeft]);
        pump_one(seam::mouse_down(56, 78), second_window);
        CHILD_CHECK(kb::Mauszustand->X == 56 && kb::Mauszustand->Y == 78);
        CHILD_CHECK(first_recorder->X == 12);

        // One keyboard buffer for both windows.
        const std::string before = kb::Eingabepuffer->Inhalt;
        pump_one(seam::text("a"), first_window);
        pump_one(seam::text("b"), second_window);
        CHILD_CHECK(kb::Eingabepuffer->Inhalt == before + "ab");

        // Both objects measure the newest window.
        second_window->SetWidth(300);
        second_window->SetHeight(200);
        CHILD_CHECK(first_window->ClientWidth() != 300);
        CHILD_CHECK(first->Innenbreite() == 300 && first->Innenhoehe() == 200);
        CHILD_CHECK(second->Innenbreite() == 300 && second->Innenhoehe() == 200);
        std::fprintf(stderr, "scenario done\n");
        std::exit(0);
    };
    EXPECT_EXIT(scenario(), testing::ExitedWithCode(0), "scenario done");
}

TEST_F(WindowChild, ClosingEitherWindowEndsTheProcess) {
    for (const bool close_first : {true, false}) {
        SCOPED_TRACE(close_first ? "first window" : "second window");
        auto scenario = [close_first] {
            report_to_stderr();
            new Bildschirm;
            TForm* first_window = kb::Zeichenfenster;
            new Bildschirm;
            seam::at_pump(1, seam::close(),
                          (close_first ? first_window : kb::Zeichenfenster)->WindowId());
            Application->ProcessMessages();
            std::fprintf(stderr, "main body went on\n");
            std::exit(0);
        };
        EXPECT_EXIT(scenario(), testing::ExitedWithCode(0), std::string("^") + kShutDowns);
    }
}

// The destructor shows "Beenden" at (client width - 110, client height - 80); a coordinate
// below 0 leaves the dialog centred in that direction.
TEST_F(WindowChild, BeendenDialogPosition) {
    struct Case {
        const char* name;
        int width, height; // the client area to resize to; 0 leaves it fitted to the work area
        bool centred_left, centred_top;
    };
    const Case cases[] = {
        {"full window", 0, 0, false, false}, {"width 110", 110, 0, false, false},
        {"width 109", 109, 0, true, false},  {"height 80", 0, 80, false, false},
        {"height 79", 0, 79, false, true},   {"narrow and low", 60, 40, true, true},
        {"one pixel", 1, 1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto scenario = [c] {
            Bildschirm* b = new Bildschirm;
            TForm* f = kb::Zeichenfenster;
            if (c.width) f->SetWidth(c.width);
            if (c.height) f->SetHeight(c.height);
            Application->ProcessMessages();
            const int cw = b->Innenbreite(), ch = b->Innenhoehe();
            CHILD_CHECK(cw == (c.width ? c.width : f->ClientWidth()));
            CHILD_CHECK(ch == (c.height ? c.height : f->ClientHeight()));
            const std::uint64_t pumps = seam::pumps();
            delete b;
            CHILD_CHECK(seam::pumps() == pumps);

            CHILD_CHECK(seam::dialogs().size() == 1);
            const seam::Dialog& d = seam::dialogs().back();
            CHILD_CHECK(d.type == "mtCustom");
            CHILD_CHECK(d.caption == Application->Title());
            CHILD_CHECK(d.caption == own_title());
            CHILD_CHECK(d.text == "Beenden");
            CHILD_CHECK(d.buttons == std::vector<std::string>{"OK"});
            const int centre_left = (Screen->Width() - d.width) / 2;
            const int centre_top = (Screen->Height() - d.height) / 2;
            CHILD_CHECK(d.left == (c.centred_left ? centre_left : cw - 110));
            CHILD_CHECK(d.top == (c.centred_top ? centre_top : ch - 80));

            // The window outlives the destructor and still records.
            CHILD_CHECK(kb::Zeichenfenster == f && f->Visible());
            CHILD_CHECK(Screen->ActiveForm() == f);
            pump_one(seam::mouse_down(3, 4));
            CHILD_CHECK(kb::Mauszustand->X == 3 && kb::Mauszustand->Pressed[mbLeft]);
            const std::size_t keys = kb::Eingabepuffer->Inhalt.size();
            pump_one(seam::key_down(kVkF5));
            CHILD_CHECK(kb::Eingabepuffer->Inhalt.size() == keys + 1);
            std::fprintf(stderr, "scenario done\n");
            std::exit(0);
        };
        EXPECT_EXIT(scenario(), testing::ExitedWithCode(0), "scenario done");
    }
}

// Each way of ending: status 0, what is shown first, the library's shut-down before the
// toolkit's, and nothing of the main body after.
TEST_F(WindowChild, WaysOfEnding) {
    struct Case {
        const char* name;
        void (*body)();    // a main body that ends the process
        std::string shown; // regex of the dialog line shown first; empty: none
    };
    const std::string title = regex_escaped(own_title());
    const Case cases[] = {
        {"normal end",
         [] {
             Bildschirm* b = new Bildschirm;
             delete b;
             std::exit(0); // as main returning: the shut-downs run from the exit handlers
         },
         "dialog mtCustom;" + title + ";Beenden;at [0-9]+,[0-9]+\n"},
        {"ESC",
         [] {
             new Bildschirm;
             seam::at_pump(1, seam::key_down(kVkEscape));
             Tastatur().TasteVorhanden();
             std::fprintf(stderr, "main body went on\n");
             std::exit(0);
         },
         "dialog mtCustom;" + title + ";" + kEscText + ";centred\n"},
        {"ESC after the destructor",
         [] {
             delete new Bildschirm;
             std::fprintf(stderr, "destroyed\n");
             seam::at_pump(1, seam::key_down(kVkEscape));
             Tastatur().TasteVorhanden();
             std::fprintf(stderr, "main body went on\n");
             std::exit(0);
         },
         "dialog mtCustom;" + title + ";Beenden;at [0-9]+,[0-9]+\ndestroyed\ndialog mtCustom;" +
             title + ";" + kEscText + ";centred\n"},
        {"window closed",
         [] {
             new Bildschirm;
             seam::at_pump(1, seam::close());
             Tastatur().TasteVorhanden();
             std::fprintf(stderr, "main body went on\n");
             std::exit(0);
         },
         ""},
        {"window closed after the destructor",
         [] {
             delete new Bildschirm;
             std::fprintf(stderr, "destroyed\n");
             seam::at_pump(1, seam::close());
             Tastatur().TasteVorhanden();
             std::fprintf(stderr, "main body went on\n");
             std::exit(0);
         },
         "dialog mtCustom;" + title + ";Beenden;at [0-9]+,[0-9]+\ndestroyed\n"},
        {"log-off",
         [] {
             new Bildschirm;
             sdl::Event quit;
             quit.kind = sdl::Event::Quit;
             seam::at_pump(1, quit);
             Tastatur().TasteVorhanden();
             std::fprintf(stderr, "main body went on\n");
             std::exit(0);
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                report_to_stderr();
                c.body();
            },
            testing::ExitedWithCode(0), kbtest::contains_regex("^" + c.shown + kShutDowns));
    }
}

#ifndef _WIN32 // fork, and SDL's video drivers
// An early end leaves the program's own objects alone, static ones too: a window held in a
// static object shows no "Beenden" after ESC, on a window already gone. (A plain fork: the
// objects' destructors must meet the real process end, not the test framework's.)
TEST(WindowEnd, EscLeavesStaticObjectsAlone) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(out[0]);
        dup2(out[1], 2);
        report_to_stderr();
        static Bildschirm b;
        seam::at_pump(1, seam::key_down(kVkEscape));
        Tastatur().TasteVorhanden();
        std::fprintf(stderr, "main body went on\n");
        std::_Exit(7);
    }
    close(out[1]);
    std::string said;
    char buf[512];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
        said.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(said, "dialog mtCustom;" + own_title() + ";" + kEscText + ";centred\n" +
                        "trace library shut-down\ntrace toolkit shut-down\n");
}

// Without a display the constructor says in one line that no window could be opened and why,
// and the process ends with status 1.
// Run by NoDisplay in a copy of this process whose environment it set before exec: the door
// is chosen at start-up.
const bool kNoDisplayProbe = [] {
    if (!std::getenv("KB_NO_DISPLAY_PROBE")) return false;
    ToolkitStartup();
    new Bildschirm;
    std::fprintf(stderr, "constructor returned\n");
    std::exit(0);
}();

// Without a display the program says so in one line and ends, within a second: it never runs on
// in one of SDL's invisible drivers. The user's environment has no driver override; the
// explicit driver names are what a test or an expert might set.
TEST(WindowNoDisplay, OneLineAndStatus1) {
    struct Case {
        const char* name;
        const char* env; // on top of a user's environment without any display variable
    };
    const Case cases[] = {
        {"no display at all", ""},
        {"DISPLAY naming no server", "DISPLAY=:8765"},
        {"a Wayland display that is not there", "WAYLAND_DISPLAY=wayland-kb XDG_RUNTIME_DIR=/tmp"},
        {"unknown video driver asked for", "SDL_VIDEODRIVER=nosuchdriver"},
        {"X11 asked for without DISPLAY", "SDL_VIDEODRIVER=x11"},
    };
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string cmd =
            std::string("timeout -s KILL 10 env -u KRITZELBAU_PLATFORM -u DISPLAY -u "
                        "WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u XDG_RUNTIME_DIR "
                        "KB_NO_DISPLAY_PROBE=1 ") +
            c.env + " '" + self + "' 2>&1";
        const auto start = std::chrono::steady_clock::now();
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string out;
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        const int status = pclose(p);
        const auto took = std::chrono::steady_clock::now() - start;
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1) << out; // 137 from timeout: it ran on unseen
        EXPECT_TRUE(
            testing::internal::RE::FullMatch(out, "[^\n]*kein Fenster[^\n]*\\([^\n]+\\)[^\n]*\n"))
            << out;
        EXPECT_LT(took, std::chrono::seconds(1)) << "a user waits for the message";
    }
}
#endif
