// kritzelbau-run: runs a pupil's program, as built, without any display. The program runs on
// the library's headless door, fed from a script of mouse and key steps; every dialog it shows
// is answered and logged, and the window's picture is saved as PNG at each dialog and at the
// end. A program past its time limit is stopped, with a picture of where it stood. One summary
// line on stdout, and the exit status from it:
//
//   kritzelbau-run: ende=normal status=0 dialoge=1 bilder=2 ordner=haus-ergebnis
//
//   ende=normal       the program ended by itself (exit 0: with status 0, else exit 1)
//   ende=fehler       it ended after an error dialog, such as a pen before the window (exit 1)
//   ende=absturz      a signal ended it, given as signal=N (exit 1)
//   ende=zeitlimit    it ran past the time limit and was stopped (exit 2)
//   ende=skriptfehler / startfehler / ordnerfehler: nothing ran (exit 3)
#include "picture.h"
#include "pngfile.h"
#include "script.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using kb::headless::PictureHeader;

namespace {

struct Options {
    std::string script;
    std::string folder;
    double limit = 10; // seconds
    std::vector<char*> argv;
};

struct Outcome {
    std::string end; // ende=
    int status = -1; // the program's exit status, when it exited
    int signal = 0;  // the signal that ended it
    int dialogs = 0, pictures = 0;
};

struct Picture {
    std::vector<std::uint32_t> pixels;
    int width = 0, height = 0;
};

const char* const kUsage =
    "Aufruf: kritzelbau-run [-s SKRIPT] [-t SEKUNDEN] [-o ORDNER] PROGRAMM [ARGUMENT...]\n"
    "  -s SKRIPT    Maus- und Tastenschritte für das Programm (ohne: keine Eingabe)\n"
    "  -t SEKUNDEN  Zeitlimit, danach wird das Programm angehalten (Vorgabe 10)\n"
    "  -o ORDNER    wohin Bilder und Protokoll kommen (Vorgabe PROGRAMM-ergebnis)\n";

pid_t g_child = 0; // for the signal handler: the program's process group

void forward_and_die(int sig) {
    if (g_child > 0) kill(-g_child, SIGKILL);
    std::signal(sig, SIG_DFL);
    raise(sig);
}

// Reads a picture the door wrote; `seq` tells a live one that was caught mid-write.
bool read_picture(const std::string& path, Picture& p, std::uint32_t* seq) {
    std::ifstream in(path, std::ios::binary);
    PictureHeader h{};
    if (!in.read(reinterpret_cast<char*>(&h), sizeof h)) return false;
    if (std::memcmp(h.magic, kb::headless::kMagic, sizeof h.magic) != 0 || h.width == 0 ||
        h.height == 0 || h.width > 1u << 15 || h.height > 1u << 15)
        return false;
    p.width = static_cast<int>(h.width);
    p.height = static_cast<int>(h.height);
    p.pixels.resize(static_cast<std::size_t>(h.width) * h.height);
    if (!in.read(reinterpret_cast<char*>(p.pixels.data()),
                 static_cast<std::streamsize>(p.pixels.size() * 4)))
        return false;
    if (seq) *seq = h.seq;
    return true;
}

// The window as the stopped program left it. A program stopped inside a present is let run a
// moment and stopped again, until the picture is whole.
bool freeze_and_read(pid_t pid, const std::string& live, Picture& p, int& wait_status,
                     bool& exited) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        kill(-pid, SIGSTOP);
        if (waitpid(pid, &wait_status, WUNTRACED) == pid && !WIFSTOPPED(wait_status)) {
            exited = true;
            return read_picture(live, p, nullptr);
        }
        std::uint32_t seq = 0;
        const bool read = read_picture(live, p, &seq);
        if (!read && !fs::exists(live)) return false; // it never opened a window
        if (read && seq % 2 == 0) return true;
        kill(-pid, SIGCONT);
        const timespec pause{0, 2'000'000};
        nanosleep(&pause, nullptr);
    }
    return false;
}

