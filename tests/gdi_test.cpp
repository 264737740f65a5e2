// The canvas against the GDI canvas itself: seeded random figures of every kind, drawn by a
// MinGW program with GDI into a DIB section under Wine (a private prefix, no display) and by
// TCanvas into a framebuffer, compared bit for bit. Each figure has a 64x64 cell of its own
// (those at the edge hang over it), so a difference names its figure; the first differing
// cell is printed as a picture, and the table of differences per kind always. A second,
// small canvas per seed takes figures from far away. KB_GDI_ALL=1 prints every differing
// cell and every pixel the reference strayed to.
#include "forms.h"
#include "framebuffer.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kb;
namespace fs = std::filesystem;

// The 16 x 16 cells of 64 pixels make a canvas of 1024 x 1024. Pixel (x, y) of it sits at index y
// * kW + x wherever a scene is held as a vector.
constexpr int kCell = 64, kCols = 16, kRows = 16, kW = kCols * kCell, kH = kRows * kCell;
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint64_t kSeeds[] = {1, 2, 3, 4, 5, 6};

// The values index kKindNames and the tallies, so a new kind goes before kKinds and needs its name
// at the same place and a case in make_cell.
enum Kind {
    Lines,
    CircleOutlines,
    EllipseOutlines,
    Rectangles,
    FilledCircles,
    FilledEllipses,
    NotXorOverlaps,
    kKinds
};
const char* const kKindNames[kKinds] = {"1-px lines (LineTo, end pixel set)",
                                        "circle outlines, r 1-24",
                                        "ellipse outlines, any box",
                                        "rectangles, every brush",
                                        "filled circles, every brush",
                                        "filled ellipses, every brush",
                                        "not-xor overlaps"};

// One canvas call, in the reference program's script letters (P pen, B brush, M MoveTo,
// L LineTo, S SetPixel, R Rectangle, E Ellipse); colours are TColors, as GDI's COLORREFs.
struct Call {
    char op;
    // What the fields mean depends on op: P takes colour, width and mode, B style and colour, S x,
    // y and colour, R and E two corners.
    std::int64_t a = 0, b = 0, c = 0, d = 0;
};

struct Box {
    std::int64_t l, t, r, b; // [l, r) x [t, b)
    bool contains(std::int64_t x, std::int64_t y) const {
        return x >= l && x < r && y >= t && y < b;
    }
};

struct Cell {
    Kind kind;
    int col, row;
    std::vector<Call> calls;
    std::vector<Box> boxes;    // of its figures: the reference's pixels must lie in them
    TColor pen = 0, brush = 0; // of its first figure, for the pictures
    int style = -1;            // a filled figure's brush style, for the table by brush
};

// ---- the figures ------------------------------------------------------------------------

const TColor kPalette[] = {clBlack, clRed,  clBlue,   clGreen,  clOlive, clGray,
                           clNavy,  clTeal, clPurple, 0x04BAF0, clMaroon};
// Position and enumerator value are both used: the roll picks by position, while the value goes
// into the script as a number and later indexes by_brush, which has 8 places.
const TBrushStyle kStyles[] = {bsSolid,     bsClear,     bsHorizontal, bsVertical,
                               bsFDiagonal, bsBDiagonal, bsCross,      bsDiagCross};

// One generator feeds a whole scene, so adding, dropping or reordering a roll changes the figures
// that follow it under the same seed.
struct Dice {
    std::mt19937_64 rng;
    explicit Dice(std::uint64_t seed) : rng(seed) {}
    std::int64_t in(std::int64_t lo, std::int64_t hi) {
        return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
    }
    bool one_in(int n) { return in(1, n) == 1; }
    TColor colour() { return kPalette[in(0, std::size(kPalette) - 1)]; }
    TColor other(TColor c) {
        TColor o;
        do o = colour();
        while (o == c);
        return o;
    }
    int mode() { return one_in(2) ? 15 : 4; }
    // A box side: small ones often, they are where the rules bend.
    std::int64_t side() { return one_in(3) ? in(0, 5) : in(0, 60); }
};

TBrushStyle filling(Dice& d) {
    TBrushStyle s;
    do s = kStyles[d.in(0, 7)];
    while (s == bsClear);
    return s;
}

