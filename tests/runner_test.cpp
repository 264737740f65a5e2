// The grading runner as a teacher's script uses it: the built programs, run through
// kritzelbau-run with no display; what it prints, its exit status, and the files it leaves.
#include "forms.h"
#include "framebuffer.h"
#include "pngfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace fs = std::filesystem;
using namespace kb;

namespace {

struct Outcome {
    int status = -1;     // the runner's exit status
    std::string summary; // its one line, without the line end
    std::string folder;
};

std::string work_dir(const std::string& name) {
    const fs::path d = fs::path(KB_WORK_DIR) / name;
    fs::remove_all(d);
    fs::create_directories(d);
    return d.string();
}

std::string write_script(const std::string& dir, const std::string& text) {
    const std::string path = dir + "/skript.txt";
    std::ofstream(path) << text;
    return path;
}

// kritzelbau-run [-s script] -t limit -o dir/out program args
Outcome run(const std::string& dir, const std::string& program, const std::string& args = "",
            const std::string& script = "", const char* limit = "10") {
    Outcome r;
    r.folder = dir + "/out";
    // What a pupil's program leaves allocated at its end is not ours to report (sanitizer
    // builds only; elsewhere the variable is read by nobody).
    std::string command = std::string("ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\" '") +
                          KB_RUNNER + "' -t " + limit + " -o '" + r.folder + "'" +
                          (script.empty() ? "" : " -s '" + script + "'") + " '" + program + "' " +
                          args + " 2>'" + dir + "/runner-stderr.txt'";
    std::FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) r.summary += buf;
    const int w = pclose(p);
    r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
    if (!r.summary.empty() && r.summary.back() == '\n') r.summary.pop_back();
    return r;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Picture {
    std::vector<std::uint32_t> pixels; // 0x00RRGGBB
    int width = 0, height = 0;
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

Picture load(const std::string& path) {
    Picture p;
    EXPECT_TRUE(kbrun::read_png(path, p.pixels, p.width, p.height)) << path;
    return p;
}

constexpr std::uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000, kRed = 0xFF0000;

// The runner's command line by itself: stdout, stderr and exit status of `kritzelbau-run ARGS`.
struct Said {
    int status = -1;
    std::string out, err;
};

Said runner_says(const std::string& dir, const std::string& args) {
    Said s;
    const std::string err = dir + "/cli-stderr.txt";
    std::FILE* p =
        popen(("'" + std::string(KB_RUNNER) + "' " + args + " 2>'" + err + "'").c_str(), "r");
    if (!p) return s;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) s.out += buf;
    const int w = pclose(p);
    s.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
    std::ifstream in(err);
    s.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return s;
}

TEST(Runner, HelpVersionAndBadOptions) {
    const std::string dir = work_dir("cli");
    for (const char* help : {"--help", "-h"}) {
        const Said s = runner_says(dir, help);
        EXPECT_EQ(s.status, 0) << help;
        EXPECT_EQ(s.err, "") << help;
        EXPECT_EQ(s.out.rfind("Aufruf: kritzelbau-run", 0), 0u) << help;
        // The options, the script's steps and what lands in the folder.
        for (const char* part : {"--zeit", "--eingabe", "--locale", "doppelklick", "taste NAME",
                                 "ende.png", "dialoge.txt", "ausgabe.txt"})
            EXPECT_NE(s.out.find(part), std::string::npos) << help << ": " << part;
    }
    const Said v = runner_says(dir, "--version");
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out.rfind("kritzelbau-run 2.", 0), 0u) << v.out;

    const struct {
        const char* args;
        const char* line; // the first line on stderr
    } bad[] = {
        {"--gibts-nicht x", "kritzelbau-run: unbekannte Option --gibts-nicht"},
        {"--gibts=1 x", "kritzelbau-run: unbekannte Option --gibts"},
        {"-x prog", "kritzelbau-run: unbekannte Option -x"},
        {"-t abc prog", "kritzelbau-run: ungültiges Zeitlimit \"abc\": eine Zahl von Sekunden "
                        "über 0 und bis 86400, etwa 5 oder 0.5"},
        {"-t 0 prog", "kritzelbau-run: ungültiges Zeitlimit \"0\": eine Zahl von Sekunden über 0 "
                      "und bis 86400, etwa 5 oder 0.5"},
        {"-t", "kritzelbau-run: der Option -t fehlt ihr Wert"},
        {"--zeit", "kritzelbau-run: der Option --zeit fehlt ihr Wert"},
        {"", "kritzelbau-run: es fehlt das Programm, das ausgeführt werden soll"},
    };
    for (const auto& b : bad) {
        const Said s = runner_says(dir, b.args);
        EXPECT_EQ(s.status, 3) << b.args;
        EXPECT_EQ(s.out, "") << b.args;
        EXPECT_EQ(s.err.substr(0, s.err.find('\n')), b.line) << b.args;
        EXPECT_NE(s.err.find("\nAufruf: kritzelbau-run"), std::string::npos) << b.args;
    }
}

