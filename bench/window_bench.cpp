// The library on a real X11 window, on a private Xvfb this program starts.
//
// clang-format off
// | case                     | measures                                      | peer, same run     |
// |--------------------------|-----------------------------------------------|--------------------|
// | ClockRead                | one steady_clock::now()                       | (the yardstick)    |
// | ProcessMessages          | an empty Application->ProcessMessages()       | ClockRead          |
// | MausPosX                 | Maus::PosX(), a program's mouse query         | ClockRead          |
// | SdlPeepEvents            | a look into SDL's queue, no system call       | (reference)        |
// | SdlPumpEvents            | asking the X server for events                | (reference)        |
// | Motion/ToRecorder        | XTest motion until kb::Mauszustand shows it   | Motion/ToSdlQueue  |
// | Motion/ToSdlQueue        | the same into SDL's queue, pumping eagerly    | (the floor)        |
// | ClickToDot/kritzeldemo   | XTest press until the dot is on the screen    | bare_sdl_dot       |
// | ClickToDot/bare_sdl_dot  | the same for a bare SDL2 program              |                    |
// | TurtleSegment            | Gehe(5), Drehe(7), pen lowered                | PythonTurtle       |
// | PythonTurtle             | forward(5), left(7), tracer off (turtle.py)   |                    |
// | TurtleTurn/<w>           | Gehe(5), Drehe(w) for w 3.6, 7, 144: a new    | PythonTurtleTurn/  |
// |                          | heading each step at 3.6, whole degrees else  | <w>                |
// | PythonTurtleTurn/<w>     | forward(5), left(w), tracer off               |                    |
// | CairoTurtle/circle       | the same lines, cairo on the window's pixels  |                    |
// | TurtleStar               | Gehe(400), Drehe(171): a star 400 px across   | PythonTurtleStar,  |
// |                          |                                               | CairoTurtle/star,  |
// |                          |                                               | PlainLine/star     |
// | PythonTurtleStar         | forward(400), left(171), tracer off           |                    |
// | CairoTurtle/star         | the star's lines, cairo, antialiasing off     |                    |
// | PlainLine/star           | the star's lines, a plain Bresenham loop into |                    |
// |                          | the window's pixels: what a pixel costs       |                    |
// | Startup/kritzelbau       | exec to window mapped, to first text on the   | Startup/bare_sdl,  |
// |                          | screen (bench/minimal.cpp)                    | Startup/python_... |
// | Startup/bare_sdl         | exec to window mapped, to first frame shown   |                    |
// | Startup/python_turtle    | exec to turtle.Screen() mapped, to its text   |                    |
// | Memory/minimal           | peak resident memory of bench/minimal.cpp     | Memory/bare_sdl    |
// | Memory/kritzeldemo       | the same of the drawing program               | Memory/bare_sdl    |
// | Memory/bare_sdl          | the same of bare_sdl_dot                      |                    |
// | Fill/<size>/pen          | Fuellart(1), Rechteck over the whole window   | Fill/<size>/memset |
// | Fill/<size>/canvas       | the Rectangle call it makes                   | Fill/<size>/memset |
// | Fill/<size>/memset       | memset over the same pixels                   |                    |
// | Fill/<size>/memset_shown | the same, then a pump that shows the window   | Fill/<size>/memset |
// |                          | once a frame: what the pen's fill pays beside |                    |
// |                          | its drawing                                   |                    |
// | Present/<size>           | a whole window presented: to the X server and | Fill/<size>/memset |
// |                          | until it has the pixels (Update)              |                    |
// clang-format on
//
// Latencies are in counters (median_us, p99_us, ...); the Time column of a latency case is the
// mean. Nothing is asserted: the figures go into bench/README.md.
#include "xvfb.h"

#include "kritzelbau.h"
#include "tmousestat.h"
#include "zustand.h"

#include "framebuffer.h"
#include "internal.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace kb;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Nearest rank; `v` is sorted.
double percentile(const std::vector<double>& v, double p) {
    if (v.empty()) return 0;
    const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(v.size())));
    return v[std::clamp<std::size_t>(rank, 1, v.size()) - 1];
}

