/*
 * Does what surrounds a run: turns the command line into Options, checks the script, builds the
 * program's environment, and later makes results out of what the program left. Whatever the
 * program may have touched is opened by open_untrusted and read by read_all, with its size checked
 * first; results go through fresh_file, which replaces whatever bore the name. The Outcome ties
 * the end together: the caller sets how the run ended, finish_dialogs then adds its counts and may
 * turn "normal" into "fehler", so summary and exit_code must come after it. Windows and POSIX
 * branches keep the same rules by different calls.
 */
#include "lauf.h"

#include "script.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <getopt.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

namespace fs = std::filesystem;
using kb::headless::PictureHeader;

namespace kbrun {

// A const at namespace scope is private to its source file in C++; this declaration gives kUsage
// external linkage. The defaults in the text are written out by hand, so a changed default has to
// be changed here too.
extern const char* const kUsage;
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
    "      --ordnergroesse MB   Grenze für alles im Arbeitsordner (Vorgabe 256, 0: keine)\n"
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
#ifdef _WIN32
    // Windows: no reparse point is followed, and only a file on disk is read (no pipe).
    const HANDLE h = CreateFileW(fs::u8path(path).wstring().c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return -1;
    BY_HANDLE_FILE_INFORMATION info;
    LARGE_INTEGER length;
    // The flag above opens a link as itself, so its attributes show the reparse point and it is
    // refused here. All tests ask the open handle, not the path, so what was checked is what is
    // read.
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
        !GetFileSizeEx(h, &length) || length.QuadPart < 0 ||
        static_cast<std::uint64_t>(length.QuadPart) > limit) {
        CloseHandle(h);
        return -1;
    }
    // From here the descriptor owns the handle, and closing it closes both. Only when the
    // conversion fails is the handle still ours to close.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd < 0) CloseHandle(h);
    *size = static_cast<std::uint64_t>(length.QuadPart);
    return fd;
#else
    // O_NONBLOCK lets the open of a FIFO return at once where it would otherwise wait for a
    // writer; the FIFO is then refused below. O_NOFOLLOW covers the last part of the path only,
    // not the folders before it.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat st;
    // fstat asks the open descriptor, so swapping the file under its name after this cannot change
    // what was checked.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        static_cast<std::uint64_t>(st.st_size) > limit) {
        close(fd);
        return -1;
    }
    *size = static_cast<std::uint64_t>(st.st_size);
    return fd;
#endif
}

// All or nothing: true only when all n bytes from offset `at` arrived, after as many short reads
// as it takes. A file that shrank since its size was taken ends early and gives false; n of 0
// gives true.
bool read_all(int fd, void* to, std::size_t n, std::uint64_t at) {
    auto* p = static_cast<char*>(to);
    while (n > 0) {
#ifdef _WIN32
        if (_lseeki64(fd, static_cast<__int64>(at), SEEK_SET) < 0) return false;
        // _read takes an unsigned count and returns an int, so one call asks for at most 1 GiB and
        // the loop fetches the rest.
        const int got = _read(fd, p, static_cast<unsigned>(std::min<std::size_t>(n, 1 << 30)));
#else
        const ssize_t got = pread(fd, p, n, static_cast<off_t>(at));
#endif
        if (got <= 0) return false;
        p += got, n -= static_cast<std::size_t>(got), at += static_cast<std::uint64_t>(got);
    }
    return true;
}

// The largest picture the door makes: its display, or a window grown beyond it.
static constexpr std::uint32_t kMaxSide = 1u << 14;

