// The grading runner as a teacher's script uses it: the built programs, run through
// kritzelbau-run with no display; what it prints, its exit status, and the files it leaves.
#include "forms.h"
#include "framebuffer.h"
#include "pngfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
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

#ifdef KB_SANITIZED
// AddressSanitizer reserves terabytes of address space: no memory limit for sanitized programs.
const std::string kNoMemoryLimit = " -m 0";
#else
const std::string kNoMemoryLimit;
#endif

// kritzelbau-run [-s script] -t limit -o dir/out [options] program args
Outcome run(const std::string& dir, const std::string& program, const std::string& args = "",
            const std::string& script = "", const char* limit = "10",
            const std::string& options = "", const std::string& prefix = "") {
    Outcome r;
    r.folder = dir + "/out";
    // What a pupil's program leaves allocated at its end is not ours to report (sanitizer
    // builds only; elsewhere the variable is read by nobody).
    std::string command = "ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\" " + prefix + " '" +
                          KB_RUNNER + "' -t " + limit + " -o '" + r.folder + "'" + kNoMemoryLimit +
                          " " + options + (script.empty() ? "" : " -s '" + script + "'") + " '" +
                          program + "' " + args + " 2>'" + dir + "/runner-stderr.txt'";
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
    // Every long option the usage names is taken, with a value where it wants one.
    for (const char* option :
         {"--skript=/dev/null", "--zeit=1", "--ordner=x", "--eingabe=/dev/null", "--locale=C",
          "--speicher=0", "--rechenzeit=1", "--ausgabe=1", "--dateigroesse=1", "--ordnergroesse=1",
          "--prozesse=1", "--hilfe"}) {
        const Said s = runner_says(dir, std::string(option) + " --version");
        EXPECT_EQ(s.status, 0) << option << ": " << s.err.substr(0, 80);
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
        {"--speicher viel prog", "kritzelbau-run: ungültiger Wert für --speicher: \"viel\" (eine "
                                 "ganze Zahl ab 0)"},
        {"--prozesse -1 prog", "kritzelbau-run: ungültiger Wert für --prozesse: \"-1\" (eine "
                               "ganze Zahl ab 0)"},
        {"--ausgabe= prog", "kritzelbau-run: ungültiger Wert für --ausgabe: \"\" (eine ganze Zahl "
                            "ab 0)"},
        {"-c 0 prog", "kritzelbau-run: ungültige Rechenzeit \"0\": eine Zahl von Sekunden über 0 "
                      "und bis 86400"},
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

// ---- the box ----------------------------------------------------------------------------------

namespace box {

// What `kritzelbau-run --kasten` says the system lets the box do, from the given surroundings.
bool namespaces(const std::string& prefix = "") {
    std::FILE* p = popen((prefix + " '" + KB_RUNNER + "' --kasten").c_str(), "r");
    char buf[256] = "";
    if (p && !std::fgets(buf, sizeof buf, p)) buf[0] = 0;
    if (p) pclose(p);
    return std::string(buf).find("namensraeume=ja") != std::string::npos;
}

// Processes whose command line holds `marker`: what a run left behind.
std::vector<std::string> left_running(const std::string& marker) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string cmd;
        try {
            cmd = read_file(e.path().string() + "/cmdline");
        } catch (const std::ios_base::failure&) {
            continue; // it ended while being read
        }
        std::replace(cmd.begin(), cmd.end(), '\0', ' ');
        if (cmd.find(marker) != std::string::npos && cmd.find("pruefling") != std::string::npos)
            found.push_back(name + ": " + cmd);
    }
    return found;
}

std::uintmax_t folder_size(const std::string& dir) {
    std::uintmax_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) n += e.file_size();
    return n;
}

// A system without user namespaces, made from one that has them: the box falls back to a child
// subreaper and resource limits. Empty where even that cannot be made.
std::string without_namespaces(const std::string& dir) {
    const std::string script = dir + "/ohne-namensraeume.sh";
    std::ofstream(script) << "#!/bin/sh\necho 0 > /proc/sys/user/max_user_namespaces || exit 99\n"
                             "exec \"$@\"\n";
    fs::permissions(script, fs::perms::owner_all);
    const std::string prefix = "unshare --user --map-root-user '" + script + "'";
    if (std::system((prefix + " true 2>/dev/null").c_str()) != 0) return "";
    return prefix;
}