double median(const std::vector<double>& v) {
    if (v.empty()) return 0;
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void latency_counters(benchmark::State& state, std::vector<double> us) {
    std::sort(us.begin(), us.end());
    state.counters["median_us"] = median(us);
    state.counters["p90_us"] = percentile(us, 0.90);
    state.counters["p99_us"] = percentile(us, 0.99);
    state.counters["max_us"] = us.empty() ? 0 : us.back();
}

void pump_for(Clock::duration d) {
    const Clock::time_point end = Clock::now() + d;
    while (Clock::now() < end) Application->ProcessMessages();
}

// The library's window in this process, opened on first use and never closed (its destructor
// shows the closing dialog).
Bildschirm& window() {
    static Bildschirm* b = [] {
        auto* s = new Bildschirm;
        pump_for(200ms); // mapped, exposed, presented
        return s;
    }();
    return *b;
}

void paint_window(TColor c) {
    window();
    TCanvas* cv = kb::Zeichenfenster->Canvas();
    cv->Brush()->SetColor(c);
    cv->Brush()->SetStyle(bsSolid);
    cv->FillRect(0, 0, kb::Zeichenfenster->ClientWidth(), kb::Zeichenfenster->ClientHeight());
    kb::Zeichenfenster->Update();
    pump_for(50ms);
}

// A program on the private server, its stdout a pipe; ended (SIGTERM, then SIGKILL) with the scope.
struct Child {
    pid_t pid = -1;
    int out = -1;
    explicit Child(const std::vector<std::string>& argv) { pid = kb::bench::spawn(argv, &out); }
    ~Child() {
        kb::bench::end_child(pid);
        if (out >= 0) close(out);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
};

// ---- the pump ---------------------------------------------------------------------------------

void ClockRead(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Clock::now());
}
BENCHMARK(ClockRead)->UseRealTime();

void ProcessMessages(benchmark::State& state) {
    window();
    for (auto _ : state) Application->ProcessMessages();
}
BENCHMARK(ProcessMessages)->UseRealTime();

void MausPosX(benchmark::State& state) {
    window();
    Maus m;
    for (auto _ : state) benchmark::DoNotOptimize(m.PosX());
}
BENCHMARK(MausPosX)->UseRealTime();

void SdlPeepEvents(benchmark::State& state) {
    window();
    SDL_Event e;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            SDL_PeepEvents(&e, 1, SDL_PEEKEVENT, SDL_MOUSEMOTION, SDL_MOUSEMOTION));
}
BENCHMARK(SdlPeepEvents)->UseRealTime();

void SdlPumpEvents(benchmark::State& state) {
    window();
    for (auto _ : state) SDL_PumpEvents();
    Application->ProcessMessages(); // whatever the pump queued goes to the window
}
BENCHMARK(SdlPumpEvents)->UseRealTime();

// An XTest motion, from its XFlush until it is seen: by kb::Mauszustand while the program keeps
// calling ProcessMessages (as a drawing loop does), or, for the floor the X server and SDL set,
// in SDL's queue while SDL_PumpEvents runs without pause. Between events the loop runs on for a
// random 1-3 ms, so each event meets the pump's poll timer at a random phase.
void Motion(benchmark::State& state, bool eager) {
    window();
    if (!kb::bench::x_ready()) return state.SkipWithError("no XTest");
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> gap_us(1000, 3000), coord(100, 900);
    const TMouseStat& rec = *kb::Mauszustand;
    std::vector<double> us;
    for (auto _ : state) {
        pump_for(std::chrono::microseconds(gap_us(rng)));
        const int was_x = rec.X, was_y = rec.Y;
        int tx, ty;
        do {
            tx = coord(rng);
            ty = coord(rng);
        } while (tx == was_x || ty == was_y);
        kb::bench::x_motion(tx, ty);
        const Clock::time_point t0 = Clock::now();
        auto arrived = [&] {
            if (!eager) return rec.X != was_x && rec.Y != was_y;
            SDL_Event e;
            return SDL_PeepEvents(&e, 1, SDL_PEEKEVENT, SDL_MOUSEMOTION, SDL_MOUSEMOTION) > 0 &&
                   e.motion.x != was_x && e.motion.y != was_y;
        };
        while (!arrived()) {
            if (eager)
                SDL_PumpEvents();
            else
                Application->ProcessMessages();
            if (Clock::now() - t0 > 1s) return state.SkipWithError("motion never arrived");
        }
        const Clock::duration d = Clock::now() - t0;
        while (rec.X == was_x || rec.Y == was_y) Application->ProcessMessages();
        state.SetIterationTime(std::chrono::duration<double>(d).count());
        us.push_back(micros(d));
    }
    latency_counters(state, std::move(us));
}
BENCHMARK_CAPTURE(Motion, ToRecorder, false)
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Motion, ToSdlQueue, true)
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);