// Waits for the child until `seconds` have passed. True when it ended; `wait_status` then
// holds how.
bool wait_for(pid_t pid, double seconds, int& wait_status) {
    sigset_t chld;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    const double whole = std::floor(seconds);
    deadline.tv_sec += static_cast<time_t>(whole);
    deadline.tv_nsec += static_cast<long>((seconds - whole) * 1e9);
    if (deadline.tv_nsec >= 1'000'000'000) deadline.tv_sec += 1, deadline.tv_nsec -= 1'000'000'000;
    for (;;) {
        if (waitpid(pid, &wait_status, WNOHANG) == pid) return true;
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        long long left_ns =
            (deadline.tv_sec - now.tv_sec) * 1'000'000'000LL + (deadline.tv_nsec - now.tv_nsec);
        if (left_ns <= 0) return false;
        // Woken by the child's end, or every 100 ms to look again.
        left_ns = std::min(left_ns, 100'000'000LL);
        const timespec left{static_cast<time_t>(left_ns / 1'000'000'000),
                            static_cast<long>(left_ns % 1'000'000'000)};
        sigtimedwait(&chld, nullptr, &left);
    }
}

// The previous run's files, so that nothing old is taken for new.
void clear_folder(const std::string& folder) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        const bool ours = name == "ende.png" || name == kb::headless::kLiveName ||
                          name == kb::headless::kDialogLog || name == "ausgabe.txt" ||
                          name == "fehlerausgabe.txt" || name == "ergebnis.txt" ||
                          name.rfind("dialog-", 0) == 0;
        if (ours) fs::remove(entry.path(), ec);
    }
}

// Each dialog's raw picture becomes a PNG, the log names the PNGs; counts what was shown.
void finish_dialogs(const std::string& folder, Outcome& o) {
    const std::string log = folder + "/" + kb::headless::kDialogLog;
    std::ifstream in(log);
    std::string line, rewritten;
    bool error_dialog = false;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream s(line);
        for (std::string f; std::getline(s, f, '\t');) fields.push_back(f);
        if (fields.size() != 5) continue;
        ++o.dialogs;
        if (fields[1] == "mtError") error_dialog = true;
        std::string& picture = fields[4];
        if (picture.size() > 4 && picture.compare(picture.size() - 4, 4, ".raw") == 0) {
            Picture p;
            const std::string raw = folder + "/" + picture;
            const std::string png = picture.substr(0, picture.size() - 4) + ".png";
            std::string why;
            if (read_picture(raw, p, nullptr) &&
                kbrun::write_png(folder + "/" + png, p.pixels, p.width, p.height, &why)) {
                ++o.pictures;
                picture = png;
            } else {
                std::fprintf(stderr, "kritzelbau-run: %s: %s\n", png.c_str(),
                             why.empty() ? "das Bild fehlt" : why.c_str());
                picture = "-";
            }
            fs::remove(raw);
        }
        rewritten += fields[0] + '\t' + fields[1] + '\t' + fields[2] + '\t' + fields[3] + '\t' +
                     picture + '\n';
    }
    in.close();
    std::ofstream(log, std::ios::trunc) << rewritten;
    if (error_dialog && o.end == "normal") o.end = "fehler";
}

std::string summary(const Outcome& o, const std::string& folder) {
    std::string s = "kritzelbau-run: ende=" + o.end;
    s += " status=" + (o.status >= 0 ? std::to_string(o.status) : std::string("-"));
    if (o.signal) s += " signal=" + std::to_string(o.signal);
    s += " dialoge=" + std::to_string(o.dialogs) + " bilder=" + std::to_string(o.pictures);
    if (!folder.empty()) s += " ordner=" + folder;
    return s;
}

int exit_code(const Outcome& o) {
    if (o.end == "normal") return o.status == 0 ? 0 : 1;
    if (o.end == "zeitlimit") return 2;
    if (o.end == "fehler" || o.end == "absturz") return 1;
    return 3;
}

int report(const Outcome& o, const std::string& folder) {
    const std::string line = summary(o, folder);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    if (!folder.empty()) std::ofstream(folder + "/ergebnis.txt", std::ios::trunc) << line << '\n';
    return exit_code(o);
}

bool parse_options(int argc, char** argv, Options& o) {
    int c;
    while ((c = getopt(argc, argv, "+s:t:o:h")) != -1) {
        switch (c) {
        case 's':
            o.script = optarg;
            break;
        case 'o':
            o.folder = optarg;
            break;
        case 't': {
            char* end = nullptr;
            o.limit = std::strtod(optarg, &end);
            if (end == optarg || *end || !(o.limit > 0) || o.limit > 86400) return false;
            break;
        }
        default:
            return false;
        }
    }
    if (optind >= argc) return false;
    for (int i = optind; i < argc; ++i) o.argv.push_back(argv[i]);
    o.argv.push_back(nullptr);
    if (o.folder.empty()) o.folder = fs::path(o.argv[0]).filename().string() + "-ergebnis";
    return true;
}

// In the child: the headless door, the script and the folder; output into files.
[[noreturn]] void start_program(const Options& o, const std::string& script,
                                const std::string& folder, int report_fd) {
    setpgid(0, 0);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    setenv("KRITZELBAU_PLATFORM", "headless", 1);
    if (!script.empty())
        setenv(kb::headless::kScriptVariable, script.c_str(), 1);
    else
        unsetenv(kb::headless::kScriptVariable);
    setenv(kb::headless::kOutputVariable, folder.c_str(), 1);
    // Nothing reaches a display, whatever the program links.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    const int out = open((folder + "/ausgabe.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err =
        open((folder + "/fehlerausgabe.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) dup2(out, 1);
    if (err >= 0) dup2(err, 2);
    execvp(o.argv[0], o.argv.data());
    const int e = errno;
    (void)!write(report_fd, &e, sizeof e);
    _exit(127);
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse_options(argc, argv, o)) {
        std::fputs(kUsage, stderr);
        return 3;
    }
    Outcome outcome;
    std::string script;
    if (!o.script.empty()) {
        std::ifstream in(o.script);
        std::vector<kb::headless::Step> steps;
        std::string why = "die Datei lässt sich nicht lesen";
        if (!in || !kb::headless::parse_script(in, steps, &why)) {
            std::fprintf(stderr, "kritzelbau-run: %s: %s\n", o.script.c_str(), why.c_str());
            outcome.end = "skriptfehler";
            return report(outcome, "");
        }
        script = fs::absolute(o.script).string();
    }
    std::error_code ec;
    fs::create_directories(o.folder, ec);
    if (!fs::is_directory(o.folder)) {
        std::fprintf(stderr, "kritzelbau-run: der Ordner %s lässt sich nicht anlegen\n",
                     o.folder.c_str());
        outcome.end = "ordnerfehler";
        return report(outcome, "");
    }
    clear_folder(o.folder);
    const std::string folder = fs::absolute(o.folder).lexically_normal().string();
    const std::string live = folder + "/" + kb::headless::kLiveName;

    // SIGCHLD blocked, so that its arrival is waited for and never lost.
    sigset_t chld;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    sigprocmask(SIG_BLOCK, &chld, nullptr);
    int report_pipe[2];
    if (pipe2(report_pipe, O_CLOEXEC) != 0) {
        outcome.end = "startfehler";
        return report(outcome, o.folder);
    }
    const pid_t pid = fork();
    if (pid < 0) {
        outcome.end = "startfehler";
        return report(outcome, o.folder);
    }
    if (pid == 0) start_program(o, script, folder, report_pipe[1]);
    setpgid(pid, pid);
    g_child = pid;
    std::signal(SIGINT, forward_and_die);
    std::signal(SIGTERM, forward_and_die);
    std::signal(SIGHUP, forward_and_die);
    close(report_pipe[1]);
    int exec_errno = 0;
    const bool exec_failed = read(report_pipe[0], &exec_errno, sizeof exec_errno) > 0;
    close(report_pipe[0]);

    int wait_status = 0;
    Picture last;
    bool have_last = false;
    bool ended = wait_for(pid, o.limit, wait_status);
    if (!ended) {
        bool exited = false;
        have_last = freeze_and_read(pid, live, last, wait_status, exited);
        if (!exited) {
            kill(-pid, SIGKILL);
            kill(-pid, SIGCONT);
            waitpid(pid, &wait_status, 0);
            outcome.end = "zeitlimit";
        }
        ended = exited;
    }
    if (ended) {
        have_last = read_picture(live, last, nullptr);
        if (exec_failed) {
            std::fprintf(stderr, "kritzelbau-run: %s lässt sich nicht starten: %s\n", o.argv[0],
                         std::strerror(exec_errno));
            outcome.end = "startfehler";
        } else if (WIFEXITED(wait_status)) {
            outcome.end = "normal";
            outcome.status = WEXITSTATUS(wait_status);
        } else {
            outcome.end = "absturz";
            outcome.signal = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
        }
    }
    g_child = 0;
    // Anything the program left running in its group goes with it.
    kill(-pid, SIGKILL);

    finish_dialogs(folder, outcome);
    if (have_last) {
        std::string why;
        if (kbrun::write_png(folder + "/ende.png", last.pixels, last.width, last.height, &why))
            ++outcome.pictures;
        else
            std::fprintf(stderr, "kritzelbau-run: ende.png: %s\n", why.c_str());
    }
    fs::remove(live, ec);
    return report(outcome, o.folder);
}
