// kritzelbau-run: runs a pupil's program, as built, without any display. The program runs on
// the library's headless door, fed from a script of mouse and key steps; every dialog it shows
// is answered and logged, and the window's picture is saved as PNG at each dialog and at the
// end. A program past its time limit is stopped, with a picture of where it stood. It runs in a
// box (box.h), and every result file is written here, by the runner, once the program and all
// it started are gone. One summary line on stdout, and the exit status from it:
//
//   kritzelbau-run: ende=normal status=0 dialoge=1 bilder=2 ordner=haus-ergebnis
//
//   ende=normal       the program ended by itself (exit 0: with status 0, else exit 1)
//   ende=fehler       it ended after an error dialog, such as a pen before the window (exit 1)
//   ende=absturz      a signal ended it, given as signal=N (exit 1)
//   ende=zeitlimit    it ran past the time limit and was stopped (exit 2)
//   ende=skriptfehler / startfehler / ordnerfehler: nothing ran (exit 3)
#include "box.h"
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
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <getopt.h>
#include <locale.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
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
    double cpu = -1;                    // seconds; below 0: the time limit and a second
    std::uint64_t memory = 1024;        // MB; 0: none
    std::uint64_t output = 1024;        // KB kept of each of stdout and stderr
    std::uint64_t file_size = 64;       // MB per file the program writes; 0: none
    int processes = 64;                 // processes and threads; 0: none
    std::vector<std::string> argv;
};

enum class Parsed { Run, Done, Bad, Box };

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
    "  -m, --speicher MB        Speichergrenze (Vorgabe 1024, 0: keine)\n"
    "  -c, --rechenzeit SEK     Grenze der Rechenzeit (Vorgabe: Zeitlimit und 1)\n"
    "      --ausgabe KB         so viel von Ausgabe und Fehlerausgabe behalten (Vorgabe 1024)\n"
    "      --dateigroesse MB    Grenze je Datei, die das Programm schreibt (Vorgabe 64, 0: keine)\n"
    "      --prozesse N         Grenze für Prozesse und Threads (Vorgabe 64, 0: keine)\n"
    "  -h, --help               diese Hilfe\n"
    "      --version            die Version\n"
    "      --kasten             was der Kasten um das Programm auf diesem Rechner hält\n"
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
        if (stride == h.width) ok = read_all(fd, p.pixels.data(), p.pixels.size() * 4, sizeof h);
        for (std::uint32_t y = 0; ok && stride != h.width && y < h.height; ++y)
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
bool whole_number(const char* text, std::uint64_t& v) {
    if (!*text || std::strlen(text) > 12) return false;
    for (const char* c = text; *c; ++c)
        if (*c < '0' || *c > '9') return false;
    v = std::strtoull(text, nullptr, 10);
    return true;
}

// One German line naming what is wrong, then the usage; exit status 3.
Parsed bad_option(const std::string& what) {
    std::fprintf(stderr, "kritzelbau-run: %s\n\n%s", what.c_str(), kUsage);
    return Parsed::Bad;
}

