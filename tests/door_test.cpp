// The doors' conformance run: every case of tests/door/cases.txt in one kind of session, named
// by --session (the table of sessions below), on the probe --program names. No door is named
// here: CMake says which session drives which door (tests/CMakeLists.txt, kb_door). --manager and
// --keyboard give the session's surroundings (a window manager, an X keyboard layout). With
// --expect-failure every case must fail, each with its reason and none by a crash or a hang:
// what a door that is not there yet gives.
#include "picture.h"
#include "program_session.h"
#include "x_session.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace kbtest;

// One case of the table, as the file has it.
struct Input {
    std::string verb; // key, click, doubleclick
    std::vector<std::string> args;
};
struct Pixel {
    int x = 0, y = 0;
    std::uint32_t rgb = 0;
};
struct Case {
    std::string name;
    std::vector<Input> inputs;
    std::vector<std::string> reports;
    std::vector<Pixel> pixels;
    std::string end = "close";
    std::string dialog;   // empty: none
    std::string keyboard; // the X layout the case is for; empty: any
    int exit = 0;
    int line = 0;
};

// The table; a line it does not know ends the run, naming the line.
std::vector<Case> read_cases(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "door_test: %s cannot be read\n", path.c_str());
        std::exit(2);
    }
    std::vector<Case> cases;
    int number = 0;
    for (std::string raw; std::getline(in, raw);) {
        ++number;
        std::istringstream line(raw);
        std::string verb;
        if (!(line >> verb) || verb[0] == '#') continue;
        std::vector<std::string> args;
        for (std::string a; line >> a;) args.push_back(a);
        auto bad = [&] {
            std::fprintf(stderr, "door_test: %s:%d: \"%s\" is no case line\n", path.c_str(), number,
                         raw.c_str());
            std::exit(2);
        };
        if (verb == "case") {
            if (args.size() != 1) bad();
            cases.push_back({});
            cases.back().name = args[0];
            cases.back().line = number;
            continue;
        }
        if (cases.empty()) bad();
        Case& c = cases.back();
        if (verb == "key" && !args.empty()) {
            c.inputs.push_back({verb, args});
        } else if ((verb == "click" && (args.size() == 2 || args.size() == 3)) ||
                   (verb == "doubleclick" && args.size() == 2)) {
            c.inputs.push_back({verb, args});
        } else if (verb == "report" && !args.empty()) {
            std::string l = args[0];
            for (std::size_t i = 1; i < args.size(); ++i) l += " " + args[i];
            c.reports.push_back(l);
        } else if (verb == "pixel" && args.size() == 3) {
            c.pixels.push_back(
                {std::atoi(args[0].c_str()), std::atoi(args[1].c_str()),
                 static_cast<std::uint32_t>(std::strtoul(args[2].c_str(), nullptr, 16))});
        } else if (verb == "end" && args.size() == 1 &&
                   (args[0] == "close" || args[0] == "escape")) {
            c.end = args[0];
        } else if (verb == "dialog" && args.size() == 1) {
            c.dialog = args[0];
        } else if (verb == "keyboard" && args.size() == 1) {
            c.keyboard = args[0];
        } else if (verb == "exit" && args.size() == 1) {
            c.exit = std::atoi(args[0].c_str());
        } else {
            bad();
        }
    }
    return cases;
}

// What a door made of a case.
struct Outcome {
    std::vector<std::string> reports;
    std::map<std::pair<int, int>, std::uint32_t> pixels; // of the pixels the case asks for
    std::vector<std::string> dialogs;                    // captions
    std::optional<int> status;                           // the wait status; none: still running
    bool ended_by_toolkit = false;                       // the probe said "ende"
    std::string log;
};

bool is_report(const std::string& l) {
    return l.rfind("down ", 0) == 0 || l.rfind("up ", 0) == 0 || l == "double" ||
           l.rfind("maus ", 0) == 0 || l.rfind("buffer ", 0) == 0;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        out.push_back(l);
    }
    return out;
}

struct Options {
    std::string session, program;
    std::string manager;  // empty: none
    std::string keyboard; // an X layout (setxkbmap); empty: the server's own
    bool expect_failure = false;
};
Options g_options;