// ---- the drawing program, scripted ---------------------------------------------------------

const char* const kDemoScript = "# Ein Strich, eine Taste, ein roter Strich, ein Doppelklick.\n"
                                "0   drücken 100 100\n"
                                "20  loslassen 300 150\n"
                                "10  taste a\n"
                                "10  drücken 100 200\n"
                                "20  loslassen 300 250\n"
                                "10  doppelklick 500 400\n";

// What a person sees after that session: the headless screen is 1024 x 768, the window covers
// it; each press leaves a dot of radius 1, each release a line from the press point with both
// end points, black before the key and red after it; the double-click's two clicks leave their
// dots (and lines of no length) in one place.
Picture expected_demo() {
    Framebuffer fb(1024, 768, to_pixel(clWhite));
    TCanvas c(fb);
    c.Brush()->SetStyle(bsClear);
    auto stroke = [&](int x0, int y0, int x1, int y1, TColor colour) {
        c.Pen()->SetColor(colour);
        c.Ellipse(x0 - 1, y0 - 1, x0 + 1, y0 + 1);
        c.MoveTo(x0, y0);
        c.LineTo(x1, y1);
        c.SetPixel(x1, y1, colour);
    };
    stroke(100, 100, 300, 150, clBlack);
    stroke(100, 200, 300, 250, clRed);
    stroke(500, 400, 500, 400, clRed);
    stroke(500, 400, 500, 400, clRed);
    Picture p;
    p.width = fb.width();
    p.height = fb.height();
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) p.pixels.push_back(fb.row(y)[x] & 0xFFFFFF);
    return p;
}

TEST(Runner, ScriptedDrawingSessionGivesTheExpectedPicture) {
    const std::string dir = work_dir("demo");
    const Outcome r = run(dir, KB_DEMO, "", write_script(dir, kDemoScript));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.summary,
              "kritzelbau-run: ende=normal status=0 dialoge=1 bilder=2 ordner=" + r.folder);
    EXPECT_EQ(read_file(r.folder + "/dialoge.txt"),
              "1\tmtCustom\tkritzeldemo\tBeenden\tdialog-1.png\n");
    EXPECT_EQ(read_file(r.folder + "/ergebnis.txt"), r.summary + "\n");
    EXPECT_FALSE(fs::exists(r.folder + "/fenster.raw")); // no raw dumps left behind

    const Picture end = load(r.folder + "/ende.png");
    ASSERT_EQ(end.width, 1024);
    ASSERT_EQ(end.height, 768);
    // By hand first: both lines have slope 1/4, so (200, 125) and (200, 225) are on them.
    EXPECT_EQ(end.at(100, 100), kBlack);
    EXPECT_EQ(end.at(200, 125), kBlack);
    EXPECT_EQ(end.at(300, 150), kBlack);
    EXPECT_EQ(end.at(200, 225), kRed);
    EXPECT_EQ(end.at(500, 400), kRed);
    EXPECT_EQ(end.at(200, 175), kWhite);
    const Picture want = expected_demo();
    int differ = 0;
    for (std::size_t i = 0; i < want.pixels.size(); ++i) differ += end.pixels[i] != want.pixels[i];
    EXPECT_EQ(differ, 0) << "pixels differ from the expected picture";
    // The dialog came after the last stroke: its picture is the same.
    EXPECT_EQ(load(r.folder + "/dialog-1.png").pixels, end.pixels);
}