// Reads a picture the door wrote. `h` gets its header; a live one caught mid-write has an odd
// seq. A drawing (`drawing`) has its stride in `reserved` and is cut to its presented size.
// Every size is checked against the file's before anything is allocated.
bool read_picture(const std::string& path, Picture& p, PictureHeader* header, bool drawing) {
    // The size limit is the header and 16384 * 16384 pixels of 4 bytes, 1 GiB. On failure `p` may
    // be resized or partly filled, so a caller must not use it then.
    std::uint64_t size = 0;
    const int fd =
        open_untrusted(path, sizeof(PictureHeader) + std::uint64_t{kMaxSide} * kMaxSide * 4, &size);
    if (fd < 0) return false;
    PictureHeader h{};
    // Each test guards the next: no header field is looked at before the whole header was read,
    // and a side of 0 or above 16384 ends it. An odd seq is no failure here; the caller has to
    // look at it in the header.
    bool ok = size >= sizeof h && read_all(fd, &h, sizeof h, 0) &&
              std::memcmp(h.magic, kb::headless::kMagic, sizeof h.magic) == 0 && h.width > 0 &&
              h.height > 0 && h.width <= kMaxSide && h.height <= kMaxSide;
    // Only a drawing carries its stride in `reserved`. In the live picture the same field holds
    // the seq of the drawing that belongs to it, which read_window compares, so there the rows are
    // taken as tightly packed.
    const std::uint64_t stride = drawing ? h.reserved : h.width;
    // In 64 bits the product cannot overflow, as both sides are at most 16384 by now. A drawing
    // 800 wide and 600 high with stride 1024 needs 1024 * 600 * 4 = 2457600 bytes after the
    // header.
    ok = ok && stride >= h.width && stride <= kMaxSide && sizeof h + stride * h.height * 4 <= size;
    if (ok) {
        p.width = static_cast<int>(h.width);
        p.height = static_cast<int>(h.height);
        p.pixels.resize(std::size_t{h.width} * h.height);
        // Without padding the pixels come in one read; otherwise the loop below takes them row by
        // row and leaves the padding out. With width 800 and stride 1024, row 2 starts 8192 bytes
        // after the header and 3200 bytes of it are kept.
        if (stride == h.width) ok = read_all(fd, p.pixels.data(), p.pixels.size() * 4, sizeof h);
        for (std::uint32_t y = 0; ok && stride != h.width && y < h.height; ++y)
            ok = read_all(fd, &p.pixels[std::size_t{y} * h.width], std::size_t{h.width} * 4,
                          sizeof h + stride * y * 4);
    }
    close(fd);
    // The header is handed out only on success; after a failure the caller's copy is as it was.
    if (ok && header) *header = h;
    return ok;
}

// The window where the program stood: its drawing, when that is the live window's, else the
// live picture, which lacks what was drawn since its last present.
bool read_window(const std::string& folder, Picture& p) {
    // Two files are read one after the other, so the program must stand still meanwhile and the
    // live picture must be whole. The caller freezes it and sees an even seq before it calls this.
    PictureHeader live{}, drawn{};
    if (!read_picture(folder + "/" + kb::headless::kLiveName, p, &live)) return false;
    Picture d;
    // The drawing counts only if its seq is the one the live picture names and the sizes agree;
    // one of another window or size is passed over and the live picture stays in `p`.
    if (read_picture(folder + "/" + kb::headless::kDrawingName, d, &drawn, true) &&
        drawn.seq == live.reserved && d.width == p.width && d.height == p.height)
        p = std::move(d);
    return true;
}

std::string summary(const Outcome& o, const std::string& folder) {
    std::string s = "kritzelbau-run: ende=" + o.end;
    // A negative status means there is no exit status to tell, and shows as "-". A signal of 0 is
    // left out altogether.
    s += " status=" + (o.status >= 0 ? std::to_string(o.status) : std::string("-"));
    if (o.signal) s += " signal=" + std::to_string(o.signal);
    s += " dialoge=" + std::to_string(o.dialogs) + " bilder=" + std::to_string(o.pictures);
    if (!folder.empty()) s += " ordner=" + folder;
    return s;
}

void say_over_folder(const Options& o) {
    std::fprintf(stderr,
                 "kritzelbau-run: das Programm schrieb mehr als %llu MB in seinen Arbeitsordner "
                 "und wurde beendet\n",
                 static_cast<unsigned long long>(o.folder_size));
}