std::string env_of(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// A key as X names it, as the headless script names it.
std::string script_key(const std::string& x) {
    static const std::map<std::string, std::string> kNames = {
        {"Return", "enter"},  {"BackSpace", "backspace"},
        {"Escape", "esc"},    {"Tab", "tab"},
        {"space", "space"},   {"Delete", "delete"},
        {"Insert", "insert"}, {"Home", "home"},
        {"End", "end"},       {"Prior", "pageup"},
        {"Next", "pagedown"}, {"Left", "left"},
        {"Right", "right"},   {"Up", "up"},
        {"Down", "down"},     {"adiaeresis", "ä"},
        {"odiaeresis", "ö"},  {"udiaeresis", "ü"},
        {"ssharp", "ß"},      {"EuroSign", "€"},
    };
    std::string mods, name = x;
    for (std::size_t plus;
         (plus = name.find('+')) != std::string::npos && plus + 1 < name.size();) {
        const std::string m = name.substr(0, plus);
        name.erase(0, plus + 1);
        if (m == "shift" && name.size() == 1 && std::isalpha(static_cast<unsigned char>(name[0])))
            name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
        else
            mods += m + "+";
    }
    const auto it = kNames.find(name);
    return mods + (it != kNames.end() ? it->second : name);
}

class DoorCase : public testing::Test {
  public:
    explicit DoorCase(Case c) : case_(std::move(c)) {}

  protected:
    void SetUp() override {
        char dir[] = "/tmp/kb-door-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
    }
    void TearDown() override {
        if (HasFailure() || g_options.expect_failure)
            std::fprintf(stderr, "--- the program said:\n%s", got_.log.c_str());
        if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
    }

    void TestBody() override {
        if (g_options.expect_failure) {
            // The door's own failure, reported and not fatal to the run: a case that fails is
            // what is expected, a case that passes is not.
            {
                testing::ScopedFakeTestPartResultReporter quiet(
                    testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD,
                    &failures_);
                run_and_check();
            }
            for (int i = 0; i < failures_.size(); ++i)
                std::fprintf(stderr, "as expected: %s\n", failures_.GetTestPartResult(i).message());
            EXPECT_GT(failures_.size(), 0) << "the case passed on a door that should fail it";
            return;
        }
        run_and_check();
    }

    void run_and_check();

    void check() {
        const Case& c = case_;
        EXPECT_EQ(got_.reports, c.reports) << "the probe's reports";
        for (const Pixel& p : c.pixels) {
            const auto it = got_.pixels.find({p.x, p.y});
            ASSERT_NE(it, got_.pixels.end()) << "no pixel at " << p.x << "," << p.y;
            EXPECT_EQ(hex(it->second), hex(p.rgb)) << "the pixel at " << p.x << "," << p.y;
        }
        const std::vector<std::string> dialogs =
            c.dialog.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.dialog};
        EXPECT_EQ(got_.dialogs, dialogs) << "the dialogs shown";
        ASSERT_TRUE(got_.status) << "the program did not end";
        EXPECT_TRUE(WIFEXITED(*got_.status) && WEXITSTATUS(*got_.status) == c.exit)
            << "the program ended by " << describe(*got_.status) << ", not with status " << c.exit;
        EXPECT_TRUE(got_.ended_by_toolkit) << "the toolkit's process end did not run";
    }

  public: // the kinds of session, for the table of them below
    // The probe on the headless door, its input the case as a script, read from the recording.
    void run_script() {
        const Case& c = case_;
        std::ofstream script(dir_ + "/script.txt");
        for (const Input& in : c.inputs) {
            if (in.verb == "key")
                for (const std::string& k : in.args) script << "5 taste " << script_key(k) << "\n";
            else if (in.verb == "click")
                script << "5 klick " << in.args[0] << " " << in.args[1]
                       << (in.args.size() > 2 && in.args[2] == "right" ? " rechts" : "") << "\n";
            else
                script << "5 doppelklick " << in.args[0] << " " << in.args[1] << "\n";
        }
        script << (c.end == "escape" ? "20 taste esc\n" : "20 close\n");
        script.close();
        const std::string out = dir_ + "/out";
        ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
        std::vector<std::string> env =
            environment_without({"DISPLAY", "SDL_VIDEODRIVER", "KRITZELBAU_PLATFORM",
                                 "KRITZELBAU_SCRIPT", "KRITZELBAU_OUTPUT"});
        env.push_back("KRITZELBAU_PLATFORM=headless");
        env.push_back("KRITZELBAU_SCRIPT=" + dir_ + "/script.txt");
        env.push_back("KRITZELBAU_OUTPUT=" + out);
        Child probe;
        std::string why;
        ASSERT_TRUE(probe.start({g_options.program, "malen"}, env, dir_ + "/probe.log", why))
            << why;
        got_.status = probe.wait_exit();
        collect_log(slurp(dir_ + "/probe.log"), false);
        // The window as last presented.
        std::ifstream live(out + "/" + kb::headless::kLiveName, std::ios::binary);
        kb::headless::PictureHeader h{};
        if (live.read(reinterpret_cast<char*>(&h), sizeof h)) {
            std::vector<std::uint32_t> px(static_cast<std::size_t>(h.width) * h.height);
            live.read(reinterpret_cast<char*>(px.data()),
                      static_cast<std::streamsize>(px.size() * 4));
            for (const Pixel& p : c.pixels)
                if (p.x >= 0 && p.y >= 0 && p.x < static_cast<int>(h.width) &&
                    p.y < static_cast<int>(h.height))
                    got_.pixels[{p.x, p.y}] =
                        px[static_cast<std::size_t>(p.y) * h.width + p.x] & 0xFFFFFF;
        }
        for (const std::string& l : lines_of(slurp(out + "/" + kb::headless::kDialogLog))) {
            std::istringstream f(l);
            std::string n, type, caption;
            if (std::getline(f, n, '\t') && std::getline(f, type, '\t') &&
                std::getline(f, caption, '\t'))
                got_.dialogs.push_back(caption);
        }
    }

    void run_x() { run_on_x(false); }
    void run_wine() {
        if (env_of("KB_WINE_PREFIX").empty())
            GTEST_SKIP() << "KB_WINE_PREFIX names the Wine prefix; CTest sets it";
        run_on_x(true);
    }

    // The probe on a private X server: the real door driven by real input (xdotool), a Linux
    // program or a Windows one under Wine.
    void run_on_x(bool wine) {
        const Case& c = case_;
        const std::string& program = g_options.program;
        for (const char* tool : {"Xvfb", "xdotool"})
            if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed (scripts/deps.sh)";
        s_ = std::make_unique<ProgramSession>(dir_);
        struct Collect { // however the run below ends, the outcome has the log and the status
            DoorCase& t;
            ~Collect() {
                if (!t.got_.status) t.got_.status = t.s_->program_status(0s);
                t.collect_log(t.s_->log(), true);
                t.s_->end();
            }
        } collect{*this};
        ASSERT_NO_FATAL_FAILURE(s_->start_server());
        if (!g_options.keyboard.empty()) {
            ASSERT_NO_FATAL_FAILURE(s_->set_keyboard(g_options.keyboard));
        }
        if (!g_options.manager.empty()) {
            ASSERT_NO_FATAL_FAILURE(s_->start_window_manager(g_options.manager));
        }
        ASSERT_NO_FATAL_FAILURE(s_->run(program, wine, {}, {"malen"}));
        // Painted, and (Wine may still move it, a manager fits it to the work area) the size
        // the program read is the window's once it has settled.
        std::optional<TopWindow> client;
        ASSERT_TRUE(wait_until([&] {
                        client = s_->client_named(kCaption);
                        return (client && s_->pixel({client->x, client->y}) == kWhite &&
                                s_->has_line("ready " + std::to_string(client->width) + " " +
                                             std::to_string(client->height))) ||
                               !s_->program_running();
                    }) &&
                    client && s_->program_running())
            << (client ? "the client size the program reads is not the window's, or it is not "
                         "painted white"
                       : "no window \"" + std::string(kCaption) + "\" appeared");
        auto at = [&](const std::string& x, const std::string& y) {
            return std::vector<std::string>{"mousemove", std::to_string(client->x + std::stoi(x)),
                                            std::to_string(client->y + std::stoi(y))};
        };
        // The pointer inside: without a window manager the keys go where it is. And a Shift
        // first, which types nothing: Wine takes in the keyboard's mapping at its first key, and
        // misses a key that xdotool maps for its own run (adiaeresis) if that comes first.
        ASSERT_NO_FATAL_FAILURE(s_->xdotool(at("5", "5")));
        ASSERT_NO_FATAL_FAILURE(s_->xdotool({"key", "shift"}));
        std::vector<std::vector<std::string>> runs;
        for (const Input& in : c.inputs) {
            std::vector<std::string> args;
            if (in.verb == "key") {
                args = {"key", "--delay", "30"};
                for (const std::string& k : in.args) args.push_back(s_->key_of_layout(k));
            } else {
                args = at(in.args[0], in.args[1]);
                args.push_back("click");
                if (in.verb == "doubleclick")
                    args.insert(args.end(), {"--repeat", "2", "--delay", "100"});
                args.push_back(in.args.size() > 2 && in.args[2] == "right" ? "3" : "1");
            }
            runs.push_back(args);
        }
        // A sentinel key: what came before it has been read. In the same run as keys before it:
        // xdotool maps a key the layout lacks (adiaeresis) only while it runs, and Wine reads
        // the mapping when the key comes.
        if (!runs.empty() && runs.back()[0] == "key")
            runs.back().push_back("z");
        else
            runs.push_back({"key", "z"});
        for (const std::vector<std::string>& args : runs)
            ASSERT_NO_FATAL_FAILURE(s_->xdotool(args));
        ASSERT_TRUE(s_->wait_for_line("buffer 7a")) << "the keys never arrived";
        const Image shot = s_->settled(client->x, client->y, client->width, client->height);
        for (const Pixel& p : c.pixels)
            if (p.x >= 0 && p.y >= 0 && p.x < shot.width && p.y < shot.height)
                got_.pixels[{p.x, p.y}] = shot.at(p.x, p.y);
        if (c.end == "escape") {
            ASSERT_NO_FATAL_FAILURE(s_->xdotool({"key", "Escape"}));
            // The message, as a window of its own in the dialogs' face; answered as a user would.
            std::optional<TopWindow> dlg;
            wait_until([&] {
                for (const TopWindow& w : s_->named_windows())
                    if (w.name != kCaption && s_->pixel({w.x, w.y}) == kDialogFace) dlg = w;
                return dlg || !s_->program_running();
            });
            if (dlg) {
                got_.dialogs.push_back(dlg->name);
                std::this_thread::sleep_for(300ms);
                ASSERT_NO_FATAL_FAILURE(s_->xdotool({"key", "Return"}));
            }
        } else {
            s_->send_delete_window(client->id);
        }
        got_.status = s_->program_status();
    }

  private:
    // The reports up to the sentinel, and whether the toolkit's end ran.
    void collect_log(const std::string& log, bool sentinel) {
        got_.log = log;
        got_.reports.clear();
        bool before_sentinel = true;
        for (const std::string& l : lines_of(log)) {
            if (sentinel && l == "buffer 7a") before_sentinel = false;
            if (is_report(l) && before_sentinel) got_.reports.push_back(l);
            if (l == "ende") got_.ended_by_toolkit = true;
        }
    }

    Case case_;
    std::string dir_;
    std::unique_ptr<ProgramSession> s_;
    Outcome got_;
    testing::TestPartResultArray failures_;
};

