// The pump and the turtle on the platform's own door, without Google Benchmark, so that the
// Windows build (cross-built, run under Wine) measures the same as the Linux build:
//   ClockRead        one steady_clock::now(), the yardstick
//   ProcessMessages  an empty Application->ProcessMessages() on the real window
//   DoorPoll         asking the system itself (PeekMessage, SDL_PumpEvents), which the pump
//                    does at most every 250 us
//   TurtleSegment    Gehe(5), Drehe(7) with the pen lowered, in segments per second
// Each is run `kRuns` times; the median is printed, one line per case. Run by
// bench/run_wine_compare.sh, which puts the Linux and the Windows figures side by side.
#include "bildschirm.h"
#include "buntstift.h"
#include "forms.h"
#include "platform.h"
#include "zustand.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 7;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Nanoseconds per call of `body`, the median of kRuns runs of `n` calls.
template <class Body> double ns_per_call(long n, Body body) {
    std::vector<double> runs;
    for (int r = 0; r < kRuns; ++r) {
        const Clock::time_point t0 = Clock::now();
        for (long i = 0; i < n; ++i) body();
        runs.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count() /
                       static_cast<double>(n));
    }
    return median(runs);
}

volatile long long g_sink;

} // namespace

int main() {
    Bildschirm* b = new Bildschirm;
    const Clock::time_point settle = Clock::now() + std::chrono::milliseconds(300);
    while (Clock::now() < settle) kb::Application->ProcessMessages(); // mapped and presented

    const double clock_ns =
        ns_per_call(2000000, [] { g_sink = Clock::now().time_since_epoch().count(); });
    const double pump_ns = ns_per_call(2000000, [] { kb::Application->ProcessMessages(); });
    const double poll_ns = ns_per_call(20000, [] { kb::platform::door().poll(); });

    Buntstift* pen = new Buntstift;
    pen->GeheZu(b->Innenbreite() / 2, b->Innenhoehe() / 2);
    pen->RichteAus(0);
    pen->Senken();
    const double segment_ns = ns_per_call(200000, [pen] {
        pen->Gehe(5);
        pen->Drehe(7);
    });
    kb::Zeichenfenster->Update();

    std::printf("ClockRead        %8.1f ns\n", clock_ns);
    std::printf("ProcessMessages  %8.1f ns  (%.2fx ClockRead)\n", pump_ns, pump_ns / clock_ns);
    std::printf("DoorPoll         %8.1f ns\n", poll_ns);
    std::printf("TurtleSegment    %8.0f segments/s\n", 1e9 / segment_ns);
    std::fflush(stdout);
    kb::Halt(0); // no "Beenden" to wait for
}