// The program's own status is not passed on: "normal" with status 7 gives 1. Any end not named
// here, such as "startfehler", gives 3, so a new kind of end needs its own line if the program did
// run.
int exit_code(const Outcome& o) {
    if (o.end == "normal") return o.status == 0 ? 0 : 1;
    if (o.end == "zeitlimit") return 2;
    if (o.end == "fehler" || o.end == "absturz") return 1;
    return 3;
}
// Digits only, so "-1", "+5" and " 5" are refused, where strtoull alone would take them. At most
// 12 digits: 999999999999 MB shifted left by 20 for bytes is about 1.05e18 and still fits in 64
// bits.
static bool whole_number(const char* text, std::uint64_t& v) {
    if (!*text || std::strlen(text) > 12) return false;
    for (const char* c = text; *c; ++c)
        if (*c < '0' || *c > '9') return false;
    v = std::strtoull(text, nullptr, 10);
    return true;
}

// One German line naming what is wrong, then the usage; exit status 3.
static Parsed bad_option(const std::string& what) {
    std::fprintf(stderr, "kritzelbau-run: %s\n\n%s", what.c_str(), kUsage);
    return Parsed::Bad;
}

Parsed parse_options(int argc, char** argv, Options& o) {
    // Options without a letter count from 1000, above every character, so none can be mistaken for
    // a short option in the switch.
    enum { kVersion = 1000, kOutput, kFileSize, kProcesses, kBox, kFolderSize };
    static const option longs[] = {{"skript", required_argument, nullptr, 's'},
                                   {"zeit", required_argument, nullptr, 't'},
                                   {"ordner", required_argument, nullptr, 'o'},
                                   {"eingabe", required_argument, nullptr, 'e'},
                                   {"locale", required_argument, nullptr, 'l'},
                                   {"speicher", required_argument, nullptr, 'm'},
                                   {"rechenzeit", required_argument, nullptr, 'c'},
                                   {"ausgabe", required_argument, nullptr, kOutput},
                                   {"dateigroesse", required_argument, nullptr, kFileSize},
                                   {"ordnergroesse", required_argument, nullptr, kFolderSize},
                                   {"prozesse", required_argument, nullptr, kProcesses},
                                   {"help", no_argument, nullptr, 'h'},
                                   {"hilfe", no_argument, nullptr, 'h'},
                                   {"version", no_argument, nullptr, kVersion},
                                   {"kasten", no_argument, nullptr, kBox},
                                   {nullptr, 0, nullptr, 0}};
    opterr = 0; // its messages are English; ours name the option in German
    // In the option string "+" stops at the first word that is no option, so the program's own
    // options are left to the program. The ":" after it makes a missing value come back as ':' and
    // not as an unknown option.
    int c;
    // The argument being read: inside "-abc" getopt moves on only after its last letter.
    for (int at = optind; (c = getopt_long(argc, argv, "+:s:t:o:e:l:m:c:h", longs, nullptr)) != -1;
         at = optind) {
        // Kept for the messages: "--speicher=viel" is named as "--speicher", without its value.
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
            // An empty LC_ALL counts as unset, so the program would not get the locale asked for.
            if (!*optarg) return bad_option("--locale braucht einen Namen, etwa de_DE.UTF-8");
            o.locale = optarg;
            break;
        case 't': {
            char* end = nullptr;
            errno = 0;
            o.limit = std::strtod(optarg, &end);
            // Refused are no number at all, anything after the number ("5s"), and values out of
            // range. Written as !(limit > 0) the test catches NaN too, which is false in every
            // comparison; infinity fails the upper bound.
            if (end == optarg || *end || errno || !(o.limit > 0) || o.limit > 86400)
                return bad_option(std::string("ungültiges Zeitlimit \"") + optarg +
                                  "\": eine Zahl von Sekunden über 0 und bis 86400, etwa 5 "
                                  "oder 0.5");
            break;
        }
        case 'm':
        case kOutput:
        case kFileSize:
        case kFolderSize:
        case kProcesses: {
            std::uint64_t v = 0;
            if (!whole_number(optarg, v))
                return bad_option("ungültiger Wert für " + given + ": \"" + optarg +
                                  "\" (eine ganze Zahl ab 0)");
            if (c == 'm') o.memory = v;
            if (c == kOutput) o.output = v;
            if (c == kFileSize) o.file_size = v;
            if (c == kFolderSize) o.folder_size = v;
            // Twelve digits are more than an int holds, so the count is capped at 1048576 before
            // the cast.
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
            // For an unknown short option optopt holds its letter, so of a cluster only the wrong
            // one is named. A long option is named as it was given, since optopt may be set for it
            // as well, as when --help gets a value.
            return bad_option("unbekannte Option " +
                              (optopt && given.rfind("--", 0) != 0
                                   ? std::string("-") + static_cast<char>(optopt)
                                   : given));
        }
    }
    if (optind >= argc) return bad_option("es fehlt das Programm, das ausgeführt werden soll");
    // Everything from the program's name on is its own, words starting with a dash included.
    // argv[0] is therefore present whenever Parsed::Run is returned.
    for (int i = optind; i < argc; ++i) o.argv.push_back(argv[i]);
    // A given value is above 0, so a negative one means that -c was absent. With -t 5 the CPU
    // limit becomes 6 seconds: a program with one thread then meets the time limit first, where
    // its window can still be pictured. This must wait until all options are read, as -t may come
    // last.
    if (o.cpu < 0) o.cpu = o.limit + 1;
    if (o.folder.empty()) {
        // Only the last part of the path is used, so "bauten/haus" gives "haus-ergebnis" in the
        // current directory, not beside the program.
        fs::path name = fs::path(o.argv[0]).filename();
#ifdef _WIN32
        // haus.exe's folder is haus-ergebnis, as haus's is on Linux.
        std::string ext = name.extension().string();
        for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (ext == ".exe") name = name.stem();
#endif
        o.folder = name.string() + "-ergebnis";
    }
    return Parsed::Run;
}

