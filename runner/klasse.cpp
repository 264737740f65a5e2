// Grades a class (kritzelbau-klasse.cpp says what it gives): each submission built against
// the installed library, run through kritzelbau-run with the same script, compared with the
// model solution's final picture; the results a folder per pupil, ergebnis.csv and a gallery.
// Every program is started from an argument vector, never through a shell, so no pupil's name
// reaches one; every path is UTF-8 and goes to the file system as such (fs::u8path).
#include "klasse.h"
#include "lauf.h"
#include "pngfile.h"
#include "script.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <getopt.h>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

// The compiler without $CXX or --compiler: MinGW's on Windows.
#ifdef _WIN32
#define KB_DEFAULT_COMPILER "g++"
#else
// A macro and not a constant, because kUsage pastes it into its text by joining adjacent string
// literals.
#define KB_DEFAULT_COMPILER "c++"
#endif

namespace kbklasse {

namespace {

fs::path path(const std::string& utf8) { return fs::u8path(utf8); }
bool exists(const std::string& utf8) {
    // With an error_code a path that cannot be examined counts as missing instead of throwing.
    std::error_code ec;
    return fs::exists(path(utf8), ec);
}

// Printed by --help to stdout with status 0, and by bad_option to stderr with status 2. A change
// to an option's range or default in parse_options has to be repeated here by hand.
const char* const kUsage =
    "Aufruf: kritzelbau-klasse [OPTION...] -o ERGEBNISORDNER ABGABENORDNER\n"
    "Baut jede Abgabe gegen die installierte Kritzelbau-Bibliothek, führt sie mit\n"
    "kritzelbau-run aus und vergleicht ihr Bild mit dem der Musterlösung.\n"
    "Im Abgabenordner: je Schüler ein Ordner mit .cpp-Dateien oder eine .cpp-Datei;\n"
    "der Name des Ordners oder der Datei ist der Name des Schülers.\n"
    "\n"
    "  -o, --ordner ORDNER         wohin die Ergebnisse kommen (nötig)\n"
    "  -m, --muster DATEI.cpp      die Musterlösung\n"
    "  -s, --skript SKRIPT         Maus- und Tastenschritte, für jedes Programm dieselben\n"
    "  -t, --zeit SEKUNDEN         Zeitlimit je Programm (Vorgabe 10)\n"
    "  -j, --jobs N                so viele zugleich (Vorgabe: die Zahl der Kerne)\n"
    "      --uebersetzungszeit SEK Zeitlimit je Übersetzung (Vorgabe 60)\n"
    "      --compiler PROGRAMM     der Compiler (Vorgabe: $CXX, sonst " KB_DEFAULT_COMPILER ")\n"
    "      --teil K/N              nur jede N-te Abgabe ab der K-ten (für mehrere Rechner)\n"
    "  -h, --help                  diese Hilfe\n"
    "      --version               die Version\n"
    "\n"
    "Im Ergebnisordner danach: ergebnis.csv (je Schüler eine Zeile: name;ende;status;\n"
    "sekunden;abweichung, für die Tabellenkalkulation), index.html (alle Bilder zum\n"
    "Ansehen im Browser) und je Schüler ein Ordner NAME/ mit dem, was kritzelbau-run dort\n"
    "hinlegt, dazu uebersetzung.txt (die Meldungen des Compilers) und abweichung.png.\n"
    "Exit-Status: 0 alle liefen normal, 1 manche nicht, 2 es ging gar nicht los.\n";

// What the command line asked for. jobs stays 0 until parse_options puts the number of cores in;
// part and parts count from 1, so 1 of 1 means the whole class.
struct Options {
    std::string out, submissions, model, script, compiler;
    double limit = 10, compile_limit = 60;
    int jobs = 0;
    int part = 1, parts = 1;
};

// One submission on its way through the program: find_pupils fills in the name and the sources or
// the problem, a worker the results, and a second pass the difference. One thread at a time holds
// a given pupil, so the fields need no lock.
struct Pupil {
    std::string name;                 // as the folder or file is named
    std::vector<std::string> sources; // absolute paths
    // When it is not empty, nothing is compiled: the worker writes this text where the compiler's
    // messages would stand, and the pupil still gets a row and a card.
    std::string problem;              // why it cannot be built at all, if so
    // Results.
    bool built = false;
    std::string end, status, summary; // the runner's words
    double seconds = 0;
    // 0 means the same picture as the model's, so "not compared" needs a value of its own; the
    // table leaves the field empty for it.
    long long difference = -1; // pixels; -1: none
};

// For mistakes on the command line; fail() is for what goes wrong later. Both end with status 2,
// which the usage text gives for a run that did not start.
[[noreturn]] void bad_option(const std::string& line) {
    std::fprintf(stderr, "kritzelbau-klasse: %s\n\n%s", line.c_str(), kUsage);
    std::exit(2);
}

double seconds_value(const char* text, const std::string& option) {
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    // The whole text must be a number: "10s" stops at the s and is refused, and so is an empty
    // text. !(v > 0) is written this way round because it also catches NaN, for which every
    // comparison is false; infinity falls to the upper bound.
    if (end == text || *end || errno || !(v > 0) || v > 86400)
        bad_option("ungültiger Wert für " + option + ": \"" + text +
                   "\" (eine Zahl von Sekunden über 0 und bis 86400)");
    return v;
}

// Reads the options and then the one folder. Whatever is wrong ends the program through
// bad_option, so the caller gets values already checked: jobs at least 1, 1 ≤ part ≤ parts, limits
// above 0.
Options parse_options(int argc, char** argv) {
    // Options with no short letter get numbers from 1000 on, beyond any character, so they cannot
    // collide with the letters in the switch.
    enum { kVersion = 1000, kCompile, kPart, kCompiler };
    static const option longs[] = {{"ordner", required_argument, nullptr, 'o'},
                                   {"muster", required_argument, nullptr, 'm'},
                                   {"skript", required_argument, nullptr, 's'},
                                   {"zeit", required_argument, nullptr, 't'},
                                   {"jobs", required_argument, nullptr, 'j'},
                                   {"uebersetzungszeit", required_argument, nullptr, kCompile},
                                   {"teil", required_argument, nullptr, kPart},
                                   {"compiler", required_argument, nullptr, kCompiler},
                                   {"help", no_argument, nullptr, 'h'},
                                   {"version", no_argument, nullptr, kVersion},
                                   {nullptr, 0, nullptr, 0}};
    Options o;
    // Silences getopt's own English messages. Together with the leading colon in the option
    // string, which makes a missing value come back as ':' and not as '?', it lets the cases below
    // word every error.
    opterr = 0;
    int c;
    // The argument being read: inside "-abc" getopt moves on only after its last letter.
    for (int at = optind; (c = getopt_long(argc, argv, ":o:m:s:t:j:h", longs, nullptr)) != -1;
         at = optind) {
        std::string given = argv[at < argc ? at : argc - 1];
        // Cuts the value off for the messages: "--zeit=abc" becomes "--zeit". Without a '=' find
        // gives npos and the argument stays whole.
        given = given.substr(0, given.find('='));
        switch (c) {
        case 'o':
            o.out = optarg;
            break;
        case 'm':
            o.model = optarg;
            break;
        case 's':
            o.script = optarg;
            break;
        case 't':
            o.limit = seconds_value(optarg, given);
            break;
        case kCompile:
            o.compile_limit = seconds_value(optarg, given);
            break;
        case kCompiler:
            // An empty name must stop here: grade_all takes an empty compiler to mean that the
            // option was not given and would go on to $CXX.
            if (!*optarg) bad_option("--compiler braucht ein Programm, etwa g++");
            o.compiler = optarg;
            break;
        case 'j': {
            char* end = nullptr;
            const long n = std::strtol(optarg, &end, 10);
            // A number too big for long comes back as the largest long and fails the upper bound,
            // which also makes the cast to int below lossless.
            if (end == optarg || *end || n < 1 || n > 1024)
                bad_option(std::string("ungültiger Wert für ") + given + ": \"" + optarg +
                           "\" (eine ganze Zahl von 1 bis 1024)");
            o.jobs = static_cast<int>(n);
            break;
        }
        case kPart: {
            int k = 0, n = 0;
            char rest = 0;
            // The %c is there to catch trailing text: "2/4" fills two values and passes, "2/4x"
            // fills three and is refused. K above N would select no pupil.
            if (std::sscanf(optarg, "%d/%d%c", &k, &n, &rest) != 2 || n < 1 || k < 1 || k > n)
                bad_option(std::string("ungültiger Wert für --teil: \"") + optarg +
                           "\" (K/N mit 1 ≤ K ≤ N, etwa 2/4)");
            o.part = k, o.parts = n;
            break;
        }
        case 'h':
            std::fputs(kUsage, stdout);
            std::exit(0);
        case kVersion:
            std::printf("kritzelbau-klasse %s\n", KB_VERSION);
            std::exit(0);
        case ':':
            bad_option("der Option " + given + " fehlt ihr Wert");
        default: {
            // Inside a group of short options the one at fault is named along with the group: for
            // "-xy" with x unknown, "-x in -xy". Long options are named as typed, since optopt may
            // then hold one of the numbers from 1000 on, which is no letter.
            const std::string letter = optopt && given.rfind("--", 0) != 0
                                           ? std::string("-") + static_cast<char>(optopt)
                                           : given;
            bad_option("unbekannte Option " + letter +
                       (letter != given ? " in " + given : std::string()) +
                       " (ist ein Ordner gemeint: ./" + given + ")");
        }
        }
    }
    // getopt has stopped at the first argument that is no option; exactly one may be left.
    if (optind == argc) bad_option("es fehlt der Abgabenordner");
    if (argc - optind > 1)
        bad_option("nur ein Abgabenordner, nicht " + std::to_string(argc - optind));
    if (o.out.empty()) bad_option("es fehlt der Ergebnisordner (-o ORDNER)");
    o.submissions = argv[optind];
    // hardware_concurrency may return 0 when the number is unknown, and without a worker nothing
    // would be graded.
    if (o.jobs == 0) o.jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return o;
}

// ---- the class ------------------------------------------------------------------------------

// Windows and its editors also write HAUS.CPP.
bool is_cpp(const fs::path& p) {
    // A file called just ".cpp" has an empty extension by the rules of std::filesystem, so it does
    // not count.
    std::string ext = p.extension().u8string();
    // The detour over unsigned char is needed: tolower is undefined for the negative values that
    // bytes of UTF-8 have where char is signed.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".cpp";
}

// A results folder's name as the file system compares it: blind to case on Windows.
std::string folder_key(std::string name) {
#ifdef _WIN32
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
#endif
    // Elsewhere the key is the name itself, so "Anna" and "anna" get a folder each; on Windows the
    // second becomes "anna_2".
    return name;
}

// Turns the submissions folder into a sorted list with unique names, each of which becomes a
// results folder. A folder that cannot be read or has no source stays in the list with its
// problem; loose files that are no .cpp are left out.
std::vector<Pupil> find_pupils(const Options& o, const fs::path& out) {
    std::error_code ec;
    if (!fs::is_directory(path(o.submissions), ec))
        fail("der Abgabenordner " + o.submissions + " ist kein Ordner" +
             (ec ? ": " + ec.message() : std::string()));
    fs::directory_iterator it(path(o.submissions), ec);
    if (ec) fail("der Abgabenordner " + o.submissions + " lässt sich nicht lesen: " + ec.message());
    std::vector<fs::directory_entry> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            fail("der Abgabenordner " + o.submissions + " lässt sich nicht lesen: " + ec.message());
        entries.push_back(*it);
    }
    // The order in which a directory is read is not specified. Sorting fixes the order of the
    // table, who gets a numbered name, and which pupils --teil picks, so that several machines
    // with the same folder divide it without overlap.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.path().filename() < b.path().filename();
    });
    std::vector<Pupil> pupils;
    // Holds folder keys, not names. The model's folder is entered first, so a pupil called
    // "_musterloesung" becomes "_musterloesung_2" and the two do not write into one folder.
    std::set<std::string> names = {folder_key("_musterloesung")};
    for (const auto& e : entries) {
        const fs::path p = fs::absolute(e.path());
        const std::string file = p.filename().u8string();
        // Leaves out hidden entries, such as those that editors and file managers leave behind.
        if (file.empty() || file[0] == '.') continue;
        if (fs::equivalent(p, out, ec)) continue; // the results, kept inside
        Pupil pupil;
        if (e.is_directory(ec)) {
            pupil.name = file;
            fs::directory_iterator inner(p, ec);
            if (ec) {
                pupil.problem = "der Ordner lässt sich nicht lesen: " + ec.message();
            } else {
                // Only the files directly in the pupil's folder count; folders inside it are not
                // searched.
                for (; inner != fs::directory_iterator(); inner.increment(ec)) {
                    if (ec) break;
                    if (is_cpp(inner->path()) && inner->is_regular_file(ec))
                        pupil.sources.push_back(inner->path().u8string());
                }
                // Gives the compiler the files in the same order on every run, so its messages
                // come in the same order too.
                std::sort(pupil.sources.begin(), pupil.sources.end());
                if (pupil.sources.empty()) pupil.problem = "keine .cpp-Datei im Ordner";
            }
        } else if (is_cpp(p) && e.is_regular_file(ec)) {
            pupil.name = p.stem().u8string();
            pupil.sources.push_back(p.u8string());
            // Cleared first, so that the reason shown below comes from this attempt to open the
            // file and not from an earlier call.
            errno = 0;
            if (!std::ifstream(p))
                pupil.problem = "die Datei lässt sich nicht lesen" +
                                (errno ? ": " + std::string(std::strerror(errno)) : std::string());
        } else {
            continue;
        }
        // A folder and a file of one name, or a pupil named like the model's folder.
        std::string name = pupil.name;
        // Counts up until a name is free. The folder "anna" sorts before the file "anna.cpp" and
        // keeps its name; the file becomes "anna_2", or "anna_3" if "anna_2" is taken already.
        for (int n = 2; names.count(folder_key(name)); ++n)
            name = pupil.name + "_" + std::to_string(n);
        names.insert(folder_key(name));
        pupil.name = name;
        pupils.push_back(std::move(pupil));
    }
    // Looks at the whole class, before --teil divides it: a share that happens to be empty is no
    // error, a folder without a single source is.
    const bool any_source = std::any_of(pupils.begin(), pupils.end(),
                                        [](const Pupil& p) { return !p.sources.empty(); });
    if (!any_source)
        fail("im Abgabenordner " + o.submissions +
             " liegt keine Abgabe (je Schüler ein Ordner mit .cpp-Dateien oder eine .cpp-Datei)");
    return pupils;
}