// GDI under Wine draws garbage for some thin tall ellipses (pixels outside the box, fill
// outside the outline, runs to the canvas's edge; 3x21, 4x21, 3x25, 3x48 and up): the
// figures keep out of that range.
void sane_for_wine(std::int64_t& w, std::int64_t& h) {
    // A 3x48 box becomes 3x20, while 48x3 stays, since only tall shapes are affected. With h above
    // 20 the side of 5 or less must be w.
    if (std::min(w, h) <= 5 && h > 20) h = 20;
}

// A box with corners in either order, inside the cell at (x0, y0).
void box(Dice& d, std::int64_t x0, std::int64_t y0, std::int64_t w, std::int64_t h, Call& c) {
    // The offset leaves 2 pixels free on both sides: w = 20 rolls 2 to 42, so the right edge is at
    // most 62. At w = 60 the range shrinks to 2 alone, and std::max keeps it from turning over for
    // anything wider.
    const std::int64_t l = x0 + d.in(2, std::max<std::int64_t>(2, kCell - 2 - w)),
                       t = y0 + d.in(2, std::max<std::int64_t>(2, kCell - 2 - h));
    c.a = l, c.b = t, c.c = l + w, c.d = t + h;
    if (d.one_in(4)) std::swap(c.a, c.c);
    if (d.one_in(4)) std::swap(c.b, c.d);
}