// ---- click to visible dot ---------------------------------------------------------------------

// 50 points 100 px apart: never two clicks within SDL's double-click distance.
std::vector<std::pair<int, int>> click_points() {
    std::vector<std::pair<int, int>> p;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 10; ++i) p.emplace_back(150 + 100 * i, 150 + 100 * j);
    return p;
}

bool all_white(const std::vector<std::pair<int, int>>& pts) {
    for (auto [px, py] : pts)
        if (kb::bench::x_drawn_at(px, py)) return false;
    return true;
}

// The program is started afresh on a grey screen and is ready once every point shows white.
// Each click: the pointer is moved there and left to settle, then the press is sent; the time
// runs from its XFlush until the dot shows in the server's framebuffer, polled in a 4x4 square.
// The release follows once the dot is seen; 50 ms pass before the next click, so every press
// meets a program that has presented nothing for more than a frame.
void ClickToDot(benchmark::State& state, const char* program) {
    if (!kb::bench::x_ready()) return state.SkipWithError("no XTest");
    paint_window(clGray);
    const auto pts = click_points();
    {
        const Child child({program});
        if (child.pid < 0) return state.SkipWithError("cannot start the program");
        const Clock::time_point deadline = Clock::now() + 10s;
        while (!all_white(pts) && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
        std::this_thread::sleep_for(300ms);
        if (!all_white(pts)) return state.SkipWithError("the program's window never showed");

        std::vector<double> us;
        double polls = 0;
        std::size_t i = 0;
        for (auto _ : state) {
            const auto [px, py] = pts[i++ % pts.size()];
            kb::bench::x_move(px, py);
            std::this_thread::sleep_for(20ms);
            kb::bench::x_button(true);
            const Clock::time_point t0 = Clock::now();
            bool seen = false;
            while (!(seen = kb::bench::x_drawn_at(px, py)) && Clock::now() - t0 < 2s) ++polls;
            const Clock::duration d = Clock::now() - t0;
            kb::bench::x_button(false);
            if (!seen) return state.SkipWithError("no dot within 2 s");
            state.SetIterationTime(std::chrono::duration<double>(d).count());
            us.push_back(micros(d));
            std::this_thread::sleep_for(50ms);
        }
        latency_counters(state, std::move(us));
        state.counters["polls"] = polls / static_cast<double>(state.iterations());
    }
    paint_window(clWhite);
}
BENCHMARK_CAPTURE(ClickToDot, kritzeldemo, KB_DEMO)
    ->UseManualTime()
    ->Iterations(50)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ClickToDot, bare_sdl_dot, KB_BARE_DOT)
    ->UseManualTime()
    ->Iterations(50)
    ->Unit(benchmark::kMicrosecond);

// ---- the turtle -------------------------------------------------------------------------------

constexpr long double kPi = 3.14159265358979323851L;

struct TurtleFigure {
    double d, turn;
    int x, y; // start, heading 0
};
// A circle of radius 41 around the window's centre; a star 400 px across, centred on it.
TurtleFigure circle_figure(Bildschirm& b) {
    return {5, 7, b.Innenbreite() / 2, b.Innenhoehe() / 2};
}
TurtleFigure star_figure(Bildschirm& b) {
    return {400, 171, b.Innenbreite() / 2 - 200, b.Innenhoehe() / 2};
}

// The end points the pen's walk rounds to, one turn of the figure (the star closes after 120).
std::vector<std::pair<int, int>> turtle_points(const TurtleFigure& f, int n) {
    std::vector<std::pair<int, int>> p;
    long double x = f.x, y = f.y, heading = 0;
    p.emplace_back(f.x, f.y);
    for (int i = 0; i < n; ++i) {
        const long double a = (90 - heading) * kPi / 180;
        x += f.d * std::sin(a);
        y -= f.d * std::cos(a);
        heading = std::fmod(heading + f.turn, 360.0L);
        p.emplace_back(static_cast<int>(std::lrint(x)), static_cast<int>(std::lrint(y)));
    }
    return p;
}

