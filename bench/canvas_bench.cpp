// The rasterizer against its peers on a 1900x1000 window buffer: cairo's image surface
// (RGB24, antialiasing off, 1-px strokes through pixel centres) and memset, same figures,
// same positions, same run.
#include "raster.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace kb;

namespace {

using namespace kb::raster;

// Both contenders draw into one buffer of this size. It is kept in pixels here, while cairo and
// memset need bytes, hence the factors of 4 below.
constexpr int kW = 1900, kH = 1000;
constexpr int kInputs = 1024; // positions cycled through, the same for every contender
constexpr std::uint32_t kColor = 0x2050A0;
constexpr double kPi = 3.14159265358979323846;

struct Point {
    int x, y;
};

// Owns the pixel buffer that both contenders write to: img and surface are two views of px, not
// copies. The vectors hold kInputs entries each, and from and to pair up by index.
struct Window {
    std::uint32_t* px;
    Image img;
    cairo_surface_t* surface;

    std::vector<Point> short_from, short_to, long_from, long_to, spot;

    Window() {
        // aligned_alloc wants a size that is a multiple of the alignment, so 7,600,000 bytes are
        // rounded up to 1856 pages, 7,602,176 bytes.
        std::size_t bytes = std::size_t(kW) * kH * 4;
        // 4096-aligned: a malloc'ed buffer 16 bytes off a page boundary slows memcpy/memset.
        px = static_cast<std::uint32_t*>(std::aligned_alloc(4096, (bytes + 4095) / 4096 * 4096));
        // Besides making the window white, this touches every page before the first timing, so
        // page faults do not count against whichever row runs first.
        std::fill_n(px, std::size_t(kW) * kH, 0xFFFFFFu);
        img = {px, kW, kH, kW};
        surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(px),
                                                      CAIRO_FORMAT_RGB24, kW, kH, kW * 4);
        // The fixed seed gives every run of the program the same positions.
        std::mt19937 rng(42);
        auto in = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        for (int i = 0; i < kInputs; ++i) {
            // A margin of 20 keeps the 10-pixel line inside the window at any angle: x starts in
            // 20..1879, so it ends in 10..1889.
            Point a{in(20, kW - 21), in(20, kH - 21)};
            double angle = std::uniform_real_distribution<double>(0, 2 * kPi)(rng);
            short_from.push_back(a);
            short_to.push_back({a.x + int(std::lround(10 * std::cos(angle))),
                                a.y + int(std::lround(10 * std::sin(angle)))});
            long_from.push_back({in(0, kW - 1), in(0, kH - 1)});
            long_to.push_back({in(0, kW - 1), in(0, kH - 1)});
            // The spot is a circle's centre but a box's top left corner. The largest x is 1697, so
            // even the hatch box, which reaches to x + 201 = 1898, stays inside.
            spot.push_back({in(202, kW - 203), in(202, kH - 203)}); // room for r = 200
        }
    }
    ~Window() {
        // The surface borrows px, so it has to go before the buffer is freed.
        cairo_surface_destroy(surface);
        std::free(px);
    }
};

// Built on the first call, which comes from the first benchmark run, and shared by all later ones;
// figures pile up in it, as nothing clears it between rows.
Window& window() {
    static Window w;
    return w;
}

// A 640x480 window's pixels, its rows one after the other as a form's are.
struct SmallWindow {
    static constexpr int kW = 640, kH = 480;
    // 640 * 480 * 4 is 1,228,800 bytes, exactly 300 pages, so no rounding is needed. px must stay
    // declared before img, whose initialiser reads it.
    std::uint32_t* px = static_cast<std::uint32_t*>(std::aligned_alloc(4096, kW* kH * 4));
    Image img{px, kW, kH, kW};
    ~SmallWindow() { std::free(px); }
};

SmallWindow& small_window() {
    static SmallWindow w;
    return w;
}

// Lives for one call of run, which creates cr and cross and releases them; the window is only
// borrowed.
struct Ctx {
    Window& w;
    cairo_t* cr;
    cairo_pattern_t* cross; // cairo's 8x8 cross hatch, transparent gaps
};

using Draw = void (*)(Ctx&, int i);

const Stroke kPen{kColor, Mode::Copy, 1};
const Fill kBrush{kColor, Pattern::Solid, Mode::Copy};
const Fill kCross{kColor, Pattern::Cross, Mode::Copy};

void ours_line(Ctx& c, const std::vector<Point>& a, const std::vector<Point>& b, int i) {
    line(c.w.img, bounds(c.w.img), a[i].x, a[i].y, b[i].x, b[i].y, kPen);
}
void cairo_line(Ctx& c, const std::vector<Point>& a, const std::vector<Point>& b, int i) {
    // Whole coordinates are pixel corners in cairo: the centre of pixel (100, 50) is (100.5,
    // 50.5). The stroke also clears the path, so the next line starts afresh.
    cairo_move_to(c.cr, a[i].x + 0.5, a[i].y + 0.5);
    cairo_line_to(c.cr, b[i].x + 0.5, b[i].y + 0.5);
    cairo_stroke(c.cr);
}

