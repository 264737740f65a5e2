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
#include <getopt.h>
#include <locale.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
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
    std::string input;                  // the program's standard input; empty: none
    std::string locale = "de_DE.UTF-8"; // so the same program draws the same numbers anywhere
    double limit = 10;                  // seconds
    std::vector<char*> argv;
};

enum class Parsed { Run, Done, Bad };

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
    "Aufruf: kritzelbau-run [OPTION...] PROGRAMM [ARGUMENT...]\n"
    "Führt ein gebautes Kritzelbau-Programm ohne Bildschirm aus, spielt ihm Maus und Tastatur\n"
    "aus einem Skript vor, beantwortet jeden Dialog und speichert das Fenster als PNG.\n"
    "\n"
    "  -s, --skript SKRIPT      Maus- und Tastenschritte (ohne: keine Eingabe)\n"
    "  -t, --zeit SEKUNDEN      Zeitlimit, danach wird das Programm angehalten (Vorgabe 10)\n"
    "  -o, --ordner ORDNER      wohin alles kommt (Vorgabe PROGRAMM-ergebnis)\n"
    "  -e, --eingabe DATEI      die Standardeingabe des Programms (Vorgabe: leer)\n"
    "  -l, --locale NAME        Gebietsschema des Programms (Vorgabe de_DE.UTF-8: Dezimalkomma)\n"
    "  -h, --help               diese Hilfe\n"
    "      --version            die Version\n"
    "\n"
    "Das Skript: ein Schritt je Zeile, zuerst die Wartezeit in Kritzelbau-Aufrufen (oder mit\n"
    "ms oder s dahinter), gezählt ab dem Öffnen des Fensters; # beginnt einen Kommentar.\n"
    "  0  drücken 100 100      maus X Y, drücken/loslassen/klick X Y [links|rechts|mitte],\n"
    "  20 loslassen 300 150    doppelklick X Y, taste NAME (a, Enter, Esc, F1, Strg+c ...),\n"
    "  10 taste a              text Zeichen bis zum Zeilenende, schließen\n"
    "\n"
    "Im Ordner danach: ende.png (das Fenster am Ende oder beim Zeitlimit), dialog-1.png ...\n"
    "(bei jedem Dialog), dialoge.txt (je Dialog eine Zeile), ausgabe.txt und\n"
    "fehlerausgabe.txt (die Konsole des Programms), ergebnis.txt (die Zusammenfassung).\n"
    "Die letzte Zeile auf der Standardausgabe: kritzelbau-run: ende=... status=...\n"
    "Exit-Status: 0 normal beendet, 1 Fehler oder Absturz, 2 Zeitlimit, 3 lief nicht.\n";

pid_t g_child = 0; // for the signal handler: the program's process group

void forward_and_die(int sig) {
    if (g_child > 0) kill(-g_child, SIGKILL);
    std::signal(sig, SIG_DFL);
    raise(sig);
}

// Opens a file the program may have had its hands on: never through a link, never a FIFO or
// device (which could hold the runner for ever), only a regular file of at most `limit` bytes.
int open_untrusted(const std::string& path, std::uint64_t limit, std::uint64_t* size) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        static_cast<std::uint64_t>(st.st_size) > limit) {
        close(fd);
        return -1;
    }
    *size = static_cast<std::uint64_t>(st.st_size);
    return fd;
}

bool read_all(int fd, void* to, std::size_t n, off_t at) {
    auto* p = static_cast<char*>(to);
    while (n > 0) {
        const ssize_t got = pread(fd, p, n, at);
        if (got <= 0) return false;
        p += got, n -= static_cast<std::size_t>(got), at += got;
    }
    return true;
}

// The largest picture the door makes: its display, or a window grown beyond it.
constexpr std::uint32_t kMaxSide = 1u << 14;