static constexpr int kMaxDialogs = 1000;      // logged
static constexpr int kMaxDialogPictures = 50; // pictured; later dialogs are logged without one
// In bytes, 1 MiB. A longer log is not read at all, and the run then counts no dialogs.
static constexpr std::uint64_t kMaxLog = 1 << 20;

// The dialog log the door wrote, each dialog's raw picture made a PNG in the results folder.
// A picture's name comes from the runner's own count, never from the log.
std::string finish_dialogs(const std::string& record, const PictureWriter& write, Outcome& o) {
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
        // A line without exactly five fields is dropped before it is counted, so the numbers in
        // the new log have no gaps. An empty last field is not seen by getline, and such a line
        // has only four.
        if (fields.size() != 5) continue;
        ++o.dialogs;
        const std::string n = std::to_string(o.dialogs);
        if (fields[1] == "mtError") error_dialog = true;
        std::string picture = "-";
        // The log's picture name is only compared with the one expected for this count, never used
        // as a path. For the second counted dialog it must be "dialog-2.raw"; with any other the
        // dialog is logged with "-" for its picture.
        if (fields[4] == "dialog-" + n + ".raw" && o.dialogs <= kMaxDialogPictures) {
            Picture p;
            std::string why;
            const std::string png = "dialog-" + n + ".png";
            if (read_picture(record + "/dialog-" + n + ".raw", p) && write(png, p, &why)) {
                ++o.pictures;
                picture = png;
            } else {
                std::fprintf(stderr, "kritzelbau-run: %s: %s\n", png.c_str(),
                             why.empty() ? "das Bild fehlt" : why.c_str());
            }
        }
        // The first field is the runner's number and the last its own PNG name; only the three
        // between are copied from the door's log.
        rewritten +=
            n + '\t' + fields[1] + '\t' + fields[2] + '\t' + fields[3] + '\t' + picture + '\n';
    }
    // Only a normal end becomes "fehler". A crash or a time limit says more about the run and
    // stays, even when an error dialog came before it.
    if (error_dialog && o.end == "normal") o.end = "fehler";
    return rewritten;
}