// The box is 2R wide, so R = 1 covers 2x2 pixels. A null fill leaves the outline alone.
template <int R> void ours_circle(Ctx& c, int i, const Fill* fill) {
    Point p = c.w.spot[i];
    ellipse(c.w.img, bounds(c.w.img), p.x - R, p.y - R, p.x + R, p.y + R, &kPen, fill);
}
// The outline pixels lie inside the disc of radius R: stroke the ring from R-1 to R.
template <int R> void cairo_circle(Ctx& c, int i, bool fill) {
    Point p = c.w.spot[i];
    // cairo_arc would join a leftover current point to the arc with a line.
    cairo_new_path(c.cr);
    // No half-pixel shift here: a figure of even width 2R has its centre on a pixel corner.
    cairo_arc(c.cr, p.x, p.y, fill ? R : R - 0.5, 0, 2 * kPi);
    fill ? cairo_fill(c.cr) : cairo_stroke(c.cr);
}

// A fill needs no half-pixel shift either: with edges on whole coordinates it covers exactly the
// columns x to x + w - 1.
void cairo_box(Ctx& c, int x, int y, int w, int h) {
    cairo_rectangle(c.cr, x, y, w, h);
    cairo_fill(c.cr);
}

// The 1-px outline of [x, x+w) x [y, y+h): a stroke through the border pixels' centres.
void cairo_frame(Ctx& c, int x, int y, int w, int h) {
    // For x = 202 and w = 16 the path runs from 202.5 to 217.5, and the 1-px stroke covers columns
    // 202 to 217.
    cairo_rectangle(c.cr, x + 0.5, y + 0.5, w - 1, h - 1);
    cairo_stroke(c.cr);
}

// One figure and its two contenders, which become the benchmarks name/ours and name/peer_name. The
// lambdas in the table must capture nothing, or they would not convert to Draw.
struct Row {
    const char* name;
    Draw ours;
    const char* peer_name;
    Draw peer;
};

// Filled figures draw pen and brush in one colour: the same pixels cairo's fill covers.
const Row kRows[] = {
    {"line_short_10px", [](Ctx& c, int i) { ours_line(c, c.w.short_from, c.w.short_to, i); },
     "cairo", [](Ctx& c, int i) { cairo_line(c, c.w.short_from, c.w.short_to, i); }},
    {"line_long_random", [](Ctx& c, int i) { ours_line(c, c.w.long_from, c.w.long_to, i); },
     "cairo", [](Ctx& c, int i) { cairo_line(c, c.w.long_from, c.w.long_to, i); }},
    {"rect_16x16_solid",
     [](Ctx& c, int i) {
         Point p = c.w.spot[i];
         rectangle(c.w.img, bounds(c.w.img), p.x, p.y, p.x + 16, p.y + 16, &kPen, &kBrush);
     },
     "cairo", [](Ctx& c, int i) { cairo_box(c, c.w.spot[i].x, c.w.spot[i].y, 16, 16); }},
    {"rect_200x200_solid",
     [](Ctx& c, int i) {
         Point p = c.w.spot[i];
         rectangle(c.w.img, bounds(c.w.img), p.x, p.y, p.x + 200, p.y + 200, &kPen, &kBrush);
     },
     "cairo", [](Ctx& c, int i) { cairo_box(c, c.w.spot[i].x, c.w.spot[i].y, 200, 200); }},
    {"rect_16x16_outline",
     [](Ctx& c, int i) {
         Point p = c.w.spot[i];
         rectangle(c.w.img, bounds(c.w.img), p.x, p.y, p.x + 16, p.y + 16, &kPen, nullptr);
     },
     "cairo", [](Ctx& c, int i) { cairo_frame(c, c.w.spot[i].x, c.w.spot[i].y, 16, 16); }},
    {"rect_200x200_outline",
     [](Ctx& c, int i) {
         Point p = c.w.spot[i];
         rectangle(c.w.img, bounds(c.w.img), p.x, p.y, p.x + 200, p.y + 200, &kPen, nullptr);
     },
     "cairo", [](Ctx& c, int i) { cairo_frame(c, c.w.spot[i].x, c.w.spot[i].y, 200, 200); }},
    {"rect_full_window_solid",
     [](Ctx& c, int) { rectangle(c.w.img, bounds(c.w.img), 0, 0, kW, kH, &kPen, &kBrush); },
     "cairo", [](Ctx& c, int) { cairo_box(c, 0, 0, kW, kH); }},
    {"circle_r1_outline", [](Ctx& c, int i) { ours_circle<1>(c, i, nullptr); }, "cairo",
     [](Ctx& c, int i) { cairo_circle<1>(c, i, false); }},
    {"circle_r10_outline", [](Ctx& c, int i) { ours_circle<10>(c, i, nullptr); }, "cairo",
     [](Ctx& c, int i) { cairo_circle<10>(c, i, false); }},
    {"circle_r200_outline", [](Ctx& c, int i) { ours_circle<200>(c, i, nullptr); }, "cairo",
     [](Ctx& c, int i) { cairo_circle<200>(c, i, false); }},
    {"circle_r1_filled", [](Ctx& c, int i) { ours_circle<1>(c, i, &kBrush); }, "cairo",
     [](Ctx& c, int i) { cairo_circle<1>(c, i, true); }},
    {"circle_r10_filled", [](Ctx& c, int i) { ours_circle<10>(c, i, &kBrush); }, "cairo",
     [](Ctx& c, int i) { cairo_circle<10>(c, i, true); }},
    {"circle_r200_filled", [](Ctx& c, int i) { ours_circle<200>(c, i, &kBrush); }, "cairo",
     [](Ctx& c, int i) { cairo_circle<200>(c, i, true); }},
    {"hatch_cross_200x200",
     [](Ctx& c, int i) { // the inside of a 202x202 box is 200x200
         Point p = c.w.spot[i];
         rectangle(c.w.img, bounds(c.w.img), p.x - 1, p.y - 1, p.x + 201, p.y + 201, nullptr,
                   &kCross);
     },
     "cairo",
     [](Ctx& c, int i) {
         // The pattern replaces the plain colour for the rest of this run; the next run gets a new
         // context. Setting it is part of the timed work.
         cairo_set_source(c.cr, c.cross);
         cairo_box(c, c.w.spot[i].x, c.w.spot[i].y, 200, 200);
     }},
    {"fill_640x480_window", // the canvas's call for a rectangle in one ink over the window
     [](Ctx&, int) {
         Image& i = small_window().img;
         // Without a pen the box's border stays unpainted, so the box is made one pixel larger on
         // each side: from -1 to 641 its inside is columns 0 to 639, the whole width.
         rectangle(i, bounds(i), -1, -1, i.width + 1, i.height + 1, nullptr, &kBrush);
     },
     "memset",
     [](Ctx&, int) {
         // memset repeats one byte, so it cannot produce kColor; what matters is that it writes
         // the same number of bytes as the fill.
         std::memset(small_window().px, 0x5A, std::size_t(SmallWindow::kW) * SmallWindow::kH * 4);
     }},
    {"fill_full_window",
     [](Ctx& c, int) { fill_rect(c.w.img, bounds(c.w.img), bounds(c.w.img), kColor); }, "memset",
     [](Ctx& c, int) { std::memset(c.w.px, 0x5A, std::size_t(kW) * kH * 4); }},
};