// Reads a picture the door wrote. `h` gets its header; a live one caught mid-write has an odd
// seq. A drawing (`drawing`) has its stride in `reserved` and is cut to its presented size.
// Every size is checked against the file's before anything is allocated.
bool read_picture(const std::string& path, Picture& p, PictureHeader* header = nullptr,
                  bool drawing = false) {
    std::uint64_t size = 0;
    const int fd =
        open_untrusted(path, sizeof(PictureHeader) + std::uint64_t{kMaxSide} * kMaxSide * 4, &size);
    if (fd < 0) return false;
    PictureHeader h{};
    bool ok = size >= sizeof h && read_all(fd, &h, sizeof h, 0) &&
              std::memcmp(h.magic, kb::headless::kMagic, sizeof h.magic) == 0 && h.width > 0 &&
              h.height > 0 && h.width <= kMaxSide && h.height <= kMaxSide;
    const std::uint64_t stride = drawing ? h.reserved : h.width;
    ok = ok && stride >= h.width && stride <= kMaxSide && sizeof h + stride * h.height * 4 <= size;
    if (ok) {
        p.width = static_cast<int>(h.width);
        p.height = static_cast<int>(h.height);
        p.pixels.resize(std::size_t{h.width} * h.height);
        for (std::uint32_t y = 0; ok && y < h.height; ++y)
            ok = read_all(fd, &p.pixels[std::size_t{y} * h.width], std::size_t{h.width} * 4,
                          static_cast<off_t>(sizeof h + stride * y * 4));
    }
    close(fd);
    if (ok && header) *header = h;
    return ok;
}

// The window where the program stood: its drawing, when that is the live window's, else the
// live picture, which lacks what was drawn since its last present.
bool read_window(const std::string& folder, Picture& p) {
    PictureHeader live{}, drawn{};
    if (!read_picture(folder + "/" + kb::headless::kLiveName, p, &live)) return false;
    Picture d;
    if (read_picture(folder + "/" + kb::headless::kDrawingName, d, &drawn, true) &&
        drawn.seq == live.reserved && d.width == p.width && d.height == p.height)
        p = std::move(d);
    return true;
}