// The kinds of session a door runs in: how the probe is started, given its input and read.
// A door of a kind already here needs no code of its own (tests/CMakeLists.txt, kb_door).
struct Session {
    const char* name;
    void (DoorCase::*run)();
    bool surroundings; // a window manager and a keyboard layout reach it
};
constexpr Session kSessions[] = {
    {"script", &DoorCase::run_script, false}, // the headless door: a script in, the recording out
    {"x", &DoorCase::run_x, true},            // a Linux program on a private Xvfb, xdotool's input
    {"wine", &DoorCase::run_wine, true},      // a Windows program under Wine on a private Xvfb
};

void DoorCase::run_and_check() {
    for (const Session& s : kSessions)
        if (g_options.session == s.name) (this->*s.run)();
    if (!IsSkipped()) check();
}

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    std::string sessions;
    for (const Session& s : kSessions)
        sessions += std::string(sessions.empty() ? "" : "|") + s.name;
    const std::string usage = "door_test --session=" + sessions +
                              " --program=PROBE [--manager=openbox] [--keyboard=LAYOUT] "
                              "[--expect-failure]";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](const char* option, std::string& to) {
            const std::string o = std::string(option) + "=";
            if (a.rfind(o, 0) != 0) return false;
            to = a.substr(o.size());
            return true;
        };
        if (a == "--expect-failure") {
            g_options.expect_failure = true;
        } else if (!value("--session", g_options.session) &&
                   !value("--program", g_options.program) &&
                   !value("--manager", g_options.manager) &&
                   !value("--keyboard", g_options.keyboard)) {
            std::fprintf(stderr, "door_test: \"%s\" is no option of\n  %s\n", a.c_str(),
                         usage.c_str());
            return 2;
        }
    }
    const Session* session = nullptr;
    for (const Session& s : kSessions)
        if (g_options.session == s.name) session = &s;
    if (!session || g_options.program.empty()) {
        std::fprintf(stderr, "door_test: %s\n", usage.c_str());
        return 2;
    }
    if (!session->surroundings && !(g_options.manager.empty() && g_options.keyboard.empty())) {
        std::fprintf(stderr, "door_test: a %s session has no window manager or keyboard layout\n",
                     session->name);
        return 2;
    }
    // The cases for this keyboard: those for any, or for its layout alone.
    for (const Case& c : read_cases(KB_DOOR_CASES))
        if (c.keyboard.empty() || c.keyboard == g_options.keyboard)
            testing::RegisterTest("Door", c.name.c_str(), nullptr, nullptr, KB_DOOR_CASES, c.line,
                                  [c]() -> testing::Test* { return new DoorCase(c); });
    return RUN_ALL_TESTS();
}