Parsed parse_options(int argc, char** argv, Options& o) {
    enum { kVersion = 1000, kOutput, kFileSize, kProcesses, kBox };
    static const option longs[] = {{"skript", required_argument, nullptr, 's'},
                                   {"zeit", required_argument, nullptr, 't'},
                                   {"ordner", required_argument, nullptr, 'o'},
                                   {"eingabe", required_argument, nullptr, 'e'},
                                   {"locale", required_argument, nullptr, 'l'},
                                   {"speicher", required_argument, nullptr, 'm'},
                                   {"rechenzeit", required_argument, nullptr, 'c'},
                                   {"ausgabe", required_argument, nullptr, kOutput},
                                   {"dateigroesse", required_argument, nullptr, kFileSize},
                                   {"prozesse", required_argument, nullptr, kProcesses},
                                   {"help", no_argument, nullptr, 'h'},
                                   {"hilfe", no_argument, nullptr, 'h'},
                                   {"version", no_argument, nullptr, kVersion},
                                   {"kasten", no_argument, nullptr, kBox},
                                   {nullptr, 0, nullptr, 0}};
    opterr = 0; // its messages are English; ours name the option in German
    int c;
    // The argument being read: inside "-abc" getopt moves on only after its last letter.
    for (int at = optind; (c = getopt_long(argc, argv, "+:s:t:o:e:l:m:c:h", longs, nullptr)) != -1;
         at = optind) {
        std::string given = argv[at < argc ? at : argc - 1];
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
        case 'm':
        case kOutput:
        case kFileSize:
        case kProcesses: {
            std::uint64_t v = 0;
            if (!whole_number(optarg, v))
                return bad_option("ungültiger Wert für " + given + ": \"" + optarg +
                                  "\" (eine ganze Zahl ab 0)");
            if (c == 'm') o.memory = v;
            if (c == kOutput) o.output = v;
            if (c == kFileSize) o.file_size = v;
            if (c == kProcesses)
                o.processes = static_cast<int>(std::min<std::uint64_t>(v, 1 << 20));
            break;
        }
        case 'c': {
            char* end = nullptr;
            errno = 0;
            o.cpu = std::strtod(optarg, &end);
            if (end == optarg || *end || errno || !(o.cpu > 0) || o.cpu > 86400)
                return bad_option(std::string("ungültige Rechenzeit \"") + optarg +
                                  "\": eine Zahl von Sekunden über 0 und bis 86400");
            break;
        }
        case 'h':
            std::fputs(kUsage, stdout);
            return Parsed::Done;
        case kBox:
            return Parsed::Box;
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
    if (o.cpu < 0) o.cpu = o.limit + 1;
    if (o.folder.empty()) o.folder = fs::path(o.argv[0]).filename().string() + "-ergebnis";
    return Parsed::Run;
}

// What the program wrote to one of its streams: the first `bound` bytes, and how much more.
struct Capture {
    std::string kept;
    std::uint64_t dropped = 0;
    std::size_t bound = 0;
    int fd = -1; // the pipe's end, -1 at its end

    void drain() {
        char buf[65536];
        for (;;) {
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (n == 0 || errno != EAGAIN) close(fd), fd = -1;
                return;
            }
            const std::size_t room = bound - std::min(bound, kept.size());
            const std::size_t take = std::min(room, static_cast<std::size_t>(n));
            kept.append(buf, take);
            dropped += static_cast<std::uint64_t>(n) - take;
        }
    }
    std::string text() const {
        if (!dropped) return kept;
        std::string t = kept;
        if (!t.empty() && t.back() != '\n') t += '\n';
        return t + "[kritzelbau-run: " + std::to_string(dropped) +
               " weitere Bytes weggelassen, behalten werden " + std::to_string(bound / 1024) +
               " KB]\n";
    }
};

// A file of ours in the results folder: the old one, whatever it is, goes; the new one is
// made afresh, never through a link.
bool write_result(int dir, const std::string& name, const std::string& data) {
    unlinkat(dir, name.c_str(), 0);
    const int fd =
        openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = true;
    for (std::size_t at = 0; ok && at < data.size();) {
        const ssize_t n = write(fd, data.data() + at, data.size() - at);
        ok = n > 0;
        at += ok ? static_cast<std::size_t>(n) : 0;
    }
    return close(fd) == 0 && ok;
}

int report(const Outcome& o, const std::string& folder, int results) {
    const std::string line = summary(o, folder);
    if (results >= 0) write_result(results, "ergebnis.txt", line + "\n");
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    return exit_code(o);
}