TEST(Runner, TheSameRunTwiceGivesTheSameBytes) {
    const std::string a = work_dir("twice-a"), b = work_dir("twice-b");
    const Outcome ra = run(a, KB_DEMO, "", write_script(a, kDemoScript));
    const Outcome rb = run(b, KB_DEMO, "", write_script(b, kDemoScript));
    ASSERT_EQ(ra.status, 0);
    ASSERT_EQ(rb.status, 0);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(ra.folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> other;
    for (const auto& e : fs::directory_iterator(rb.folder))
        other.push_back(e.path().filename().string());
    std::sort(other.begin(), other.end());
    EXPECT_EQ(names, other);
    for (const std::string& n : names) {
        if (n == "ergebnis.txt") continue; // names its own folder
        EXPECT_EQ(read_file(ra.folder + "/" + n), read_file(rb.folder + "/" + n)) << n;
    }
}

// Other endings of the drawing program, from the script.
TEST(Runner, EscAndTheCloseBoxEndTheDrawingProgram) {
    const struct {
        const char* script;
        const char* dialogs;
    } cases[] = {
        {"0 taste Esc\n", "1\tmtCustom\tkritzeldemo\tDer Benutzer beendet das Programm vorzeitig "
                          "mit der ESC-Taste\tdialog-1.png\n"},
        {"5 schließen\n", ""},
    };
    for (const auto& c : cases) {
        const std::string dir = work_dir("endings");
        const Outcome r = run(dir, KB_DEMO, "", write_script(dir, c.script));
        EXPECT_EQ(r.status, 0) << c.script;
        EXPECT_EQ(read_file(r.folder + "/dialoge.txt"), c.dialogs) << c.script;
        EXPECT_TRUE(fs::exists(r.folder + "/ende.png")) << c.script;
    }
}

// ---- programs that never end, fail or crash -------------------------------------------------

// Calls the library for ever, computes without calling it, or sleeps: each is stopped at the
// time limit with the picture of where it stood (its line at the top). "rechnet-sofort" computes
// right after its last line, before any present showed it.
TEST(Runner, AProgramPastTheTimeLimitIsStoppedWithItsPicture) {
    for (const char* mode : {"pumpt", "rechnet", "schlaeft", "rechnet-sofort"}) {
        const std::string dir = work_dir(std::string("limit-") + mode);
        const Outcome r = run(dir, KB_PRUEFLING, mode, "", "0.5");
        EXPECT_EQ(r.status, 2) << mode;
        EXPECT_EQ(r.summary,
                  "kritzelbau-run: ende=zeitlimit status=- dialoge=0 bilder=1 ordner=" + r.folder)
            << mode;
        const Picture end = load(r.folder + "/ende.png");
        ASSERT_EQ(end.width, 1024) << mode;
        EXPECT_EQ(end.at(10, 10), kBlack) << mode;
        EXPECT_EQ(end.at(100, 10), kBlack) << mode;
        EXPECT_EQ(end.at(100, 30), kWhite) << mode;
        if (std::string(mode) == "rechnet-sofort") {
            EXPECT_EQ(end.at(200, 20), kBlack) << mode;
        }
    }
}

TEST(Runner, ReportsHowAProgramEnded) {
    const struct {
        const char* mode;
        int status;
        const char* summary; // without " ordner=..."
        const char* dialogs;
        bool picture;
    } cases[] = {
        // The pen before the window: its error dialog, no window to picture.
        {"stiftfehler", 1, "ende=fehler status=0 dialoge=1 bilder=0",
         "1\tmtError\tFehler\tEin Stift wurde OHNE oder VOR dem Bildschirm initialisiert.\t-\n",
         false},
        {"absturz", 1, "ende=absturz status=- signal=6 dialoge=0 bilder=1", "", true},
        // Without `delete fenster` the window just closes: no "Beenden".
        {"status", 1, "ende=normal status=3 dialoge=0 bilder=1", "", true},
        {"", 0, "ende=normal status=0 dialoge=1 bilder=2",
         "1\tmtCustom\tpruefling\tBeenden\tdialog-1.png\n", true},
    };
    for (const auto& c : cases) {
        const std::string dir = work_dir("ending");
        const Outcome r = run(dir, KB_PRUEFLING, c.mode);
        EXPECT_EQ(r.status, c.status) << c.mode;
        EXPECT_EQ(r.summary, std::string("kritzelbau-run: ") + c.summary + " ordner=" + r.folder)
            << c.mode;
        EXPECT_EQ(read_file(r.folder + "/dialoge.txt"), c.dialogs) << c.mode;
        EXPECT_EQ(fs::exists(r.folder + "/ende.png"), c.picture) << c.mode;
        if (c.picture) {
            EXPECT_EQ(load(r.folder + "/ende.png").at(100, 10), kBlack) << c.mode;
        }
    }
}

TEST(Runner, TheExampleHouseShowsBeenden) {
    const std::string dir = work_dir("haus");
    const Outcome r = run(dir, KB_HAUS);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(r.folder + "/dialoge.txt"), "1\tmtCustom\thaus\tBeenden\tdialog-1.png\n");
    const Picture p = load(r.folder + "/dialog-1.png");
    EXPECT_EQ(p.at(60, 360), kBlack); // the house's bottom left corner
}

// A script with a mistake, or a program that is not there, runs nothing and says why.
TEST(Runner, NothingRunsWithAFaultyScriptOrNoProgram) {
    const std::string dir = work_dir("nothing");
    Outcome r = run(dir, KB_DEMO, "", write_script(dir, "0 drücken 1 1\n10 hüpfen 3 4\n"));
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.summary, "kritzelbau-run: ende=skriptfehler status=- dialoge=0 bilder=0");
    EXPECT_NE(read_file(dir + "/runner-stderr.txt").find("Zeile 2"), std::string::npos);
    EXPECT_FALSE(fs::exists(r.folder));

    r = run(dir, dir + "/gibt-es-nicht");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.summary,
              "kritzelbau-run: ende=startfehler status=- dialoge=0 bilder=0 ordner=" + r.folder);
}

} // namespace