// The compiler's messages in German where it has them.
std::vector<std::string> compiler_environment() {
    std::vector<std::string> env;
    for (const std::string& v : own_environment()) {
        // LC_ALL would override the LC_MESSAGES set below, and old entries of the other two would
        // stand beside the new ones. The rest, PATH among them, goes through unchanged.
        if (v.rfind("LC_ALL=", 0) == 0 || v.rfind("LC_MESSAGES=", 0) == 0 ||
            v.rfind("LANGUAGE=", 0) == 0)
            continue;
        env.push_back(v);
    }
    env.push_back("LC_MESSAGES=de_DE.UTF-8");
    env.push_back("LANGUAGE=de");
    return env;
}

// Filled once in grade_all before the threads start and only read after that, so all of them share
// it without a lock.
struct Tools {
    std::string compiler, runner;
    std::vector<std::string> flags, compiler_env;
};

// Builds `sources` into `program`, the compiler's messages into `log`.
bool build(const Tools& t, const std::vector<std::string>& sources, const std::string& program,
           const std::string& log, double limit) {
    std::vector<std::string> argv = {t.compiler, "-std=c++17", "-O1"};
    for (const auto& s : sources) argv.push_back(s); // absolute: never taken for an option
    argv.push_back("-o");
    argv.push_back(program);
    // After the sources on purpose: a linker that works through its command line in order takes
    // from a library only what the files before it still need.
    for (const auto& f : t.flags) argv.push_back(f);
    const Ran r = run_program(argv, t.compiler_env, log, limit);
    // Stays empty when the compiler ran and merely reported errors: then the log already says
    // everything.
    std::string note;
    if (r.timed_out)
        note = "kritzelbau-klasse: die Übersetzung dauerte länger als " +
               std::to_string(static_cast<int>(limit)) + " Sekunden und wurde abgebrochen\n";
    if (!r.started)
        note = "kritzelbau-klasse: der Compiler " + t.compiler + " lässt sich nicht starten\n";
    if (!note.empty()) {
        // After what the compiler said, as a fresh file: nothing in the log is followed.
        std::string said;
        std::uint64_t size = 0;
        const int fd = kbrun::open_untrusted(log, 1 << 20, &size);
        if (fd >= 0) {
            said.resize(size);
            // If the log cannot be opened within 1 MB or not be read whole, the note is written
            // alone, without half of the messages.
            if (!kbrun::read_all(fd, said.data(), said.size(), 0)) said.clear();
            close(fd);
        }
        kbrun::write_fresh(log, said + note);
    }
    // The program must be there too: a compiler may end well and have made nothing.
    return r.started && !r.timed_out && r.status == 0 && exists(program);
}