// The picture as PNG, made once for each different picture: a dialog's is often the end's.
bool write_png_result(int dir, const std::string& name, const Picture& p, std::string* why) {
    static Picture made;
    static std::string made_name;
    if (!made_name.empty() && made.width == p.width && made.height == p.height &&
        made.pixels == p.pixels) {
        std::uint64_t size = 0;
        const int fd = openat(dir, made_name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st;
        if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            size = static_cast<std::uint64_t>(st.st_size);
            std::string bytes(size, '\0');
            const bool read = read_all(fd, bytes.data(), bytes.size(), 0);
            close(fd);
            if (read && write_result(dir, name, bytes)) return true;
        } else if (fd >= 0) {
            close(fd);
        }
    }
    unlinkat(dir, name.c_str(), 0);
    const int fd =
        openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        *why = "die Datei lässt sich nicht anlegen";
        return false;
    }
    if (!kbrun::write_png(fd, p.pixels, p.width, p.height, why)) return false;
    made = p;
    made_name = name;
    return true;
}

// The previous run's files, so that nothing old is taken for new.
void clear_results(int dir) {
    const int copy = dup(dir);
    DIR* d = copy >= 0 ? fdopendir(copy) : nullptr;
    if (!d) return;
    std::vector<std::string> old;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "ende.png" || name == kb::headless::kDialogLog || name == "ausgabe.txt" ||
            name == "fehlerausgabe.txt" || name == "ergebnis.txt" || name.rfind("dialog-", 0) == 0)
            old.push_back(name);
    }
    closedir(d);
    for (const std::string& name : old) unlinkat(dir, name.c_str(), 0);
}

// The box's scratch folder, whatever the program left in it: no link is followed, and a
// folder it made unreadable is opened up first.
void remove_tree(int parent, const char* name) {
    const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        fchmod(fd, 0700);
        const int copy = dup(fd);
        if (DIR* d = copy >= 0 ? fdopendir(copy) : nullptr) {
            std::vector<std::string> names;
            while (dirent* e = readdir(d))
                if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                    names.push_back(e->d_name);
            closedir(d);
            for (const std::string& n : names)
                if (unlinkat(fd, n.c_str(), 0) != 0) remove_tree(fd, n.c_str());
        }
        close(fd);
    } else {
        fchmodat(parent, name, 0700, 0);
    }
    unlinkat(parent, name, AT_REMOVEDIR);
}

constexpr int kMaxDialogs = 1000;      // logged
constexpr int kMaxDialogPictures = 50; // pictured; later dialogs are logged without one
constexpr std::uint64_t kMaxLog = 1 << 20;

// The dialog log the door wrote, each dialog's raw picture made a PNG in the results folder.
// A picture's name comes from the runner's own count, never from the log.
std::string finish_dialogs(const std::string& record, int results, Outcome& o) {
    std::uint64_t size = 0;
    std::string text;
    const int fd = open_untrusted(record + "/" + kb::headless::kDialogLog, kMaxLog, &size);
    if (fd >= 0) {
        text.resize(size);
        if (!read_all(fd, text.data(), text.size(), 0)) text.clear();
        close(fd);
    }
    std::string rewritten, line;
    bool error_dialog = false;
    std::stringstream in(text);
    while (o.dialogs < kMaxDialogs && std::getline(in, line)) {
        // Windows' C library writes the log in text mode: CRLF.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> fields;
        std::stringstream s(line);
        for (std::string f; std::getline(s, f, '\t');) fields.push_back(f);
        if (fields.size() != 5) continue;
        ++o.dialogs;
        const std::string n = std::to_string(o.dialogs);
        if (fields[1] == "mtError") error_dialog = true;
        std::string picture = "-";
        if (fields[4] == "dialog-" + n + ".raw" && o.dialogs <= kMaxDialogPictures) {
            Picture p;
            std::string why;
            const std::string png = "dialog-" + n + ".png";
            if (read_picture(record + "/dialog-" + n + ".raw", p) &&
                write_png_result(results, png, p, &why)) {
                ++o.pictures;
                picture = png;
            } else {
                std::fprintf(stderr, "kritzelbau-run: %s: %s\n", png.c_str(),
                             why.empty() ? "das Bild fehlt" : why.c_str());
            }
        }
        rewritten +=
            n + '\t' + fields[1] + '\t' + fields[2] + '\t' + fields[3] + '\t' + picture + '\n';
    }
    if (error_dialog && o.end == "normal") o.end = "fehler";
    return rewritten;
}

