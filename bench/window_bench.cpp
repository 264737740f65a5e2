// The library on a real X11 window, on a private Xvfb this program starts.
//
// clang-format off
// | case                    | measures                                      | peer, same run     |
// |-------------------------|-----------------------------------------------|--------------------|
// | ClockRead               | one steady_clock::now()                       | (the yardstick)    |
// | ProcessMessages         | an empty Application->ProcessMessages()       | ClockRead          |
// | MausPosX                | Maus::PosX(), a program's mouse query         | ClockRead          |
// | SdlPeepEvents           | a look into SDL's queue, no system call       | (reference)        |
// | SdlPumpEvents           | asking the X server for events                | (reference)        |
// | Motion/ToRecorder       | XTest motion until kb::Mauszustand shows it   | Motion/ToSdlQueue  |
// | Motion/ToSdlQueue       | the same into SDL's queue, pumping eagerly    | (the floor)        |
// | ClickToDot/kritzeldemo  | XTest press until the dot is on the screen    | bare_sdl_dot       |
// | ClickToDot/bare_sdl_dot | the same for a bare SDL2 program              |                    |
// | TurtleSegment           | Gehe(5), Drehe(7), pen lowered                | PythonTurtle       |
// | PythonTurtle            | forward(5), left(7), tracer off (turtle.py)   |                    |
// clang-format on
//
// Latencies are in counters (median_us, p99_us, ...); the Time column of a latency case is the
// mean. Nothing is asserted: the figures go into bench/README.md.
#include "xvfb.h"

#include "kritzelbau.h"
#include "tmousestat.h"
#include "zustand.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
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

// One segment per iteration, a circle of radius 41 around the window's centre; the final Update
// shows the last frame's segments, so the drawing is on the screen when the clock stops.
void TurtleSegment(benchmark::State& state) {
    Bildschirm& b = window();
    static Buntstift* pen = new Buntstift;
    pen->Heben();
    pen->GeheZu(b.Innenbreite() / 2, b.Innenhoehe() / 2);
    pen->RichteAus(0);
    pen->Senken();
    for (auto _ : state) {
        pen->Gehe(5);
        pen->Drehe(7);
    }
    kb::Zeichenfenster->Update();
    state.counters["segments_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(TurtleSegment)->UseRealTime();

// bench/turtle.py on the same X server, once per repetition.
void PythonTurtle(benchmark::State& state) {
    constexpr int kSegments = 100000;
    const char* python = std::getenv("KB_PYTHON");
    const std::string script = std::string(KB_BENCH_DIR) + "/turtle.py";
    for (auto _ : state) {
        const Child child({python ? python : "python3", script, std::to_string(kSegments)});
        if (child.pid < 0) return state.SkipWithError("cannot start python3");
        double rate = 0, loop_rate = 0;
        std::string line;
        while (kb::bench::read_line(child.out, line, 120000)) {
            if (line.rfind("segments_per_s ", 0) == 0) rate = std::atof(line.c_str() + 15);
            if (line.rfind("loop_segments_per_s ", 0) == 0)
                loop_rate = std::atof(line.c_str() + 20);
        }
        if (rate <= 0) return state.SkipWithError("turtle.py printed no rate");
        state.SetIterationTime(kSegments / rate);
        state.counters["segments_per_s"] = rate;
        state.counters["loop_segments_per_s"] = loop_rate;
    }
}
BENCHMARK(PythonTurtle)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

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