// The value of "key=value" in the runner's summary line, or empty. From "kritzelbau-run:
// ende=normal status=0" the key "ende" gives "normal".
std::string word(const std::string& summary, const std::string& key) {
    // The space in front keeps a key from matching the end of a longer one. It also means that the
    // line's very first word is not found.
    const std::string k = " " + key + "=";
    const auto at = summary.find(k);
    if (at == std::string::npos) return "";
    const auto from = at + k.size();
    // For the last word find gives npos; npos - from is still a huge length, and substr cuts it at
    // the end of the string.
    return summary.substr(from, summary.find(' ', from) - from);
}

// Runs `program` through the runner into `folder`.
void grade(const Tools& t, const Options& o, const std::string& program, const std::string& folder,
           Pupil& p) {
    // The program's path follows "--", so the runner cannot read it as an option.
    std::vector<std::string> argv = {t.runner, "-t", std::to_string(o.limit), "-o", folder};
    if (!o.script.empty()) argv.insert(argv.end(), {"-s", o.script});
    argv.push_back("--");
    argv.push_back(program);
    std::string out;
    // The runner holds the program to its limit itself. The extra minute is for the runner, which
    // has to stop the program and write its files; with -t 10 it is cut off only after 70 seconds.
    const Ran r =
        run_program(argv, own_environment(), folder + "/kritzelbau-run.txt", o.limit + 60, &out);
    // Line ends of Windows would otherwise stick to the last word, and a status "0\r" would not
    // count as "0".
    out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
    while (!out.empty() && out.back() == '\n') out.pop_back();
    // The summary is the last line. The newlines at the end had to go first, or the last line
    // would be the empty one behind them.
    const auto last = out.rfind('\n');
    p.summary = last == std::string::npos ? out : out.substr(last + 1);
    p.end = word(p.summary, "ende");
    // No "ende=" in the line, or no output at all, means the runner itself did not get as far as a
    // result.
    if (p.end.empty()) p.end = "startfehler";
    p.status = word(p.summary, "status");
    // A "-" stands for no status; cleared, it leaves the field in the table empty.
    if (p.status == "-") p.status.clear();
    p.seconds = r.seconds;
}