// Pixels a line covers with both end points, and so per segment of the figure.
double pixels_per_segment(const std::vector<std::pair<int, int>>& p) {
    double sum = 0;
    for (std::size_t i = 1; i < p.size(); ++i)
        sum += std::max(std::abs(p[i].first - p[i - 1].first),
                        std::abs(p[i].second - p[i - 1].second)) +
               1;
    return sum / static_cast<double>(p.size() - 1);
}

void turtle_counters(benchmark::State& state, double pixels) {
    state.counters["segments_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["per_pixel"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * pixels,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

Buntstift& turtle_pen() {
    window();
    static Buntstift* pen = new Buntstift;
    return *pen;
}

// One segment per iteration; the final Update shows the last frame's segments, so the drawing
// is on the screen when the clock stops.
void turtle(benchmark::State& state, TurtleFigure f) {
    Buntstift& pen = turtle_pen();
    pen.Heben();
    pen.GeheZu(f.x, f.y);
    pen.RichteAus(0);
    pen.Senken();
    for (auto _ : state) {
        pen.Gehe(f.d);
        pen.Drehe(f.turn);
    }
    kb::Zeichenfenster->Update();
    pen.Heben();
    turtle_counters(state, pixels_per_segment(turtle_points(f, 120)));
}

void TurtleSegment(benchmark::State& state) { turtle(state, circle_figure(window())); }
BENCHMARK(TurtleSegment)->UseRealTime();

void TurtleStar(benchmark::State& state) { turtle(state, star_figure(window())); }
BENCHMARK(TurtleStar)->UseRealTime();

// The heading's cost: at 3.6 every step's heading is one the pen has not walked before (the
// sums of 3.6 never repeat), at 7 and 144 the whole degrees come back.
void TurtleTurn(benchmark::State& state, double turn) {
    TurtleFigure f = circle_figure(window());
    f.turn = turn;
    turtle(state, f);
}
BENCHMARK_CAPTURE(TurtleTurn, 3.6, 3.6)->UseRealTime();
BENCHMARK_CAPTURE(TurtleTurn, 7, 7.0)->UseRealTime();
BENCHMARK_CAPTURE(TurtleTurn, 144, 144.0)->UseRealTime();

// Cairo on the window's own pixels, antialiasing off: the turtle's sums in double, each line
// stroked when it is made (the pen shows each at once, too).
void CairoTurtle(benchmark::State& state, bool star) {
    Bildschirm& b = window();
    const TurtleFigure f = star ? star_figure(b) : circle_figure(b);
    kb::Framebuffer& fb = kb::Zeichenfenster->Framebuffer();
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(fb.pixels()), CAIRO_FORMAT_RGB24, fb.width(), fb.height(),
        fb.image().stride * 4);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_line_width(cr, 1);
    cairo_set_source_rgb(cr, 0, 0, 0);
    double x = f.x, y = f.y, heading = 0;
    for (auto _ : state) {
        const double a = heading * static_cast<double>(kPi) / 180;
        const double nx = x + f.d * std::cos(a), ny = y - f.d * std::sin(a);
        cairo_move_to(cr, std::rint(x) + 0.5, std::rint(y) + 0.5);
        cairo_line_to(cr, std::rint(nx) + 0.5, std::rint(ny) + 0.5);
        cairo_stroke(cr);
        x = nx;
        y = ny;
        heading = std::fmod(heading + f.turn, 360.0);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    turtle_counters(state, pixels_per_segment(turtle_points(f, 120)));
}
BENCHMARK_CAPTURE(CairoTurtle, circle, false)->UseRealTime();
BENCHMARK_CAPTURE(CairoTurtle, star, true)->UseRealTime();

// The star's lines as plain Bresenham loops straight into the window's pixels, both end points:
// the floor that the memory sets.
void PlainLine(benchmark::State& state) {
    const std::vector<std::pair<int, int>> p = turtle_points(star_figure(window()), 120);
    kb::Framebuffer& fb = kb::Zeichenfenster->Framebuffer();
    std::uint32_t* px = fb.pixels();
    const std::ptrdiff_t stride = fb.image().stride;
    std::size_t i = 0;
    for (auto _ : state) {
        int x0 = p[i].first, y0 = p[i].second;
        const int x1 = p[i + 1].first, y1 = p[i + 1].second;
        i = (i + 1) % (p.size() - 1);
        const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
        const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
        int err = dx + dy;
        for (;;) {
            px[y0 * stride + x0] = 0;
            if (x0 == x1 && y0 == y1) break;
            const int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x0 += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y0 += sy;
            }
        }
        benchmark::ClobberMemory();
    }
    turtle_counters(state, pixels_per_segment(p));
}
BENCHMARK(PlainLine)->Name("PlainLine/star")->UseRealTime();

// bench/turtle.py on the same X server, once per repetition.
void python_turtle(benchmark::State& state, int segments, const char* forward, const char* turn) {
    const char* python = std::getenv("KB_PYTHON");
    const std::string script = std::string(KB_BENCH_DIR) + "/turtle.py";
    for (auto _ : state) {
        const Child child(
            {python ? python : "python3", script, std::to_string(segments), forward, turn});
        if (child.pid < 0) return state.SkipWithError("cannot start python3");
        double rate = 0, loop_rate = 0;
        std::string line;
        while (kb::bench::read_line(child.out, line, 120000)) {
            if (line.rfind("segments_per_s ", 0) == 0) rate = std::atof(line.c_str() + 15);
            if (line.rfind("loop_segments_per_s ", 0) == 0)
                loop_rate = std::atof(line.c_str() + 20);
        }
        if (rate <= 0) return state.SkipWithError("turtle.py printed no rate");
        state.SetIterationTime(segments / rate);
        state.counters["segments_per_s"] = rate;
        state.counters["loop_segments_per_s"] = loop_rate;
    }
}
void PythonTurtle(benchmark::State& state) { python_turtle(state, 100000, "5", "7"); }
BENCHMARK(PythonTurtle)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
void PythonTurtleTurn(benchmark::State& state, const char* turn) {
    python_turtle(state, 100000, "5", turn);
}
BENCHMARK_CAPTURE(PythonTurtleTurn, 3.6, "3.6")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PythonTurtleTurn, 7, "7")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PythonTurtleTurn, 144, "144")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
// Fewer segments: each is 80 times as long, and Tk draws every one.
void PythonTurtleStar(benchmark::State& state) { python_turtle(state, 20000, "400", "171"); }
BENCHMARK(PythonTurtleStar)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- start-up and memory ----------------------------------------------------------------------