Cell make_cell(Dice& d, Kind kind, int col, int row) {
    Cell cell{kind, col, row, {}, {}};
    const std::int64_t x0 = col * kCell, y0 = row * kCell;
    const TColor pen = d.colour(), brush = d.other(pen);
    const int mode = d.mode();
    auto& calls = cell.calls;
    // Offsets 1 to 62 keep the point one pixel off the cell's border, so a line between two such
    // points cannot touch a neighbour.
    auto point = [&](Call& c, char op) {
        c.op = op;
        c.a = x0 + d.in(1, kCell - 2);
        c.b = y0 + d.in(1, kCell - 2);
    };
    switch (kind) {
    case Lines: {
        calls.push_back({'P', pen, 1, mode});
        Call m;
        point(m, 'M');
        calls.push_back(m);
        const int n = int(d.in(1, 4));
        for (int i = 0; i < n; ++i) {
            Call l;
            point(l, 'L');
            if (d.one_in(3)) { // exact diagonals and axis lines, in any direction
                const std::int64_t len = d.in(1, 30), sx = d.one_in(2) ? 1 : -1,
                                   sy = d.one_in(2) ? 1 : -1;
                // The previous call is an M, an L or the S that repeats its L's end, so a and b
                // are where the pen stands. It is read before the next push_back, which may move
                // the storage.
                const auto& p = calls.back();
                const int shape = int(d.in(0, 2));
                // Shape 0 keeps y and gives a horizontal line, 1 keeps x and gives a vertical one,
                // 2 moves both by len. The clamp can bend a diagonal: from offset 50 with len 20,
                // x stops at 62 after 12 steps while y may go the full 20.
                l.a = std::clamp(p.a + sx * len * (shape != 1), x0 + 1, x0 + kCell - 2);
                l.b = std::clamp(p.b + sy * len * (shape != 0), y0 + 1, y0 + kCell - 2);
            }
            calls.push_back(l);
            // LineTo leaves out its end pixel, so about half the lines set it separately. S writes
            // the colour directly, even under mode 15.
            if (d.one_in(2)) calls.push_back({'S', l.a, l.b, pen}); // as a pen's GeheZu does
        }
        break;
    }
    case CircleOutlines:
    case FilledCircles: {
        // With e = 1 the box is 2r + 1 wide instead of 2r, for odd and even diameters. For r = 24
        // the centre's offset is 26 to 37, so the box ends at most at 37 + 24 + 1 = 62.
        const std::int64_t r = d.in(1, 24), e = d.one_in(3) ? 1 : 0;
        const std::int64_t cx = x0 + d.in(r + 2, kCell - r - 3),
                           cy = y0 + d.in(r + 2, kCell - r - 3);
        const TBrushStyle s = kind == FilledCircles ? filling(d) : bsClear;
        calls.push_back({'P', pen, 1, mode});
        // Outlines pass bsClear, so their colour goes unused; about one filled circle in three is
        // filled in the pen's own colour.
        calls.push_back({'B', s, kind == FilledCircles && d.one_in(3) ? pen : brush});
        calls.push_back({'E', cx - r, cy - r, cx + r + e, cy + r + e});
        break;
    }
    case EllipseOutlines:
    case FilledEllipses: {
        std::int64_t w = d.side(), h = d.side();
        sane_for_wine(w, h);
        const TBrushStyle s = kind == FilledEllipses ? filling(d) : bsClear;
        calls.push_back({'P', pen, 1, mode});
        calls.push_back({'B', s, brush});
        Call e{'E'};
        box(d, x0, y0, w, h, e);
        calls.push_back(e);
        break;
    }
    case Rectangles: {
        Call r{'R'};
        box(d, x0, y0, d.side(), d.side(), r);
        calls.push_back({'P', pen, 1, mode});
        if (d.one_in(3)) // filled in the pen's colour, as a coloured pen fills
            calls.push_back({'B', bsSolid, pen});
        else
            calls.push_back({'B', kStyles[d.in(0, 7)], brush});
        calls.push_back(r);
        break;
    }
    case NotXorOverlaps: {
        const int n = int(d.in(2, 3));
        for (int i = 0; i < n; ++i) {
            const TColor p = d.colour();
            // On white, not-xor gives the pen's own colour, ~(c ^ 0xFFFFFF) = c, and the same
            // colour over itself gives white again. The mode shows where figures overlap, hence
            // two or three per cell.
            calls.push_back({'P', p, 1, 15});
            calls.push_back({'B', kStyles[d.in(0, 7)], d.other(p)});
            std::int64_t w = d.in(4, 50), h = d.in(4, 50);
            sane_for_wine(w, h);
            Call f{d.one_in(2) ? 'E' : 'R'};
            box(d, x0, y0, w, h, f);
            if (d.one_in(3)) {
                Call m, l;
                point(m, 'M');
                point(l, 'L');
                calls.push_back(m);
                calls.push_back(l);
            } else {
                calls.push_back(f);
            }
        }
        break;
    }
    default:
        break;
    }
    // Cells at the canvas's edge hang over it, so that the canvas clips.
    const std::int64_t dx = col == 0 ? -d.in(0, 40) : col == kCols - 1 ? d.in(0, 40) : 0;
    // Only the outer rows and columns move, and outwards, so the shift never carries a figure into
    // another cell: in row 0, a box from 2 to 30 moved by -20 spans -18 to 10.
    const std::int64_t dy = row == 0 ? -d.in(0, 40) : row == kRows - 1 ? d.in(0, 40) : 0;
    // P and B are left alone because their fields hold colours, widths and styles; for S just a
    // and b move, since c is a colour.
    for (Call& c : calls) {
        if (c.op == 'M' || c.op == 'L' || c.op == 'S') c.a += dx, c.b += dy;
        if (c.op == 'R' || c.op == 'E') c.a += dx, c.b += dy, c.c += dx, c.d += dy;
    }
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const Call& k = calls[i];
        if (k.op == 'R' || k.op == 'E')
            cell.boxes.push_back(
                {std::min(k.a, k.c), std::min(k.b, k.d), std::max(k.a, k.c), std::max(k.b, k.d)});
        if (k.op == 'L' || k.op == 'S') {
            // Both end points count, hence the + 1: a line from (3, 5) to (3, 9) gets the box [3,
            // 4) x [5, 10). A P comes first in the list, so i - 1 is valid here.
            const Call& p = calls[i - 1]; // M, L or S: where the pen stands
            cell.boxes.push_back({std::min(p.a, k.a), std::min(p.b, k.b), std::max(p.a, k.a) + 1,
                                  std::max(p.b, k.b) + 1});
        }
    }
    cell.pen = pen;
    cell.brush = brush;
    // These kinds have a single B call, so its style is the cell's. The others stay at -1 and are
    // left out of the table by brush.
    if (kind == Rectangles || kind == FilledCircles || kind == FilledEllipses)
        for (const Call& k : calls)
            if (k.op == 'B') cell.style = int(k.a);
    return cell;
}

std::vector<Cell> scene(std::uint64_t seed) {
    Dice d(seed);
    std::vector<Cell> cells;
    for (int row = 0; row < kRows; ++row)
        for (int col = 0; col < kCols; ++col)
            cells.push_back(make_cell(d, Kind(d.in(0, kKinds - 1)), col, row));
    return cells;
}

