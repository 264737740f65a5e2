// The pump's clock: the time-stamp counter where it is invariant, steady_clock elsewhere.
#include "internal.h"

#include <algorithm>
#include <ctime>
#include <iterator>
// GCC's and clang's intrinsics; other compilers (MSVC) keep steady_clock.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define KB_TSC 1
#include <cpuid.h>
#include <x86intrin.h>
#endif

namespace kb {
namespace {

[[maybe_unused]] std::uint64_t steady_ns() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
            .count());
}

// The counter's rate against steady_clock, over 100 us. A reading is kept only when both ends
// were taken without an interruption between the two clocks, and when the rate is plausible;
// otherwise the pump keeps steady_clock.
void calibrate() {
#if KB_TSC
    unsigned a, b, c, d;
    // Invariant: the same rate in every power state and on every core.
    if (!__get_cpuid(0x80000007, &a, &b, &c, &d) || !(d >> 8 & 1)) return;
    auto pair = [](std::uint64_t& ns, std::uint64_t& tsc) {
        for (int i = 0; i < 5; ++i) {
            const std::uint64_t t0 = __rdtsc();
            ns = steady_ns();
            const std::uint64_t t1 = __rdtsc();
            tsc = t0 + (t1 - t0) / 2;
            if (t1 - t0 < 20000) return true; // a few microseconds at any real clock rate
        }
        return false;
    };
    double rates[3];
    for (double& rate : rates) {
        std::uint64_t n0, c0, n1, c1;
        if (!pair(n0, c0)) return;
        do {
            if (!pair(n1, c1)) return;
        } while (n1 - n0 < 100000);
        rate = static_cast<double>(c1 - c0) / static_cast<double>(n1 - n0);
    }
    std::sort(std::begin(rates), std::end(rates));
    if (rates[1] < 0.2 || rates[1] > 10) return;
    g_clock.ticks_per_ns = rates[1];
    g_clock.tsc = true;
#endif
}

} // namespace

std::uint64_t ticks() {
#if KB_TSC
    if (g_clock.tsc) return __rdtsc();
#endif
#if defined(__EMSCRIPTEN__)
    // Straight to the C library: steady_clock's reading goes through an exception wrapper in
    // JavaScript on its way to the same call into JavaScript.
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u +
           static_cast<std::uint64_t>(t.tv_nsec);
#else
    return steady_ns();
#endif
}

void start_clock() {
    calibrate();
    auto in_ticks = [](Clock::duration d) {
        return static_cast<std::uint64_t>(g_clock.ticks_per_ns *
                                          static_cast<double>(std::chrono::nanoseconds(d).count()));
    };
    g_pump.poll_ticks = in_ticks(kPollInterval);
    g_pump.frame_ticks = in_ticks(kFrame);
}

} // namespace kb