double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The peak resident memory of a running process, in MB (VmHWM).
double peak_mb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    double kb = 0;
    while (status >> key) {
        if (key == "VmHWM:") {
            status >> kb;
            break;
        }
        status.ignore(4096, '\n');
    }
    return kb / 1024;
}

enum class Program { Kritzelbau, BareSdl, PythonTurtle };

std::vector<std::string> argv_of(Program p) {
    switch (p) {
    case Program::Kritzelbau:
        return {KB_MINIMAL};
    case Program::BareSdl:
        return {KB_BARE_DOT};
    case Program::PythonTurtle: {
        const char* python = std::getenv("KB_PYTHON");
        return {python ? python : "python3", std::string(KB_BENCH_DIR) + "/turtle_start.py"};
    }
    }
    return {};
}

// On a grey screen: from just before the fork until the program's top-level window is mapped,
// and until it has drawn: its text is on the screen (ink where it writes), or, for the bare
// window, its white frame is.
void Startup(benchmark::State& state, Program program) {
    if (!kb::bench::x_ready()) return state.SkipWithError("no XTest");
    std::vector<double> map_ms, drawn_ms, text_call_us, window_to_text_us;
    for (auto _ : state) {
        paint_window(clGray);
        kb::bench::x_watch_maps();
        const Clock::time_point t0 = Clock::now();
        const Child child(argv_of(program));
        if (child.pid < 0) return state.SkipWithError("cannot start the program");
        unsigned long win = 0;
        if (!kb::bench::x_next_map(20000, win)) return state.SkipWithError("no window mapped");
        const Clock::time_point mapped = Clock::now();
        int x = 100, y = 100, w = 120, h = 16; // where bench/minimal.cpp writes
        if (program == Program::PythonTurtle) {
            // Tk may map its window before it has its size.
            int wx = 0, wy = 0, ww = 0, wh = 0;
            while (!kb::bench::x_geometry(win, wx, wy, ww, wh) || ww < 100) {
                if (Clock::now() - t0 > 20s) return state.SkipWithError("no geometry");
                std::this_thread::sleep_for(1ms);
            }
            x = wx + ww / 2;
            y = wy + wh / 2 - 20; // the text stands on the centre line
            h = 24;
        }
        auto drawn = [&] {
            return program == Program::BareSdl ? kb::bench::x_white_in(x, y, w, h)
                                               : kb::bench::x_dark_in(x, y, w, h);
        };
        while (!drawn())
            if (Clock::now() - t0 > 20s) return state.SkipWithError("nothing drawn");
        const Clock::time_point shown = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(mapped - t0).count());
        map_ms.push_back(millis(mapped - t0));
        drawn_ms.push_back(millis(shown - t0));
        if (program == Program::Kritzelbau) {
            std::string line;
            for (int i = 0; i < 2 && kb::bench::read_line(child.out, line, 5000); ++i) {
                if (line.rfind("text_call_us ", 0) == 0)
                    text_call_us.push_back(std::atof(line.c_str() + 13));
                if (line.rfind("window_to_text_us ", 0) == 0)
                    window_to_text_us.push_back(std::atof(line.c_str() + 18));
            }
        }
    }
    std::sort(map_ms.begin(), map_ms.end());
    std::sort(drawn_ms.begin(), drawn_ms.end());
    std::sort(text_call_us.begin(), text_call_us.end());
    std::sort(window_to_text_us.begin(), window_to_text_us.end());
    state.counters["map_ms"] = median(map_ms);
    state.counters["drawn_ms"] = median(drawn_ms);
    if (!text_call_us.empty()) state.counters["text_call_us"] = median(text_call_us);
    if (!window_to_text_us.empty()) state.counters["window_to_text_us"] = median(window_to_text_us);
    paint_window(clWhite);
}
BENCHMARK_CAPTURE(Startup, kritzelbau, Program::Kritzelbau)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Startup, bare_sdl, Program::BareSdl)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Startup, python_turtle, Program::PythonTurtle)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// Started, left until it has drawn and 300 ms more, then its peak resident memory.
void Memory(benchmark::State& state, const char* program) {
    std::vector<double> mb;
    for (auto _ : state) {
        kb::bench::x_watch_maps();
        const Child child({program});
        if (child.pid < 0) return state.SkipWithError("cannot start the program");
        unsigned long win = 0;
        if (!kb::bench::x_next_map(20000, win)) return state.SkipWithError("no window mapped");
        std::string line;
        if (std::string(program) == KB_MINIMAL)
            while (kb::bench::read_line(child.out, line, 5000) &&
                   line.rfind("window_to_text_us", 0) != 0) {
            }
        std::this_thread::sleep_for(300ms);
        mb.push_back(peak_mb(child.pid));
        state.SetIterationTime(mb.back() * 1e-3); // the Time column shows MB as ms
    }
    std::sort(mb.begin(), mb.end());
    state.counters["peak_MB"] = median(mb);
    pump_for(50ms);
}
BENCHMARK_CAPTURE(Memory, minimal, KB_MINIMAL)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(Memory, kritzeldemo, KB_DEMO)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(Memory, bare_sdl, KB_BARE_DOT)->UseManualTime()->Iterations(3);