// One block of script: C starts a fresh white canvas, D makes the reference append w * h pixels to
// its output. The blocks' order in the script is thus the order of the pixels in the file.
std::string script_of(int w, int h, const std::vector<Call>& calls) {
    std::ostringstream s;
    s << "C " << w << ' ' << h << '\n';
    for (const Call& k : calls)
        s << k.op << ' ' << k.a << ' ' << k.b << ' ' << k.c << ' ' << k.d << '\n';
    s << "D\n";
    return s.str();
}

std::string script_of(const std::vector<Cell>& cells) {
    std::vector<Call> calls;
    for (const Cell& c : cells) calls.insert(calls.end(), c.calls.begin(), c.calls.end());
    return script_of(kW, kH, calls);
}

// The same calls on our canvas.
void draw(const std::vector<Call>& calls, TCanvas& cv) {
    for (const Call& k : calls) {
        // Narrowing to int loses nothing: the largest coordinates, from far_scene, are about 2^26
        // + 510.
        const int a = int(k.a), b = int(k.b), c = int(k.c), d = int(k.d);
        switch (k.op) {
        case 'P':
            cv.Pen()->SetColor(TColor(k.a));
            cv.Pen()->SetWidth(b);
            cv.Pen()->SetMode(c == 15 ? pmNotXor : pmCopy);
            break;
        case 'B':
            cv.Brush()->SetColor(TColor(k.b));
            cv.Brush()->SetStyle(TBrushStyle(a));
            break;
        case 'M':
            cv.MoveTo(a, b);
            break;
        case 'L':
            cv.LineTo(a, b);
            break;
        case 'S':
            cv.SetPixel(a, b, TColor(k.c));
            break;
        case 'R':
            cv.Rectangle(a, b, c, d);
            break;
        case 'E':
            cv.Ellipse(a, b, c, d);
            break;
        }
    }
}

void draw(const std::vector<Cell>& cells, TCanvas& cv) {
    for (const Cell& cell : cells) draw(cell.calls, cv);
}

// Figures far beyond a small canvas that cross it: lines from up to 2^26 away, rectangles up
// to 2^20 and ellipses up to 2^17 wide (Wine's ellipses corrupt its heap from about 2^20),
// drawn over one another.
constexpr int kFar = 256;
std::vector<Call> far_scene(std::uint64_t seed) {
    Dice d(seed * 7919);
    std::vector<Call> calls;
    auto far = [&] { return d.in(-(1 << 26), 1 << 26); };
    for (int i = 0; i < 24; ++i) {
        const TColor pen = d.colour();
        calls.push_back({'P', pen, 1, d.mode()});
        calls.push_back({'B', kStyles[d.in(0, 7)], d.other(pen)});
        const std::int64_t px = d.in(0, kFar - 1), py = d.in(0, kFar - 1);
        switch (d.in(0, 3)) {
        case 0: { // a line through (px, py)
            const std::int64_t ex = d.one_in(2) ? far() : d.in(-3000, 3000),
                               ey = d.one_in(2) ? far() : d.in(-3000, 3000);
            calls.push_back({'M', ex, ey});
            // The end is the start mirrored in (px, py), so that point is the middle of the line:
            // px = 100 and ex = -3000 give 3200 as the other end.
            calls.push_back({'L', 2 * px - ex, 2 * py - ey});
            break;
        }
        case 1: { // a rectangle with an edge through the canvas
            // The right side is exclusive, so a right edge of px + 1 puts the last column at px,
            // on the canvas. Otherwise it can lie far beyond, with the canvas deep inside the
            // fill.
            const std::int64_t l = px - d.in(0, 1 << 20), t = py - d.in(0, 1 << 20);
            calls.push_back({'R', l, t, d.one_in(2) ? px + 1 : px + d.in(0, 1 << 20),
                             d.one_in(2) ? py + 1 : py + d.in(0, 1 << 20)});
            break;
        }
        default: { // an ellipse whose edge crosses (px, py)
            const std::int64_t rx = d.in(1, d.one_in(2) ? 2000 : 1 << 16),
                               ry = d.one_in(2) ? rx : d.in(1, d.one_in(2) ? 2000 : 1 << 16);
            const double a = double(d.in(0, 359)) * 3.14159265358979 / 180;
            // Steps back from (px, py) by the radius at angle a, so the outline passes there to
            // within rounding. At 0 degrees cx = px - rx, and the point is the rightmost.
            const std::int64_t cx = px - std::int64_t(std::lround(rx * std::cos(a))),
                               cy = py - std::int64_t(std::lround(ry * std::sin(a)));
            calls.push_back({'E', cx - rx, cy - ry, cx + rx + d.in(0, 1), cy + ry + d.in(0, 1)});
            break;
        }
        }
    }
    return calls;
}