std::string environment_value(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// What the program sees of the environment: the runner's few, and of the teacher's only what
// a program needs to start and the teaching aids; no display, no session bus, no agent socket.
std::vector<std::string> program_environment(const Options& o, const std::string& work,
                                             const std::string& record, const std::string& script) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        const std::string name = v.substr(0, v.find('='));
        const bool passed =
            name == "PATH" || name == "LD_LIBRARY_PATH" || name == "TZ" ||
            name == "FONTCONFIG_FILE" || name == "FONTCONFIG_PATH" ||
            name.find("SAN_OPTIONS") != std::string::npos ||
            name.rfind("WINE", 0) == 0 || // a Windows program under Wine
            (name.rfind("KRITZELBAU_", 0) == 0 && name != "KRITZELBAU_PLATFORM" &&
             name != kb::headless::kScriptVariable && name != kb::headless::kOutputVariable);
        if (passed) env.push_back(v);
    }
    env.push_back("KRITZELBAU_PLATFORM=headless");
    env.push_back(std::string(kb::headless::kOutputVariable) + "=" + record);
    if (!script.empty()) env.push_back(std::string(kb::headless::kScriptVariable) + "=" + script);
    env.push_back("HOME=" + work);
    env.push_back("TMPDIR=" + work);
    env.push_back("LC_ALL=" + o.locale);
    env.push_back("LANG=" + o.locale);
    return env;
}

volatile sig_atomic_t g_interrupted = 0;
void note_interrupt(int sig) { g_interrupted = sig; }

double seconds_since(const timespec& start) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec - start.tv_sec) +
           static_cast<double>(now.tv_nsec - start.tv_nsec) * 1e-9;
}

// The script, read in bounded pieces: a file far too large is refused before it is read.
constexpr std::uint64_t kMaxScript = 4 << 20;

bool check_script(const std::string& path, std::string* why) {
    std::uint64_t size = 0;
    const int fd = open_untrusted(path, ~std::uint64_t{0}, &size);
    if (fd < 0) {
        *why = "die Datei lässt sich nicht lesen";
        return false;
    }
    close(fd);
    if (size > kMaxScript) {
        *why = "die Datei ist größer als " + std::to_string(kMaxScript >> 20) + " MB";
        return false;
    }
    std::ifstream in(path);
    std::vector<kb::headless::Step> steps;
    return in && kb::headless::parse_script(in, steps, why);
}