// ---- filling the whole window -----------------------------------------------------------------

// A window of the given client size with a pen of its own; 1920x1080 is the main window.
struct FillWindow {
    TForm* form;
    Buntstift* pen;
};
FillWindow& fill_window(int w, int h) {
    window();
    turtle_pen(); // pens made later take the active form's canvas: this one the main window's
    static FillWindow big{kb::Zeichenfenster, nullptr};
    static FillWindow small{nullptr, nullptr};
    FillWindow& f = w == big.form->ClientWidth() ? big : small;
    if (!f.form) {
        Application->CreateForm(f.form);
        f.form->SetLeft(1920 - w);
        f.form->SetTop(1080 - h);
        f.form->SetWidth(w);
        f.form->SetHeight(h);
    }
    if (f.form != kb::Zeichenfenster) f.form->Show();
    if (!f.pen) f.pen = new Buntstift; // on the active form
    Screen->SetActiveForm(kb::Zeichenfenster);
    return f;
}

void Fill(benchmark::State& state, int w, int h, int how) {
    FillWindow& f = fill_window(w, h);
    if (f.form->ClientWidth() != w || f.form->ClientHeight() != h)
        return state.SkipWithError("the window has another size");
    kb::Framebuffer& fb = f.form->Framebuffer();
    TCanvas& c = *f.form->Canvas();
    Buntstift& pen = *f.pen;
    pen.Heben();
    pen.GeheZu(0, 0);
    pen.Fuellart(1);
    c.Pen()->SetColor(clSilver);
    c.Brush()->SetColor(clSilver);
    c.Brush()->SetStyle(bsSolid);
    // The canvas row never pumps: a program that quiet has the presenter come in between two
    // calls once a frame, so the row holds the toolkit throughout and times the canvas alone.
    std::optional<kb::InToolkit> held;
    if (how == 1) held.emplace();
    for (auto _ : state) {
        switch (how) {
        case 0:
            pen.Rechteck(w, h);
            break;
        case 1:
            c.Rectangle(0, 0, w, h);
            break;
        default:
            std::memset(fb.pixels(), 0xC0, static_cast<std::size_t>(fb.image().stride) * h * 4);
            benchmark::ClobberMemory();
            if (how == 3) {
                fb.touch(fb.bounds());
                Application->ProcessMessages();
            }
            break;
        }
    }
    held.reset();
    pen.Fuellart(0);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * w * h * 4);
    if (f.form != kb::Zeichenfenster) f.form->Hide();
    pump_for(20ms);
}
// What each frame of a program that changes the whole window costs beyond the drawing.
void Present(benchmark::State& state, int w, int h) {
    FillWindow& f = fill_window(w, h);
    if (f.form->ClientWidth() != w || f.form->ClientHeight() != h)
        return state.SkipWithError("the window has another size");
    kb::Framebuffer& fb = f.form->Framebuffer();
    fb.pixels()[0] ^= 1; // pixels of their own, not the lazy single colour
    for (auto _ : state) {
        fb.touch(fb.bounds());
        f.form->Update();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * w * h * 4);
    if (f.form != kb::Zeichenfenster) f.form->Hide();
    pump_for(20ms);
}
BENCHMARK_CAPTURE(Present, 1920x1080, 1920, 1080)->UseRealTime();
BENCHMARK_CAPTURE(Present, 640x480, 640, 480)->UseRealTime();