// The window as the stopped program left it. A program stopped inside a present is let run a
// moment and stopped again, until the picture is whole.
bool freeze_and_read(pid_t pid, const std::string& folder, Picture& p, int& wait_status,
                     bool& exited) {
    const std::string live = folder + "/" + kb::headless::kLiveName;
    for (int attempt = 0; attempt < 200; ++attempt) {
        kill(-pid, SIGSTOP);
        if (waitpid(pid, &wait_status, WUNTRACED) == pid && !WIFSTOPPED(wait_status)) {
            exited = true;
            return read_picture(live, p);
        }
        PictureHeader h{};
        const bool read = read_picture(live, p, &h);
        if (!read && !fs::exists(live)) return false; // it never opened a window
        if (read && h.seq % 2 == 0) return read_window(folder, p);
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
                          name == kb::headless::kDrawingName || name == kb::headless::kDialogLog ||
                          name == "ausgabe.txt" || name == "fehlerausgabe.txt" ||
                          name == "ergebnis.txt" || name.rfind("dialog-", 0) == 0;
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
            if (read_picture(raw, p) &&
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

// One German line naming what is wrong, then the usage; exit status 3.
Parsed bad_option(const std::string& what) {
    std::fprintf(stderr, "kritzelbau-run: %s\n\n%s", what.c_str(), kUsage);
    return Parsed::Bad;
}

Parsed parse_options(int argc, char** argv, Options& o) {
    enum { kVersion = 1000 };
    static const option longs[] = {{"skript", required_argument, nullptr, 's'},
                                   {"zeit", required_argument, nullptr, 't'},
                                   {"ordner", required_argument, nullptr, 'o'},
                                   {"eingabe", required_argument, nullptr, 'e'},
                                   {"locale", required_argument, nullptr, 'l'},
                                   {"help", no_argument, nullptr, 'h'},
                                   {"hilfe", no_argument, nullptr, 'h'},
                                   {"version", no_argument, nullptr, kVersion},
                                   {nullptr, 0, nullptr, 0}};
    opterr = 0; // its messages are English; ours name the option in German
    int c;
    while ((c = getopt_long(argc, argv, "+:s:t:o:e:l:h", longs, nullptr)) != -1) {
        std::string given = argv[optind - 1];
        given = given.substr(0, given.find('='));
        switch (c) {
        case 's':
            o.script = optarg;
            break;
        case 'o':
            o.folder = optarg;
            break;
        case 'e':
            o.input = optarg;
            break;
        case 'l':
            if (!*optarg) return bad_option("--locale braucht einen Namen, etwa de_DE.UTF-8");
            o.locale = optarg;
            break;
        case 't': {
            char* end = nullptr;
            errno = 0;
            o.limit = std::strtod(optarg, &end);
            if (end == optarg || *end || errno || !(o.limit > 0) || o.limit > 86400)
                return bad_option(std::string("ungültiges Zeitlimit \"") + optarg +
                                  "\": eine Zahl von Sekunden über 0 und bis 86400, etwa 5 "
                                  "oder 0.5");
            break;
        }
        case 'h':
            std::fputs(kUsage, stdout);
            return Parsed::Done;
        case kVersion:
            std::printf("kritzelbau-run %s\n", KB_VERSION);
            return Parsed::Done;
        case ':':
            return bad_option("der Option " + given + " fehlt ihr Wert");
        default:
            return bad_option("unbekannte Option " +
                              (optopt && given.rfind("--", 0) != 0
                                   ? std::string("-") + static_cast<char>(optopt)
                                   : given));
        }
    }
    if (optind >= argc) return bad_option("es fehlt das Programm, das ausgeführt werden soll");
    for (int i = optind; i < argc; ++i) o.argv.push_back(argv[i]);
    o.argv.push_back(nullptr);
    if (o.folder.empty()) o.folder = fs::path(o.argv[0]).filename().string() + "-ergebnis";
    return Parsed::Run;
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
    setenv("LC_ALL", o.locale.c_str(), 1);
    setenv("LANG", o.locale.c_str(), 1);
    // The program reads the teacher's file or nothing, never the teacher's terminal.
    const int in = open(o.input.empty() ? "/dev/null" : o.input.c_str(), O_RDONLY);
    if (in >= 0) dup2(in, 0);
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
    switch (parse_options(argc, argv, o)) {
    case Parsed::Done:
        return 0;
    case Parsed::Bad:
        return 3;
    case Parsed::Run:
        break;
    }
    Outcome outcome;
    if (!o.input.empty() && access(o.input.c_str(), R_OK) != 0) {
        std::fprintf(stderr, "kritzelbau-run: die Eingabe %s lässt sich nicht lesen: %s\n",
                     o.input.c_str(), std::strerror(errno));
        outcome.end = "startfehler";
        return report(outcome, "");
    }
    if (const locale_t l = newlocale(LC_NUMERIC_MASK, o.locale.c_str(), locale_t{}))
        freelocale(l);
    else
        std::fprintf(stderr,
                     "kritzelbau-run: das Gebietsschema %s fehlt auf diesem Rechner; das "
                     "Programm schreibt Zahlen mit Punkt\n",
                     o.locale.c_str());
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
        have_last = freeze_and_read(pid, folder, last, wait_status, exited);
        if (!exited) {
            kill(-pid, SIGKILL);
            kill(-pid, SIGCONT);
            waitpid(pid, &wait_status, 0);
            outcome.end = "zeitlimit";
        }
        ended = exited;
    }
    if (ended) {
        have_last = read_picture(live, last);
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
    fs::remove(folder + "/" + kb::headless::kDrawingName, ec);
    return report(outcome, o.folder);
}