// What the box holds here: a box around `true`, and what the system let it do.
int describe_box() {
    kbrun::BoxSetup s;
    s.argv = {"true"};
    s.env = {"PATH=/usr/bin:/bin"};
    s.work = "/";
    s.in = s.out = s.err = open("/dev/null", O_RDWR | O_CLOEXEC);
    kbrun::Box box;
    std::string why;
    if (!box.start(s, &why)) {
        std::fprintf(stderr, "kritzelbau-run: der Kasten startet nicht: %s\n", why.c_str());
        return 3;
    }
    const kbrun::BoxFacts f = box.facts();
    auto yes = [](bool b) { return b ? "ja" : "nein"; };
    std::printf("kritzelbau-run: kasten namensraeume=%s nur-lesen=%s eigenes-proc=%s\n",
                yes(f.namespaces), yes(f.read_only), yes(f.own_proc));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    timespec started;
    clock_gettime(CLOCK_MONOTONIC, &started);
    Options o;
    switch (parse_options(argc, argv, o)) {
    case Parsed::Done:
        return 0;
    case Parsed::Bad:
        return 3;
    case Parsed::Box:
        return describe_box();
    case Parsed::Run:
        break;
    }
    Outcome outcome;
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (!o.input.empty()) {
        close(in);
        in = open(o.input.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat st;
        if (in < 0 || fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
            std::fprintf(stderr, "kritzelbau-run: die Eingabe %s lässt sich nicht lesen: %s\n",
                         o.input.c_str(), std::strerror(in < 0 ? errno : EISDIR));
            outcome.end = "startfehler";
            return report(outcome, "", -1);
        }
        fcntl(in, F_SETFL, 0);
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
        std::string why;
        if (!check_script(o.script, &why)) {
            std::fprintf(stderr, "kritzelbau-run: %s: %s\n", o.script.c_str(), why.c_str());
            outcome.end = "skriptfehler";
            return report(outcome, "", -1);
        }
        script = fs::absolute(o.script).string();
    }
    std::error_code ec;
    fs::create_directories(o.folder, ec);
    const int results = open(o.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (results < 0) {
        std::fprintf(stderr, "kritzelbau-run: der Ordner %s lässt sich nicht anlegen\n",
                     o.folder.c_str());
        outcome.end = "ordnerfehler";
        return report(outcome, "", -1);
    }
    clear_results(results);

    // The box's scratch: a working folder (current directory and HOME) and the recording.
    std::string tmp = environment_value("TMPDIR");
    if (tmp.empty() || !fs::is_directory(tmp, ec)) tmp = "/tmp";
    std::string scratch = tmp + "/kritzelbau-run-XXXXXX";
    if (!mkdtemp(scratch.data()) || mkdir((scratch + "/arbeit").c_str(), 0700) != 0 ||
        mkdir((scratch + "/aufnahme").c_str(), 0700) != 0) {
        std::fprintf(stderr, "kritzelbau-run: kein Arbeitsordner in %s: %s\n", tmp.c_str(),
                     std::strerror(errno));
        outcome.end = "startfehler";
        return report(outcome, o.folder, results);
    }
    scratch = fs::canonical(scratch, ec).string();
    const std::string work = scratch + "/arbeit", record = scratch + "/aufnahme";

    kbrun::BoxSetup setup;
    for (const std::string& a : o.argv) setup.argv.push_back(a);
    // It starts in its own folder: a program named by a path is found from here.
    if (setup.argv[0].find('/') != std::string::npos)
        setup.argv[0] = fs::absolute(setup.argv[0]).string();
    setup.env = program_environment(o, work, record, script);
    setup.work = work;
    setup.writable = {work, record};
    // Wine keeps its prefix and its server's socket folder: a Windows program runs as under it.
    if (const std::string prefix = environment_value("WINEPREFIX");
        !prefix.empty() && fs::is_directory(prefix, ec))
        setup.writable.push_back(fs::canonical(prefix, ec).string());
    if (const std::string server = "/tmp/.wine-" + std::to_string(geteuid());
        fs::is_directory(server, ec))
        setup.writable.push_back(server);
    setup.cpu_seconds = o.cpu;
    setup.memory = o.memory << 20;
    setup.file_size = o.file_size << 20;
    setup.processes = o.processes;
    int out_pipe[2], err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
        outcome.end = "startfehler";
        return report(outcome, o.folder, results);
    }
    setup.in = in;
    setup.out = out_pipe[1];
    setup.err = err_pipe[1];
    Capture out, err;
    out.bound = err.bound = static_cast<std::size_t>(o.output << 10);
    out.fd = out_pipe[0];
    err.fd = err_pipe[0];

    for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, note_interrupt);
    std::signal(SIGPIPE, SIG_IGN);
    kbrun::Box box;
    std::string why;
    const bool boxed = box.start(setup, &why);
    if (boxed && !box.facts().namespaces)
        std::fprintf(stderr, "kritzelbau-run: dieses System erlaubt keine Namensräume: das "
                             "Programm hat Netz, kann außerhalb seines Ordners schreiben, und was "
                             "es startet, überlebt einen abgebrochenen Lauf\n");
    close(out_pipe[1]);
    close(err_pipe[1]);
    close(in);
    fcntl(out.fd, F_SETFL, O_NONBLOCK);
    fcntl(err.fd, F_SETFL, O_NONBLOCK);

    bool ended = false, exec_failed = false, timed_out = false;
    int wait_status = 0, exec_errno = 0;
    Picture last;
    bool have_last = false;
    if (!boxed) {
        exec_failed = true;
        exec_errno = 0;
    }
    // Until the program ends or its time is up, its output is read as it comes.
    while (boxed && !ended) {
        const double left = o.limit - seconds_since(started);
        if (left <= 0 || g_interrupted) break;
        pollfd fds[3] = {{box.news_fd(), POLLIN, 0}, {out.fd, POLLIN, 0}, {err.fd, POLLIN, 0}};
        poll(fds, 3, static_cast<int>(std::min(left * 1000 + 1, 100.0)));
        if (fds[1].revents) out.drain();
        if (fds[2].revents) err.drain();
        if (fds[0].revents) {
            kbrun::News n{};
            if (!box.read_news(n)) break;
            if (n.kind == kbrun::News::ExecFailed) exec_failed = true, exec_errno = n.value;
            if (n.kind == kbrun::News::Ended) ended = true, wait_status = n.value;
        }
    }
    const std::string live = record + "/" + kb::headless::kLiveName;
    if (boxed && !ended && !g_interrupted) {
        // The window as the stopped program left it. One stopped inside a present is let run
        // a moment and stopped again, until the picture is whole.
        timed_out = true;
        for (int attempt = 0; attempt < 200 && !ended; ++attempt) {
            box.freeze();
            kbrun::News n{};
            pollfd f{box.news_fd(), POLLIN, 0};
            bool frozen = false;
            while (!frozen && !ended && poll(&f, 1, 2000) == 1 && box.read_news(n)) {
                if (n.kind == kbrun::News::Frozen) frozen = true;
                if (n.kind == kbrun::News::Ended) ended = true, wait_status = n.value;
            }
            if (!frozen) break;
            PictureHeader h{};
            const bool read = read_picture(live, last, &h);
            if (!read && access(live.c_str(), F_OK) != 0) break; // it never opened a window
            if (read && h.seq % 2 == 0) {
                have_last = read_window(record, last);
                break;
            }
            box.thaw();
            const timespec pause{0, 2'000'000};
            nanosleep(&pause, nullptr);
            out.drain();
            err.drain();
        }
        timed_out = !ended;
    }
    // Every process it started gone, before any result is taken from what they left.
    box.kill_all();
    for (int i = 0; i < 50 && !box.wait_gone(0.1); ++i) {
        out.drain();
        err.drain();
    }
    for (Capture* c : {&out, &err}) {
        fcntl(c->fd, F_SETFL, 0);
        pollfd f{c->fd, POLLIN, 0};
        while (c->fd >= 0 && poll(&f, 1, 1000) == 1) c->drain();
        if (c->fd >= 0) close(c->fd);
    }
    if (g_interrupted) {
        remove_tree(AT_FDCWD, scratch.c_str());
        std::signal(g_interrupted, SIG_DFL);
        raise(g_interrupted);
    }

    if (timed_out) {
        outcome.end = "zeitlimit";
    } else if (exec_failed) {
        std::fprintf(stderr, "kritzelbau-run: %s lässt sich nicht starten: %s\n", o.argv[0].c_str(),
                     exec_errno ? std::strerror(exec_errno) : why.c_str());
        outcome.end = "startfehler";
    } else if (WIFEXITED(wait_status)) {
        outcome.end = "normal";
        outcome.status = WEXITSTATUS(wait_status);
    } else if (WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == SIGXCPU) {
        outcome.end = "zeitlimit"; // its CPU time was up
    } else {
        outcome.end = "absturz";
        outcome.signal = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
    }
    if (!timed_out && !exec_failed) have_last = read_picture(live, last);

    const std::string log = finish_dialogs(record, results, outcome);
    if (!exec_failed) write_result(results, kb::headless::kDialogLog, log);
    if (have_last) {
        std::string png_why;
        if (write_png_result(results, "ende.png", last, &png_why))
            ++outcome.pictures;
        else
            std::fprintf(stderr, "kritzelbau-run: ende.png: %s\n", png_why.c_str());
    }
    write_result(results, "ausgabe.txt", out.text());
    write_result(results, "fehlerausgabe.txt", err.text());
    remove_tree(AT_FDCWD, scratch.c_str());
    return report(outcome, o.folder, results);
}