// Rows from top to bottom without gaps: pixel (x, y) is at y * width + x. compare reads the colour
// as 0xRRGGBB.
struct Image {
    std::vector<std::uint32_t> pixels;
    int width = 0, height = 0;
};

// Pixels that differ, and the picture of them: the pupil's faded, every difference red.
long long compare(const Image& model, const Image& mine, const std::string& png) {
    // The larger of each side, so that nothing of either picture is lost. 400×300 against 500×200
    // gives 500×300; only 400×200 is in both, so at least 70000 of the 150000 pixels differ.
    const int w = std::max(model.width, mine.width), h = std::max(model.height, mine.height);
    // The cast comes before the multiplication, which would otherwise be done in int.
    std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h);
    long long n = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // These two also guard the indexing below: outside a picture its pixels are not
            // touched.
            const bool in_a = x < model.width && y < model.height;
            const bool in_b = x < mine.width && y < mine.height;
            const std::uint32_t a =
                in_a ? model.pixels[static_cast<std::size_t>(y) * model.width + x] : 0xFF00FF;
            const std::uint32_t b =
                in_b ? mine.pixels[static_cast<std::size_t>(y) * mine.width + x] : 0xFF00FF;
            std::uint32_t& o = out[static_cast<std::size_t>(y) * w + x];
            if (a != b || !in_a || !in_b) {
                ++n;
                o = 0xFF0000;
            } else {
                // Faded toward white, so the red stands out.
                const std::uint32_t r = (b >> 16) & 0xFF, g = (b >> 8) & 0xFF, bl = b & 0xFF;
                // A quarter of the colour and three quarters white: 0 becomes 191, 128 becomes
                // 223, 255 stays 255. Green and blue are thus at least 191, and no faded pixel can
                // look like the pure red of a difference.
                o = ((r + 3 * 255) / 4) << 16 | ((g + 3 * 255) / 4) << 8 | ((bl + 3 * 255) / 4);
            }
        }
    // A picture the same as the model's needs no picture of its differences.
    std::string why;
    // Without a file the gallery writes a sentence in place of the picture. The count is returned
    // even when the file could not be created.
    if (n > 0) {
        const int fd = kbrun::fresh_file(png);
        if (fd >= 0) kbrun::write_png(fd, out, w, h, &why);
    }
    return n;
}