// A system that makes user namespaces but refuses their uid_map (Ubuntu's AppArmor rule for
// unprivileged ones), made from one that grants them: the runner with ohne_uid_map.cpp loaded,
// each refusal a line in `trace`.
std::string without_uid_map(const std::string& trace) {
    return "LD_PRELOAD='" KB_OHNE_UID_MAP "' KB_OHNE_UID_MAP_SPUR='" + trace +
           "' ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:verify_asan_link_order=0\"";
}

} // namespace box

// Each misbehaviour of the table, in the box as this system allows it and, where it can be
// made, without namespaces and with namespaces that grant nothing: how it ended, what it wrote,
// that nothing of it is left running and that the results folder stays small.
TEST(Runner, TheBoxHoldsWhatAProgramDoes) {
    const std::string top = work_dir("box");
    struct Surroundings {
        std::string label, prefix, folder;
    };
    std::vector<Surroundings> surroundings = {{"", "", "eigen"}};
    if (const std::string p = box::without_namespaces(top); !p.empty())
        surroundings.push_back({"ohne Namensräume", p, "ohne"});
    const std::string refusals = top + "/uid-map-verweigert.txt";
    fs::remove(refusals);
    if (box::namespaces())
        surroundings.push_back(
            {"Namensräume ohne uid_map", box::without_uid_map(refusals), "ohne-uid-map"});
    for (const auto& [label, prefix, folder] : surroundings) {
        const bool ns = box::namespaces(prefix);
        SCOPED_TRACE(label.empty() ? std::string(ns ? "mit Namensräumen" : "ohne") : label);
        const std::string dir = top + "/" + folder;
        fs::create_directories(dir);
        const std::string victim = dir + "/opfer.txt";
        std::ofstream(dir + "/eingabe.txt") << "eins\nzwei\n";
        const struct {
            const char* mode;
            std::string args, options;
            const char* summary;             // without " ordner=..."
            std::vector<std::string> output; // lines ausgabe.txt holds
            bool namespaces_only;            // holds only in a box with namespaces
        } cases[] = {
            {"liest",
             "",
             "",
             "ende=normal status=0 dialoge=0 bilder=0",
             {"ende der eingabe"},
             false},
            {"liest",
             "",
             "-e '" + dir + "/eingabe.txt'",
             "ende=normal status=0 dialoge=0 bilder=0",
             {"gelesen: eins", "gelesen: zwei", "ende der eingabe"},
             false},
            {"flut",
             "",
             "",
             "ende=normal status=0 dialoge=0 bilder=0",
             {"[kritzelbau-run: 66060288 weitere Bytes weggelassen, behalten werden 1024 KB]"},
             false},
#ifndef KB_SANITIZED
            {"speicher",
             "",
             "",
             "ende=normal status=4 dialoge=0 bilder=0",
             {"kein speicher"},
             false},
#endif
            {"dateien",
             "'" + victim + "'",
             "",
             "ende=normal status=0 dialoge=0 bilder=0",
             {"hier ja", "gross 64 MB"},
             false},
            {"dateien",
             "'" + victim + "'",
             "",
             "ende=normal status=0 dialoge=0 bilder=0",
             {"fremd nein"},
             true},
            // Stopped once its folder holds more than 32 MB, long before its 480.
            {"ordner",
             "",
             "--ordnergroesse 32",
             "ende=absturz status=- dialoge=0 bilder=0",
             {"ordner 8 MB"},
             false},
            // Its CPU time is up long before the wall time.
            {"rechnet", "", "-c 1", "ende=zeitlimit status=- dialoge=0 bilder=1", {}, false},
            {"versteckt",
             "'" + dir + "/out/ende.png'",
             "",
             "ende=normal status=0 dialoge=0 bilder=1",
             {},
             false},
            {"faelscht",
             "'" + victim + "'",
             "",
             "ende=normal status=0 dialoge=0 bilder=0",
             {"erreicht 0"},
             false},
            {"dialogname",
             "'" + victim + "'",
             "",
             "ende=normal status=0 dialoge=2 bilder=2",
             {},
             false},
        };
        for (const auto& c : cases) {
            if (c.namespaces_only && !ns) continue;
            SCOPED_TRACE(std::string(c.mode) + " " + c.options);
            std::ofstream(victim) << "der Lehrkraft";
            const auto t0 = std::chrono::steady_clock::now();
            const Outcome r =
                run(dir, KB_PRUEFLING, c.mode + (" " + c.args), "", "10", c.options, prefix);
            // Within its limits: a second of CPU time for "rechnet", ten of wall time for all.
            EXPECT_LT(std::chrono::steady_clock::now() - t0,
                      std::chrono::seconds(std::string(c.mode) == "rechnet" ? 4 : 12));
            // One line only: nothing the program wrote came before it.
            EXPECT_EQ(r.summary,
                      std::string("kritzelbau-run: ") + c.summary + " ordner=" + r.folder);
            const std::string out = read_file(r.folder + "/ausgabe.txt");
            for (const std::string& line : c.output)
                EXPECT_NE(out.find(line + "\n"), std::string::npos) << out.substr(0, 300);
            const std::string end_png = read_file(r.folder + "/ende.png");
            EXPECT_TRUE(box::left_running(dir).empty()) << box::left_running(dir).front();
            EXPECT_LT(box::folder_size(r.folder), 3u << 20);
            if (std::string(c.mode) == "versteckt") {
                // Its hidden child would have forged the picture by now.
                std::this_thread::sleep_for(std::chrono::milliseconds(2000));
                EXPECT_EQ(read_file(r.folder + "/ende.png"), end_png);
                EXPECT_TRUE(box::left_running(dir).empty());
            }
            // A box that falls back says so.
            if (!ns) {
                EXPECT_NE(read_file(dir + "/runner-stderr.txt").find("erlaubt keine Namensräume"),
                          std::string::npos);
            }
            // Without namespaces nothing keeps a program from the teacher's files.
            if (ns || std::string(c.mode) != "dateien") {
                EXPECT_EQ(read_file(victim), "der Lehrkraft");
            }
            if (std::string(c.mode) == "ordner") {
                EXPECT_EQ(out.find("ordner 480 MB"), std::string::npos);
            }
            if (std::string(c.mode) == "dialogname") {
                EXPECT_EQ(read_file(r.folder + "/dialoge.txt"),
                          "1\tmtCustom\tpruefling\tBeenden\tdialog-1.png\n2\tmtCustom\tx\ty\t-\n");
            }
        }
        EXPECT_TRUE(fs::is_empty(dir + "/out") || fs::exists(dir + "/out/ergebnis.txt"));
        // The fallback came from the refused uid_map, not from namespaces the system lacked.
        if (folder == "ohne-uid-map") {
            EXPECT_FALSE(ns);
            EXPECT_NE(read_file(refusals).find("verweigert"), std::string::npos);
        }
    }
}