// What `dir` holds, through no link, each entry at least a block; counting stops past `stop`.
static std::uint64_t folder_bytes(const std::string& dir, std::uint64_t stop) {
    constexpr std::uint64_t kBlock = 4096; // so that a million empty files count too
    std::uint64_t n = 0;
    std::error_code ec;
    // The program changes the folder as it is walked: what vanished meanwhile is passed over.
    for (fs::recursive_directory_iterator
             it(fs::u8path(dir), fs::directory_options::skip_permission_denied, ec),
         end;
         !ec && it != end && n <= stop; it.increment(ec)) {
        std::error_code size_ec;
        // On an error file_size returns the largest possible number; size_ec keeps that out of the
        // sum, and the entry counts as one block.
        const std::uint64_t size = it->is_regular_file(size_ec) ? it->file_size(size_ec) : 0;
        // Rounded up to whole blocks: 1 byte counts 4096, 4097 bytes count 8192. A size of 0,
        // which folders get too, would round to 0 and so has one block added.
        n += size_ec ? kBlock : (size + kBlock - 1) / kBlock * kBlock + (size ? 0 : kBlock);
    }
    return n;
}

// False means either within the bound or not yet due for another look, so it has to be asked again
// and again. A limit of 0 switches it off.
bool FolderWatch::over() {
    using clock = std::chrono::steady_clock;
    const auto now = [] {
        return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
    };
    const double start = now();
    if (!limit_ || start < next_) return false;
    const bool full = folder_bytes(dir_, limit_) > limit_;
    // The pause is four times the walk, counted from its end, so walking takes at most about a
    // fifth of the time however full the folder is. A walk of 50 ms is followed by 200 ms of rest,
    // one of 1 ms by the least pause of 20 ms.
    next_ = now() + std::max(0.02, 4 * (now() - start));
    return full;
}

// Unset and set to nothing look the same to the caller.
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
        std::string name = v.substr(0, v.find('='));
#ifdef _WIN32
        // Names are case-blind here; a program needs its system's folders to start.
        for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (name == "SYSTEMROOT" || name == "WINDIR" || name == "SYSTEMDRIVE" ||
            name == "PATHEXT" || name == "COMSPEC" || name == "NUMBER_OF_PROCESSORS") {
            env.push_back(v);
            continue;
        }
#endif
        // A list of what may pass: any other variable is dropped. The runner's own KRITZELBAU_
        // names are held back because they are added below; a second entry of the same name would
        // leave it open which one the program sees.
        const bool passed =
            name == "PATH" || name == "LD_LIBRARY_PATH" || name == "TZ" ||
            name == "FONTCONFIG_FILE" || name == "FONTCONFIG_PATH" ||
            name.find("SAN_OPTIONS") != std::string::npos ||
            name.rfind("WINE", 0) == 0 || // a Windows program under Wine
            (name.rfind("KRITZELBAU_", 0) == 0 && name != "KRITZELBAU_PLATFORM" &&
             name != kb::headless::kScriptVariable && name != kb::headless::kOutputVariable &&
             name != kb::headless::kLocaleVariable);
        if (passed) env.push_back(v);
    }
    env.push_back("KRITZELBAU_PLATFORM=headless");
    env.push_back(std::string(kb::headless::kOutputVariable) + "=" + record);
    // Without a script the variable is absent, not empty. The path has to be absolute, as the
    // program starts in its own working folder.
    if (!script.empty()) env.push_back(std::string(kb::headless::kScriptVariable) + "=" + script);
    env.push_back("HOME=" + work);
    env.push_back("TMPDIR=" + work);