// False when the program left no picture or it cannot be decoded; a pupil's difference then stays
// at -1.
bool load(const std::string& path, Image& i) {
    return exists(path) && kbrun::read_png(path, i.pixels, i.width, i.height);
}

// ---- the results ----------------------------------------------------------------------------

std::string decimal(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    std::string s = buf;
    // A decimal comma, as German spreadsheets expect: 3.456 gives "3,46". The table separates its
    // fields with semicolons, so the comma needs no quotes.
    std::replace(s.begin(), s.end(), '.', ',');
    return s;
}

// A CSV field: quoted when it must be, and never a formula in a spreadsheet.
std::string csv(std::string s) {
    // The apostrophe makes the spreadsheet take the field as text: "=1+1" becomes "'=1+1". It
    // comes before the quoting, so that it ends up inside the quotes.
    if (!s.empty() && std::strchr("=+-@\t\r", s[0])) s = "'" + s;
    if (s.find_first_of(";\"\n\r") == std::string::npos) return s;
    std::string q = "\"";
    // A quote inside a quoted field is doubled: a;"b" is written as "a;""b""".
    for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

// Escapes both kinds of quotes as well, so the result fits into attribute values and not only
// between tags.
std::string html(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// A name as part of a relative link: every byte but the unreserved ones percent-encoded.
std::string url(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        // "Anna B" becomes "Anna%20B". Quotes, angle brackets and ampersands are encoded too,
        // which is why write_gallery can put the result into href and src without html().
        if (std::isalnum(c) || std::strchr("-._~", c)) {
            out += static_cast<char>(c);
        } else {
            // Room for the percent sign, two digits and the final zero; c is unsigned, so there
            // are no more than two digits.
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

// The beginning of a text file for the gallery, bounded in lines and bytes so that a program that
// prints without end does not swell the page. A missing file gives an empty string, and its
// section is left out.
std::string head_of(const std::string& path, int lines, std::size_t bytes = 4000) {
    // The parameter hides the function of the same name, hence the qualification.
    std::ifstream in(kbklasse::path(path), std::ios::binary);
    std::string out, line;
    for (int n = 0; n < lines && std::getline(in, line); ++n) {
        // With 3990 bytes collected, a line of 100 is cut to its first 10. The newlines are added
        // after this test and can push out past the limit by one; min keeps the subtraction from
        // wrapping around then.
        if (out.size() + line.size() > bytes) {
            out += line.substr(0, bytes - std::min(bytes, out.size())) + " …\n";
            break;
        }
        out += line + "\n";
    }
    return out;
}

// Builds the page in memory from the pupils' results and the files in their folders, one card each
// with the model's first, and writes it in one go. model is null when none was given. Text from
// pupils passes through html() or url() before it goes in.
void write_gallery(const fs::path& out, const std::vector<Pupil>& pupils, const Pupil* model,
                   const std::string& headline) {
    std::ostringstream h;
    h << "<!DOCTYPE html>\n<html lang=\"de\"><head><meta charset=\"utf-8\">\n"
         "<title>Kritzelbau: Ergebnisse der Klasse</title>\n<style>\n"
         "body{font-family:sans-serif;margin:1em;background:#f4f4f4}\n"
         "main{display:grid;grid-template-columns:repeat(auto-fill,minmax(34em,1fr));gap:1em}\n"
         ".karte{background:#fff;border:1px solid #ccc;padding:.3em 1em}\n"
         "h2{margin:.3em 0}\n"
         ".bilder{display:flex;gap:1em;flex-wrap:wrap}\n"
         ".bilder figure{margin:0}.bilder img{width:256px;border:1px solid #999}\n"
         "pre{background:#eee;padding:.3em;max-height:12em;overflow:auto;white-space:pre-wrap}\n"
         ".normal{color:#060}.anders{color:#a00}\n"
         "</style></head><body>\n<h1>Ergebnisse der Klasse</h1>\n<p id=\"zusammenfassung\">"
      << html(headline) << "</p>\n<main>\n";
    // Appends one card to h. The links are relative to index.html, so the results folder can be
    // moved or copied as a whole.
    auto card = [&](const Pupil& p, bool is_model) {
        const std::string dir = url(p.name) + "/";
        const std::string folder = (out / path(p.name)).u8string();
        // The card counts as "normal" with end "normal", status 0 and a difference of 0 or -1:
        // without a comparison a program is not marked for its picture.
        h << "<div class=\"karte\" id=\"" << html(url(p.name)) << "\">\n<h2>"
          << html(is_model ? "Musterlösung" : p.name) << "</h2>\n<p class=\""
          << (p.end == "normal" && p.status == "0" && p.difference <= 0 ? "normal" : "anders")
          << "\">"
          << "Ende: " << html(p.end);
        if (!p.status.empty()) h << ", Status " << html(p.status);
        if (p.built) h << ", " << decimal(p.seconds) << " s";
        if (p.difference >= 0)
            h << ", "
              << (p.difference == 0
                      ? std::string("wie die Musterlösung")
                      : std::to_string(p.difference) + " Pixel anders als die Musterlösung");
        h << "</p>\n<div class=\"bilder\">\n";
        // Pictures are looked for on disk, not in the Pupil, so a program without one gets no
        // broken image. This relies on the worker having removed a pupil's pictures from an
        // earlier run.
        if (exists(folder + "/ende.png"))
            h << "<figure><a href=\"" << dir << "ende.png\"><img src=\"" << dir
              << "ende.png\" alt=\"Bild am Ende\"></a><figcaption>am Ende</figcaption></figure>\n";
        if (exists(folder + "/abweichung.png"))
            h << "<figure><a href=\"" << dir << "abweichung.png\"><img src=\"" << dir
              << "abweichung.png\" alt=\"Abweichung\"></a><figcaption>rot: anders als die "
                 "Musterlösung</figcaption></figure>\n";
        else if (p.difference == 0)
            h << "<p>keine Abweichung von der Musterlösung</p>\n";
        h << "</div>\n";
        const std::string compiler = head_of(folder + "/uebersetzung.txt", 12);
        if (!compiler.empty()) h << "<p>Compiler:</p><pre>" << html(compiler) << "</pre>\n";
        const std::string output = head_of(folder + "/ausgabe.txt", 8);
        if (!output.empty()) h << "<p>Ausgabe:</p><pre>" << html(output) << "</pre>\n";
        const std::string errors = head_of(folder + "/fehlerausgabe.txt", 8);
        if (!errors.empty()) h << "<p>Fehlerausgabe:</p><pre>" << html(errors) << "</pre>\n";
        std::ifstream log(path(folder + "/dialoge.txt"));
        std::string line;
        bool any = false;
        // Counts the lines read, not those shown: at most 20, whether they are well formed or not.
        for (int n = 0; n < 20 && std::getline(log, line); ++n) {
            std::vector<std::string> f;
            std::stringstream s(line);
            for (std::string x; std::getline(s, x, '\t');) f.push_back(x);
            // A line must have exactly five fields separated by tabs; others are skipped, so the
            // indexes below exist. getline yields no field after a final tab, so an empty fifth
            // field also fails this.
            if (f.size() != 5) continue;
            // The list is opened by the first usable line and closed only if it was opened, so no
            // empty list appears.
            if (!any) h << "<p>Dialoge:</p><ul>\n";
            any = true;
            h << "<li>" << html(f[1]) << " „" << html(f[2]) << "“: " << html(f[3]);
            // The last field names the dialog's picture in the pupil's folder, "-" when there is
            // none.
            if (f[4] != "-") h << " (<a href=\"" << dir << url(f[4]) << "\">Bild</a>)";
            h << "</li>\n";
        }
        if (any) h << "</ul>\n";
        h << "</div>\n";
    };
    if (model) card(*model, true);
    for (const Pupil& p : pupils) card(p, false);
    h << "</main>\n</body></html>\n";
    kbrun::write_fresh((out / "index.html").u8string(), h.str());
}

// The whole run: everything that could fail for all pupils alike is checked first, then the model
// and the pupils are built and run side by side, then the pictures are compared, and at the end
// the table and the gallery are written. Returns 0 when every pupil's program ran normally,
// otherwise 1.
int grade_all(int argc, char** argv) {
    const Options o = parse_options(argc, argv);
    std::error_code ec;
    // Its error is not looked at, since the next line decides: a folder that is there already is
    // as good as a new one.
    fs::create_directories(path(o.out), ec);
    if (!fs::is_directory(path(o.out), ec))
        fail("der Ergebnisordner " + o.out + " lässt sich nicht anlegen");
    // Only possible once the folder exists. The absolute path goes into every results path handed
    // to the runner and lets find_pupils recognise the folder among the submissions.
    const fs::path out = fs::canonical(path(o.out), ec);
    if (!o.script.empty()) {
        // The script is read and parsed here only to test it: a mistake in it is reported once,
        // before anything is compiled, and not by the runner for each pupil.
        std::uint64_t size = 0;
        const int fd = kbrun::open_untrusted(o.script, 4 << 20, &size);
        if (fd < 0) fail("das Skript " + o.script + " ist keine lesbare Datei bis 4 MB");
        close(fd);
        std::ifstream in(path(o.script));
        std::vector<kb::headless::Step> steps;
        // Stands when the stream did not open: then parse_script is not called and sets no reason.
        std::string why = "die Datei lässt sich nicht lesen";
        if (!in || !kb::headless::parse_script(in, steps, &why))
            fail("das Skript " + o.script + " ist fehlerhaft: " + why);
    }
    // The copy for grade, with the script's path made absolute so that it does not depend on the
    // runner's current directory. The messages keep using o, with the path as it was typed.
    Options opt = o;
    if (!opt.script.empty()) opt.script = fs::absolute(path(opt.script)).u8string();
    std::vector<Pupil> pupils = find_pupils(o, out);
    // Takes every parts-th pupil from the part-th on: with 10 pupils, 2/4 takes the indexes 1, 5
    // and 9. The names were made unique before, over the whole class, so the results of several
    // machines can be put together without clashes.
    if (o.parts > 1) {
        std::vector<Pupil> mine;
        for (std::size_t i = static_cast<std::size_t>(o.part - 1); i < pupils.size();
             i += static_cast<std::size_t>(o.parts))
            mine.push_back(std::move(pupils[i]));
        pupils = std::move(mine);
    }

    Tools t;
    const std::string bin = own_folder();
    t.runner = bin + "/kritzelbau-run" + kExe;
    if (!exists(t.runner))
        fail("kritzelbau-run" + std::string(kExe) + " fehlt neben kritzelbau-klasse (" + t.runner +
             ")");
    const char* cxx = std::getenv("CXX");
    // --compiler goes before $CXX, and a $CXX that is set but empty counts as not set.
    t.compiler = !o.compiler.empty() ? o.compiler : cxx && *cxx ? cxx : KB_DEFAULT_COMPILER;
    std::string why;
    if (!library_flags(bin, t.flags, &why))
        fail("die Kritzelbau-Bibliothek ist nicht zu finden (" + why + ")");
    t.compiler_env = compiler_environment();
    // The programs are built here and not among the results, each in a subfolder numbered by its
    // index, so that pupils' names play no part in these paths.
    const std::string scratch = make_scratch();
    if (scratch.empty()) fail("kein Ordner für die gebauten Programme");
    // A compiler that is not there fails every pupil alike: said once, before anything is built.
    if (!run_program({t.compiler, "--version"}, t.compiler_env, scratch + "/compiler.txt", 30)
             .started) {
        // Must come before fail(), which leaves through std::exit and does not return here to
        // clean up.
        fs::remove_all(path(scratch), ec);
        fail("der Compiler " + t.compiler +
             " lässt sich nicht starten (ein anderer: --compiler PROGRAMM)");
    }

    // The model solution beside the pupils' programs, its picture compared with theirs once
    // all have run: a class is done in the time of its slowest, not that plus the model's.
    Pupil model;
    Image model_picture;
    bool have_model = false;
    // Set by the model's thread and read by the main thread after the join, like model,
    // model_picture and have_model; that order is what makes them usable without a lock.
    std::string model_problem;
    if (!o.model.empty() && !std::ifstream(path(o.model)))
        fail("die Musterlösung " + o.model + " lässt sich nicht lesen");
    // Started even without a model, when it returns at once, so that the join further down needs
    // no condition.
    std::thread model_thread([&] {
        if (o.model.empty()) return;
        std::error_code ec; // one for each thread
        model.name = "_musterloesung";
        const std::string folder = (out / path(model.name)).u8string();
        fs::create_directories(path(folder), ec);
        // Every program is called "programm", so that its name in a dialog is the same.
        const std::string program = scratch + "/muster/programm" + kExe;
        fs::create_directories(path(scratch + "/muster"), ec);
        if (!build(t, {fs::absolute(path(o.model)).u8string()}, program,
                   folder + "/uebersetzung.txt", o.compile_limit)) {
            // Only noted here: fail() would end the process while the workers are still building
            // and running programs.
            model_problem = "die Musterlösung " + o.model + " lässt sich nicht übersetzen:\n" +
                            head_of(folder + "/uebersetzung.txt", 20);
            return;
        }
        model.built = true;
        ready_to_run(bin, program);
        grade(t, opt, program, folder, model);
        // Stays false when the model ran but left no picture. That is no failure: the pupils are
        // still graded, just not compared.
        have_model = load(folder + "/ende.png", model_picture);
    });

    // Hands out the pupils: next++ gives each index to exactly one worker, and one that is done
    // with a quick program takes the next. Every worker ends on an index past the end.
    std::atomic<std::size_t> next{0};
    std::mutex print;
    auto worker = [&] {
        std::error_code ec;
        for (std::size_t i; (i = next++) < pupils.size();) {
            Pupil& p = pupils[i];
            const std::string folder = (out / path(p.name)).u8string();
            fs::create_directories(path(folder), ec);
            const std::string log = folder + "/uebersetzung.txt";
            const std::string program = scratch + "/" + std::to_string(i) + "/programm" + kExe;
            fs::create_directories(path(scratch + "/" + std::to_string(i)), ec);
            if (!p.problem.empty()) {
                kbrun::write_fresh(log, "kritzelbau-klasse: " + p.problem + "\n");
            } else {
                p.built = build(t, p.sources, program, log, o.compile_limit);
            }
            // Pictures from an earlier run into the same folder must go before the program runs;
            // if it leaves none this time, the old one would be compared and shown as its own.
            for (const char* old : {"ende.png", "abweichung.png"})
                fs::remove(path(folder + "/" + old), ec);
            if (!p.built) {
                // Also the end of a pupil whose problem was found before compiling.
                p.end = "uebersetzungsfehler";
            } else {
                ready_to_run(bin, program);
                grade(t, opt, program, folder, p);
                // Done with, so the disk need not hold the programs of a whole class at once.
                fs::remove(path(program), ec);
            }
            // Keeps each pupil's line in one piece. The lines come in the order in which the
            // pupils finish, not in that of the table.
            std::lock_guard<std::mutex> lock(print);
            std::printf("%s: %s%s\n", p.name.c_str(), p.end.c_str(),
                        p.status.empty() ? "" : (" status=" + p.status).c_str());
            std::fflush(stdout);
        }
    };
    std::vector<std::thread> workers;
    // The model's thread comes on top, so for a while one program more than jobs can be running.
    for (int j = 0; j < o.jobs; ++j) workers.emplace_back(worker);
    for (auto& w : workers) w.join();
    model_thread.join();
    // Only now, with all threads joined, can the folder be removed and the process ended.
    if (!model_problem.empty()) {
        fs::remove_all(path(scratch), ec);
        fail(model_problem);
    }
    if (!o.model.empty() && !have_model)
        std::fprintf(stderr, "kritzelbau-klasse: die Musterlösung hinterlässt kein Bild (%s)\n",
                     model.summary.c_str());
    if (have_model) {
        // The first round left the counter past the end. Setting it back is correct only because
        // the workers have been joined.
        next = 0;
        auto comparer = [&] {
            for (std::size_t i; (i = next++) < pupils.size();) {
                Pupil& p = pupils[i];
                const std::string folder = (out / path(p.name)).u8string();
                Image mine;
                // Pupils without a program or a picture are passed over and keep -1.
                if (p.built && load(folder + "/ende.png", mine))
                    p.difference = compare(model_picture, mine, folder + "/abweichung.png");
            }
        };
        workers.clear();
        for (int j = 0; j < o.jobs; ++j) workers.emplace_back(comparer);
        for (auto& w : workers) w.join();
    }
    fs::remove_all(path(scratch), ec);

    int built = 0, normal = 0, same = 0;
    // The byte order mark at the front tells spreadsheets that the table is UTF-8, without which
    // umlauts may come out wrong. The last hex escape ends only because "n" is no hex digit; a
    // heading that began with a to f would be swallowed by it.
    std::string table = "\xEF\xBB\xBFname;ende;status;sekunden;abweichung\n";
    for (const Pupil& p : pupils) {
        built += p.built;
        normal += p.end == "normal" && p.status == "0";
        // Pupils that were not compared have -1 and do not count here.
        same += p.difference == 0;
        // Time and difference stay empty where there is none, so that a spreadsheet does not
        // reckon with a 0 or a -1.
        table += csv(p.name) + ";" + p.end + ";" + p.status + ";" +
                 (p.built ? decimal(p.seconds) : "") + ";" +
                 (p.difference >= 0 ? std::to_string(p.difference) : "") + "\n";
    }
    kbrun::write_fresh((out / "ergebnis.csv").u8string(), table);
    const int n = static_cast<int>(pupils.size());
    std::string headline = std::to_string(n) + " Abgaben: " + std::to_string(built) + " gebaut, " +
                           std::to_string(normal) + " liefen normal";
    if (have_model) headline += ", " + std::to_string(same) + " wie die Musterlösung";
    write_gallery(out, pupils, o.model.empty() ? nullptr : &model, headline + ".");
    // The closing line for scripts. gleich is "-" when there was no model picture to compare with,
    // which is different from 0, nobody like the model.
    std::printf("kritzelbau-klasse: abgaben=%d gebaut=%d normal=%d gleich=%s ordner=%s\n", n, built,
                normal, have_model ? std::to_string(same).c_str() : "-", o.out.c_str());
    // A picture that differs from the model's does not change the status. An empty share of --teil
    // gives 0, since 0 of 0 ran normally.
    return normal == n ? 0 : 1;
}

} // namespace

// Also prints the closing line to stdout, with zeros and fehler=1, so that a script reading it
// finds one after a failure too. It leaves through std::exit, so callers have to clean up before
// they call it.
void fail(const std::string& line) {
    std::fprintf(stderr, "kritzelbau-klasse: %s\n", line.c_str());
    std::printf("kritzelbau-klasse: abgaben=0 gebaut=0 normal=0 gleich=0 fehler=1\n");
    std::exit(2);
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::string word;
    bool in_word = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A backslash at the very end has nothing to protect and is kept as an ordinary character.
        if (c == '\\' && i + 1 < text.size()) {
            word += text[++i];
            in_word = true;
        } else if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
            if (in_word) out.push_back(word);
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    // The last word has no separator behind it to push it.
    if (in_word) out.push_back(word);
    return out;
}

// The way in from outside. It catches what the calls without an error_code throw, such as
// fs::absolute, and turns it into the same message and status 2 as other failures.
int grade_class(int argc, char** argv) {
    try {
        return grade_all(argc, argv);
    } catch (const std::exception& e) {
        // A folder that vanished while it was read: one line, not an abort.
        fail(std::string("ein Ordner ließ sich nicht lesen (") + e.what() + ")");
    }
}

} // namespace kbklasse