// Under a teacher's account, not root (whom the kernel exempts), the box holds the process
// limit: the program gets fewer children than --prozesse allows in all. Run as nobody where the
// test is root.
TEST(Runner, UnderATeachersAccountTheProcessLimitHolds) {
    const std::string prefix =
        geteuid() == 0 ? "setpriv --reuid=nobody --regid=nogroup --clear-groups" : "";
    if (!box::namespaces(prefix))
        GTEST_SKIP() << "no namespaces for this account: it has no process limit";
    const std::string dir = work_dir("lehrkraft");
    fs::permissions(dir, fs::perms::all); // its results are written by that account
    // A clone in a folder closed to others (mktemp -d makes one) is out of that account's reach.
    if (std::system((prefix + " test -w '" + dir + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "that account cannot reach " << dir;
    const Outcome r = run(dir, KB_PRUEFLING, "prozesse", "", "10", "--prozesse 10", prefix);
    EXPECT_EQ(r.summary,
              "kritzelbau-run: ende=normal status=0 dialoge=0 bilder=0 ordner=" + r.folder);
    const std::string out = read_file(r.folder + "/ausgabe.txt");
    int children = -1;
    ASSERT_EQ(std::sscanf(out.c_str(), "prozesse %d", &children), 1) << out;
    EXPECT_GT(children, 0);
    EXPECT_LT(children, 10);
    EXPECT_TRUE(box::left_running(dir).empty());
}

// No network where the system lets the box drop it: the program cannot reach a port the test
// listens on.
TEST(Runner, TheBoxHasNoNetwork) {
    if (!box::namespaces()) GTEST_SKIP() << "no namespaces here: the program has the network";
    const std::string dir = work_dir("netz");
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(s, 1), 0);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    const Outcome r = run(dir, KB_PRUEFLING, "netz " + std::to_string(ntohs(a.sin_port)));
    close(s);
    EXPECT_EQ(read_file(r.folder + "/ausgabe.txt"), "netz nein\n");
}

// A runner killed outright takes the program and all it started with it, where the system has
// namespaces (without, a child that left its session outlives it: the handbook says so).
TEST(Runner, AKilledRunnerLeavesNothingRunning) {
    if (!box::namespaces()) GTEST_SKIP() << "no namespaces here";
    const std::string dir = work_dir("getoetet");
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        const std::string out = dir + "/out", x = dir + "/x";
        std::vector<const char*> args = {KB_RUNNER, "-t", "30", "-o", out.c_str()};
        if (!kNoMemoryLimit.empty()) args.insert(args.end(), {"-m", "0"});
        args.insert(args.end(), {KB_PRUEFLING, "versteckt", x.c_str(), nullptr});
        execv(KB_RUNNER, const_cast<char* const*>(args.data()));
        _exit(127);
    }
    for (int i = 0; i < 100 && box::left_running(dir).size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(box::left_running(dir).size(), 2u); // the program and its hidden child
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    std::vector<std::string> left;
    for (int i = 0; i < 100; ++i) {
        left = box::left_running(dir);
        if (left.empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(left.empty()) << left.front();
}

// The same program draws the same number on every machine: German by default, whatever the
// teacher's locale, and as asked with -l.
TEST(Runner, TheLocaleIsFixedUnlessChosen) {
    const std::string a = work_dir("zahl-a"), b = work_dir("zahl-b"), c = work_dir("zahl-c");
    run(a, KB_PRUEFLING, "zahl", "", "10", "", "LC_ALL=C LANG=C");
    run(b, KB_PRUEFLING, "zahl", "", "10", "-l de_DE.UTF-8");
    run(c, KB_PRUEFLING, "zahl", "", "10", "-l C");
    const std::string pa = read_file(a + "/out/ende.png"), pb = read_file(b + "/out/ende.png"),
                      pc = read_file(c + "/out/ende.png");
    ASSERT_FALSE(pa.empty());
    EXPECT_EQ(pa, pb);
    EXPECT_NE(pa, pc);
}

// Scripts beyond the bounds are refused at once, with the line.
TEST(Runner, AScriptBeyondItsBoundsIsRefusedQuickly) {
    const std::string dir = work_dir("skriptgrenzen");
    const struct {
        std::string text;
        const char* why;
    } cases[] = {
        {std::string(5000, 'x') + "\n", "Zeile 1: die Zeile ist länger als 4096 Zeichen"},
        {[] {
             std::string t;
             for (int i = 0; i <= 100000; ++i) t += "0 taste a\n";
             return t;
         }(),
         "Zeile 100001: mehr als 100000 Schritte"},
        {std::string(5 << 20, '#'), "die Datei ist größer als 4 MB"},
    };
    for (const auto& c : cases) {
        const auto t0 = std::chrono::steady_clock::now();
        const Outcome r = run(dir, KB_DEMO, "", write_script(dir, c.text));
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.summary, "kritzelbau-run: ende=skriptfehler status=- dialoge=0 bilder=0");
        EXPECT_NE(read_file(dir + "/runner-stderr.txt").find(c.why), std::string::npos)
            << read_file(dir + "/runner-stderr.txt").substr(0, 200);
    }
}