// The caller owns the returned pattern and must destroy it.
cairo_pattern_t* make_cross() {
    cairo_surface_t* tile = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
    // Cairo requires a flush before its pixels are touched directly, and the mark_dirty below
    // afterwards.
    cairo_surface_flush(tile);
    auto* data = cairo_image_surface_get_data(tile);
    int stride = cairo_image_surface_get_stride(tile);
    // Row 0 and column 0 are opaque, 15 of the 64 pixels; the rest are 0, fully transparent, so
    // the background shows through.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            reinterpret_cast<std::uint32_t*>(data + y * stride)[x] =
                (x == 0 || y == 0) ? 0xFF000000u | kColor : 0;
    cairo_surface_mark_dirty(tile);
    cairo_pattern_t* p = cairo_pattern_create_for_surface(tile);
    cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
    // Nearest keeps the tile's pixels as they are, without blending neighbours.
    cairo_pattern_set_filter(p, CAIRO_FILTER_NEAREST);
    // The pattern holds its own reference, so the tile lives on until the pattern is destroyed.
    cairo_surface_destroy(tile);
    return p;
}

// Runs one contender of one row. Only the loop is timed; creating the context and the hatch is
// not.
void run(benchmark::State& state, Draw draw) {
    Window& w = window();
    Ctx c{w, cairo_create(w.surface), make_cross()};
    cairo_set_antialias(c.cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_line_width(c.cr, 1);
    cairo_set_source_rgb(c.cr, ((kColor >> 16) & 0xFF) / 255.0, ((kColor >> 8) & 0xFF) / 255.0,
                         (kColor & 0xFF) / 255.0);
    // Starting at 0 gives both contenders of a row the same sequence of positions.
    int i = 0;
    for (auto _ : state) {
        draw(c, i);
        // Wraps from 1023 to 0, so i is always a valid index into the input vectors.
        i = (i + 1) % kInputs;
        // Makes the compiler treat the pixels as read, so it cannot drop stores that a later
        // iteration overwrites.
        benchmark::ClobberMemory();
    }
    // Completes any drawing cairo still holds back before other code writes to the same pixels
    // directly.
    cairo_surface_flush(w.surface);
    cairo_pattern_destroy(c.cross);
    cairo_destroy(c.cr);
}

// Registers both contenders of each row while statics are initialised, before main. It has to stay
// below kRows, since statics in one file are initialised in order.
const bool kRegistered = [] {
    for (const Row& r : kRows) {
        benchmark::RegisterBenchmark((std::string(r.name) + "/ours").c_str(), run, r.ours);
        benchmark::RegisterBenchmark((std::string(r.name) + "/" + r.peer_name).c_str(), run,
                                     r.peer);
    }
    return true;
}();

} // namespace

// Supplies main, which runs what kRegistered has registered, or the part whose names match
// --benchmark_filter.
BENCHMARK_MAIN();