BENCHMARK_CAPTURE(Fill, pen, 1920, 1080, 0)->Name("Fill/1920x1080/pen")->UseRealTime();
BENCHMARK_CAPTURE(Fill, canvas, 1920, 1080, 1)->Name("Fill/1920x1080/canvas")->UseRealTime();
BENCHMARK_CAPTURE(Fill, memset, 1920, 1080, 2)->Name("Fill/1920x1080/memset")->UseRealTime();
BENCHMARK_CAPTURE(Fill, memset_shown, 1920, 1080, 3)
    ->Name("Fill/1920x1080/memset_shown")
    ->UseRealTime();
BENCHMARK_CAPTURE(Fill, pen, 640, 480, 0)->Name("Fill/640x480/pen")->UseRealTime();
BENCHMARK_CAPTURE(Fill, canvas, 640, 480, 1)->Name("Fill/640x480/canvas")->UseRealTime();
BENCHMARK_CAPTURE(Fill, memset, 640, 480, 2)->Name("Fill/640x480/memset")->UseRealTime();
BENCHMARK_CAPTURE(Fill, memset_shown, 640, 480, 3)
    ->Name("Fill/640x480/memset_shown")
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (!kb::bench::start_xvfb()) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The toolkit's shut-down needs the X server, which is stopped at exit after it.
    Halt(0);
}