// ---- running the reference ----------------------------------------------------------------

// Runs argv with `env` added (and DISPLAY removed: the reference needs no display); false on
// a failure to start, a non-zero status or a timeout.
bool run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
         const std::string& log, int timeout_s, std::string& why) {
    const pid_t pid = fork();
    if (pid < 0) {
        why = "fork failed";
        return false;
    }
    if (pid == 0) {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        // putenv keeps the pointer instead of copying, so the strings must stay alive until execv;
        // env is not touched in between.
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        FILE* out = std::fopen(log.c_str(), "a");
        if (out) {
            dup2(fileno(out), 1);
            dup2(fileno(out), 2);
        }
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        // execv wants a null pointer as the end mark and does not search PATH, so argv[0] has to
        // be a path.
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only when execv fails. _Exit skips the flushing of stdio buffers inherited from
        // the test, whose text could otherwise appear twice; the parent sees 127 as a failure.
        std::_Exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    int status = 0;
    for (;;) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            why = argv[0] + " timed out";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Covers a death by signal as well as a non-zero exit. The number shown is the raw wait
    // status, where an exit code of 1 reads 256.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        why = argv[0] + " failed, status " + std::to_string(status) + " (see " + log + ")";
        return false;
    }
    return true;
}

// A private directory with its own Wine prefix, gone with its server afterwards.
class Wine {
  public:
    Wine() {
        const char* tmp = std::getenv("TMPDIR");
        std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/kb-gdi-XXXXXX";
        // mkdtemp writes the final name into dir in place. On failure dir_ stays empty, which
        // draw() reports and the destructor takes as nothing to clean up.
        if (mkdtemp(dir.data())) dir_ = dir;
    }
    ~Wine() {
        if (dir_.empty()) return;
        std::string why;
        // The server is stopped before its prefix is deleted, since it could still write there.
        // Failures are ignored, and the error code keeps remove_all from throwing on file errors.
        if (ready_) run({KB_WINESERVER, "-k"}, env(), dir_ + "/wine.log", 60, why);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    const std::string& dir() const { return dir_; }
    // Both the reference and wineserver get these, so that -k reaches the server of this very
    // prefix. The empty override disables mscoree and mshtml, so a new prefix does not ask for
    // Mono and Gecko.
    std::vector<std::string> env() const {
        return {"WINEPREFIX=" + dir_ + "/prefix", "WINEDEBUG=-all",
                "WINEDLLOVERRIDES=mscoree,mshtml="};
    }
    // px must already have the expected size: it sets how many bytes are read, and a shorter file
    // is an error.
    bool draw(const std::string& script, std::vector<std::uint32_t>& px, std::string& why) {
        if (dir_.empty()) {
            why = "no temporary directory";
            return false;
        }
        { std::ofstream(dir_ + "/script.txt") << script; }
        // Set before the run, so that the destructor also stops a server left by a run that failed
        // or timed out.
        ready_ = true;
        if (!run({KB_WINE, KB_GDI_REFERENCE, dir_ + "/script.txt", dir_ + "/pixels.bin"}, env(),
                 dir_ + "/wine.log", 300, why)) {
            std::ifstream log(dir_ + "/wine.log");
            why += "\n" + std::string(std::istreambuf_iterator<char>(log), {});
            return false;
        }
        std::ifstream in(dir_ + "/pixels.bin", std::ios::binary);
        in.read(reinterpret_cast<char*>(px.data()), std::streamsize(px.size() * 4));
        if (in.gcount() != std::streamsize(px.size() * 4)) {
            why = "the reference wrote " + std::to_string(in.gcount()) + " bytes";
            return false;
        }
        return true;
    }

  private:
    std::string dir_;
    bool ready_ = false;
};

// ---- comparing ----------------------------------------------------------------------------

struct Tally {
    // cells counts compared cells, faulty the ones set aside. pixels counts what the reference
    // drew, so pixels_differing can exceed it where only the canvas drew.
    int cells = 0, cells_differing = 0, faulty = 0;
    long pixels = 0, pixels_differing = 0;
};

char symbol(std::uint32_t px, const Cell& c) {
    px &= 0xFFFFFF;
    if (px == kWhite) return '.';
    // The cell's colours are TColors and go through to_pixel to be comparable with pixels. The pen
    // is tested first, so a fill in the pen's colour shows as '#'.
    if (px == kb::to_pixel(c.pen)) return '#';
    if (px == kb::to_pixel(c.brush)) return '+';
    return 'o';
}

// GDI's pixels must lie in the boxes of their cell's figures: a pixel elsewhere is the
// reference's fault (Wine's ellipses now and then leave a stray pixel of stale memory), not a
// rule, and its cell is set aside.
bool reference_sane(const Cell& c, const std::vector<std::uint32_t>& gdi) {
    // A stray pixel counts against the cell it lies in, whichever figure made it, and the first
    // one settles the matter. One inside a box goes unnoticed here and can only show up later as a
    // difference.
    const int x0 = c.col * kCell, y0 = c.row * kCell;
    for (int y = y0; y < y0 + kCell; ++y)
        for (int x = x0; x < x0 + kCell; ++x) {
            const std::uint32_t p = gdi[std::size_t(y) * kW + x] & 0xFFFFFF;
            if (p == kWhite || std::any_of(c.boxes.begin(), c.boxes.end(),
                                           [&](const Box& b) { return b.contains(x, y); }))
                continue;
            if (std::getenv("KB_GDI_ALL")) std::printf("  stray (%d,%d) %06x\n", x, y, p);
            return false;
        }
    return true;
}

std::string picture(const Cell& c, const std::vector<std::uint32_t>& gdi,
                    const std::vector<std::uint32_t>& ours) {
    const int x0 = c.col * kCell, y0 = c.row * kCell;
    // The bounds start inside out, so the first differing pixel sets all four. With no difference,
    // as a set-aside cell may have, they end as the 4x4 corner at the bottom right.
    int xa = x0 + kCell, xb = x0 - 1, ya = y0 + kCell, yb = y0 - 1;
    for (int y = y0; y < y0 + kCell; ++y)
        for (int x = x0; x < x0 + kCell; ++x) {
            const std::size_t i = std::size_t(y) * kW + x;
            if (((gdi[i] ^ ours[i]) & 0xFFFFFF) == 0) continue;
            xa = std::min(xa, x), xb = std::max(xb, x), ya = std::min(ya, y), yb = std::max(yb, y);
        }
    // Four pixels of margin, and at least 12 columns and 8 rows unless the cell ends first: one
    // differing pixel at offset 10 gives columns 6 to 17. xb relies on the new xa.
    xa = std::max(x0, xa - 4), xb = std::min(x0 + kCell - 1, std::max(xb + 4, xa + 11));
    ya = std::max(y0, ya - 4), yb = std::min(y0 + kCell - 1, std::max(yb + 4, ya + 7));
    xb = std::min(xb, xa + 39);
    yb = std::min(yb, ya + 39);
    std::ostringstream s;
    s << kKindNames[c.kind] << ", cell (" << c.col << ", " << c.row << "), pixels (" << xa << ", "
      << ya << ") to (" << xb << ", " << yb << "); calls:";
    for (const Call& k : c.calls)
        s << ' ' << k.op << '(' << k.a << ',' << k.b << ',' << k.c << ',' << k.d << ')';
    s << "\n'.' white, '#' pen colour, '+' brush colour, 'o' another; GDI | ours | differing\n";
    for (int y = ya; y <= yb; ++y) {
        std::string g, o, x;
        for (int xx = xa; xx <= xb; ++xx) {
            const std::size_t i = std::size_t(y) * kW + xx;
            g += symbol(gdi[i], c);
            o += symbol(ours[i], c);
            x += ((gdi[i] ^ ours[i]) & 0xFFFFFF) ? 'X' : '.';
        }
        s << g << " | " << o << " | " << x << '\n';
    }
    return s.str();
}

std::string hex(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%06x", v & 0xFFFFFF);
    return buf;
}

// 40x20 pixels around (x, y) of the far canvas: '.' white, 'o' anything else.
std::string far_picture(const std::vector<std::uint32_t>& gdi, const kb::Framebuffer& fb, int x,
                        int y) {
    std::ostringstream s;
    s << "'.' white, 'o' a colour; GDI | ours | differing\n";
    // The window is moved, not cut, at the canvas's edge: x = 5 gives columns 0 to 39, x = 250
    // gives 216 to 255.
    const int xa = std::clamp(x - 20, 0, kFar - 40), ya = std::clamp(y - 10, 0, kFar - 20);
    for (int yy = ya; yy < ya + 20; ++yy) {
        std::string g, o, d;
        for (int xx = xa; xx < xa + 40; ++xx) {
            const std::uint32_t a = gdi[std::size_t(yy) * kFar + xx] & 0xFFFFFF,
                                b = fb.row(yy)[xx] & 0xFFFFFF;
            g += a == kWhite ? '.' : 'o';
            o += b == kWhite ? '.' : 'o';
            d += a != b ? 'X' : '.';
        }
        s << g << " | " << o << " | " << d << '\n';
    }
    return s.str();
}

TEST(GdiReference, SeededFiguresMatchBitForBit) {
    // Missing tools fail the test rather than skip it, so a machine without the reference cannot
    // pass unnoticed.
    ASSERT_STRNE(KB_GDI_REFERENCE, "")
        << "no MinGW-w64 C++ compiler was found to build the GDI reference (scripts/deps.sh "
           "installs g++-mingw-w64-x86-64-posix)";
    ASSERT_TRUE(fs::exists(KB_WINE) && fs::exists(KB_WINESERVER))
        << "no Wine found (" << KB_WINE << "; scripts/deps.sh installs wine and wine64)";

    std::vector<std::vector<Cell>> scenes;
    std::vector<std::vector<Call>> fars;
    std::string script;
    for (std::uint64_t seed : kSeeds) {
        scenes.push_back(scene(seed));
        fars.push_back(far_scene(seed));
        script += script_of(scenes.back()) + script_of(kFar, kFar, fars.back());
    }
    // Pixels per seed in the output: 1024 * 1024 for the scene and 256 * 256 for the far canvas,
    // 1114112 together. This must match the canvas sizes in the script.
    constexpr std::size_t kOne = std::size_t(kW) * kH + std::size_t(kFar) * kFar;
    std::vector<std::uint32_t> all(std::size(kSeeds) * kOne);
    Wine wine;
    std::string why;
    ASSERT_TRUE(wine.draw(script, all, why)) << why;

    Tally tally[kKinds], by_brush[8];
    std::string first;
    long far_pixels = 0, far_differing = 0;
    for (std::size_t s = 0; s < scenes.size(); ++s) {
        const auto base = all.begin() + long(s * kOne);
        const std::vector<std::uint32_t> gdi(base, base + long(kW) * kH);
        {
            const std::vector<std::uint32_t> gfar(base + long(kW) * kH, base + long(kOne));
            kb::Framebuffer fb(kFar, kFar, kWhite);
            TCanvas cv(fb);
            draw(fars[s], cv);
            for (int y = 0; y < kFar; ++y)
                for (int x = 0; x < kFar; ++x) {
                    const std::uint32_t g = gfar[std::size_t(y) * kFar + x] & 0xFFFFFF,
                                        o = fb.row(y)[x] & 0xFFFFFF;
                    far_pixels += g != kWhite;
                    if (g == o) continue;
                    // The increment sits in the first operand, so it runs for each differing
                    // pixel; the text is made once at most, and only if no earlier seed has set
                    // it.
                    if (far_differing++ == 0 && first.empty())
                        first = "seed " + std::to_string(kSeeds[s]) + ", far figures: first at (" +
                                std::to_string(x) + ", " + std::to_string(y) + "), GDI " + hex(g) +
                                ", ours " + hex(o) + "\n" + far_picture(gfar, fb, x, y);
                }
        }
        kb::Framebuffer fb(kW, kH, kWhite);
        TCanvas cv(fb);
        draw(scenes[s], cv);
        std::vector<std::uint32_t> ours(std::size_t(kW) * kH);
        for (int y = 0; y < kH; ++y)
            std::copy(fb.row(y), fb.row(y) + kW, ours.begin() + long(y) * kW);
        for (const Cell& c : scenes[s]) {
            Tally& t = tally[c.kind];
            // Cells set aside leave the loop before they are counted as compared, so they can
            // neither fail the bit-for-bit check nor fill up the 40 cells wanted per kind.
            if (!reference_sane(c, gdi)) {
                ++t.faulty;
                if (std::getenv("KB_GDI_ALL"))
                    std::printf("set aside: %s", picture(c, gdi, ours).c_str());
                continue;
            }
            ++t.cells;
            long drawn = 0, differing = 0;
            for (int y = c.row * kCell; y < (c.row + 1) * kCell; ++y)
                for (int x = c.col * kCell; x < (c.col + 1) * kCell; ++x) {
                    const std::size_t i = std::size_t(y) * kW + x;
                    drawn += (gdi[i] & 0xFFFFFF) != kWhite;
                    differing += ((gdi[i] ^ ours[i]) & 0xFFFFFF) != 0;
                }
            t.pixels += drawn;
            t.pixels_differing += differing;
            if (c.style >= 0) {
                // A second view of cells already counted by kind; the sums below leave by_brush
                // out, or these pixels would count twice.
                Tally& b = by_brush[c.style];
                ++b.cells;
                b.pixels += drawn;
                b.pixels_differing += differing;
                b.cells_differing += differing != 0;
            }
            if (differing) {
                ++t.cells_differing;
                if (std::getenv("KB_GDI_ALL")) {
                    std::printf("%s", picture(c, gdi, ours).c_str());
                    for (int y = c.row * kCell; y < (c.row + 1) * kCell; ++y)
                        for (int x = c.col * kCell; x < (c.col + 1) * kCell; ++x) {
                            const std::size_t i = std::size_t(y) * kW + x;
                            if ((gdi[i] ^ ours[i]) & 0xFFFFFF)
                                std::printf("  (%d,%d) gdi %06x ours %06x\n", x, y,
                                            gdi[i] & 0xFFFFFF, ours[i] & 0xFFFFFF);
                        }
                }
                // Just the first difference goes into the failure message; a seed's far canvas is
                // compared before its cells and so takes precedence.
                if (first.empty())
                    first = "seed " + std::to_string(kSeeds[s]) + ": " + picture(c, gdi, ours);
            }
        }
    }
    std::printf("| figure | cells that differ | pixels that differ |\n|---|---|---|\n");
    long differing = 0;
    int faulty = 0;
    for (int k = 0; k < kKinds; ++k) {
        const Tally& t = tally[k];
        std::printf("| %s | %d of %d | %ld of %ld |\n", kKindNames[k], t.cells_differing, t.cells,
                    t.pixels_differing, t.pixels);
        differing += t.pixels_differing;
        faulty += t.faulty;
        // Six scenes give 1536 cells, about 219 per kind, so 40 is a loose floor. It catches a
        // kind hardly drawn or mostly set aside, whose zeros would prove little.
        EXPECT_GT(t.cells, 40) << kKindNames[k];
    }
    std::printf("| far figures, crossing a 256x256 canvas | | %ld of %ld |\n", far_differing,
                far_pixels);
    static const char* const kBrushNames[8] = {"bsSolid",    "bsClear",     "bsHorizontal",
                                               "bsVertical", "bsFDiagonal", "bsBDiagonal",
                                               "bsCross",    "bsDiagCross"};
    std::printf("\n| rectangles and filled ellipses by brush | cells that differ | pixels that "
                "differ |\n|---|---|---|\n");
    for (int b = 0; b < 8; ++b)
        std::printf("| %s | %d of %d | %ld of %ld |\n", kBrushNames[b], by_brush[b].cells_differing,
                    by_brush[b].cells, by_brush[b].pixels_differing, by_brush[b].pixels);
    differing += far_differing;
    std::printf("%zu seeds; %d cells set aside where the reference drew outside its figures' "
                "boxes\n",
                std::size(kSeeds), faulty);
    EXPECT_EQ(differing, 0) << first;
    // One cell in a hundred may be set aside: 6 * 16 * 16 / 100 is 15 in integer division.
    EXPECT_LE(faulty, int(std::size(kSeeds)) * kCols * kRows / 100);
}

} // namespace