#ifdef _WIN32
    for (const char* name : {"USERPROFILE", "TEMP", "TMP", "APPDATA", "LOCALAPPDATA"})
        env.push_back(std::string(name) + "=" + work);
#endif
    env.push_back("LC_ALL=" + o.locale);
    env.push_back("LANG=" + o.locale);
    env.push_back(std::string(kb::headless::kLocaleVariable) + "=" + o.locale);
    return env;
}

// The script, read in bounded pieces: a file far too large is refused before it is read.
static constexpr std::uint64_t kMaxScript = 4 << 20;

bool check_script(const std::string& path, std::string* why) {
    std::uint64_t size = 0;
    // No limit here, so that a script too large gets its own message below and not the one for an
    // unreadable file.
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
    // The steps are thrown away: parsing here only finds mistakes before anything is started. The
    // program gets the script by its path in the environment.
    std::vector<kb::headless::Step> steps;
    return in && kb::headless::parse_script(in, steps, why);
}

#ifndef _WIN32
int fresh_file(int dir, const std::string& name) {
    // The result does not matter, as there is mostly nothing to remove. If something stays, such
    // as a folder of that name, O_EXCL makes the open fail instead of writing into it.
    unlinkat(dir, name.c_str(), 0);
    return openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}
#endif

int fresh_file(const std::string& path) {
#ifdef _WIN32
    // Whatever stood there goes, a link as itself; then only a new file is made.
    const std::wstring w = fs::u8path(path).wstring();
    DeleteFileW(w.c_str());
    return _wopen(w.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    return fresh_file(AT_FDCWD, path);
#endif
}

// Takes over `fd` and closes it whether or not the writing succeeds. A negative one gives false,
// so the result of fresh_file can be passed straight in. Empty data leaves an empty file and
// counts as success.
static bool write_whole(int fd, const std::string& data) {
    if (fd < 0) return false;
    bool ok = true;
    for (std::size_t at = 0; ok && at < data.size();) {
        const std::size_t chunk = std::min<std::size_t>(data.size() - at, 1 << 30);
#ifdef _WIN32
        const int n = _write(fd, data.data() + at, static_cast<unsigned>(chunk));
#else
        const ssize_t n = write(fd, data.data() + at, chunk);
#endif
        ok = n > 0;
        at += ok ? static_cast<std::size_t>(n) : 0;
    }
    // close comes first in the condition so that it runs after a failed write too. Its own result
    // counts, because some file systems report a write error only then.
    return close(fd) == 0 && ok;
}

#ifndef _WIN32
bool write_fresh(int dir, const std::string& name, const std::string& data) {
    return write_whole(fresh_file(dir, name), data);
}
#endif

bool write_fresh(const std::string& path, const std::string& data) {
    return write_whole(fresh_file(path), data);
}

// Reads until the pipe is empty for now or closed. On a non-blocking descriptor EAGAIN ends the
// round and leaves it open for the next; on a blocking one this returns only at the end of the
// stream or on an error.
void Capture::drain() {
#ifndef _WIN32
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // At the end or on a real error the descriptor becomes -1, which poll passes over, so
            // the caller's loop can go on with the other pipes and must not close this one again.
            if (n == 0 || errno != EAGAIN) close(fd), fd = -1;
            return;
        }
        take(buf, static_cast<std::size_t>(n));
    }
#endif
}

std::string Capture::text() const {
    if (!dropped) return kept;
    std::string t = kept;
    // The kept part may stop in the middle of a line; the added newline puts the note on a line of
    // its own. The bound is in bytes: 1048576 is shown as 1024 KB.
    if (!t.empty() && t.back() != '\n') t += '\n';
    return t + "[kritzelbau-run: " + std::to_string(dropped) +
           " weitere Bytes weggelassen, behalten werden " + std::to_string(bound / 1024) + " KB]\n";
}

} // namespace kbrun
