// The pens' run-time helpers against the plain library calls they replace, on a table of
// values that covers both signs, halves and large magnitudes.
#include "runtime.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

const std::vector<long double>& values() {
    static const std::vector<long double> v = [] {
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> any(-5000.0, 5000.0);
        std::vector<long double> out(1024);
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = i % 8 == 0 ? std::floor(any(rng)) + 0.5L : any(rng);
        return out;
    }();
    return v;
}

template <typename F> void each(benchmark::State& s, F f) {
    const auto& v = values();
    std::size_t i = 0;
    for (auto _ : s) {
        benchmark::DoNotOptimize(f(v[i]));
        i = (i + 1) % v.size();
    }
}

// | row                | what                                                     |
// |--------------------|----------------------------------------------------------|
// | Round/ours         | kb::Round: fistp in the default rounding mode            |
// | Round/floor_cast   | floor(v + 0.5) and a cast: halves up, no saturation      |
// | Trunc/ours         | kb::Trunc                                                |
// | Trunc/cast         | the plain cast of a long double                          |
// | SinCos/ours        | kb::SinCos: the x87 fsincos below 65536                  |
// | SinCos/libm        | sinl and cosl                                            |
void Round_ours(benchmark::State& s) {
    each(s, [](long double v) { return kb::Round(v); });
}
void Round_floor_cast(benchmark::State& s) {
    each(s, [](long double v) { return static_cast<std::int32_t>(std::floor(v + 0.5L)); });
}
void Trunc_ours(benchmark::State& s) {
    each(s, [](long double v) { return kb::Trunc(v); });
}
void Trunc_cast(benchmark::State& s) {
    each(s, [](long double v) { return static_cast<std::int32_t>(v); });
}
void SinCos_ours(benchmark::State& s) {
    each(s, [](long double v) {
        long double sn, cs;
        kb::SinCos(v / 100, sn, cs);
        return sn + cs;
    });
}
void SinCos_libm(benchmark::State& s) {
    each(s, [](long double v) { return std::sin(v / 100) + std::cos(v / 100); });
}

BENCHMARK(Round_ours)->Name("Round/ours");
BENCHMARK(Round_floor_cast)->Name("Round/floor_cast");
BENCHMARK(Trunc_ours)->Name("Trunc/ours");
BENCHMARK(Trunc_cast)->Name("Trunc/cast");
BENCHMARK(SinCos_ours)->Name("SinCos/ours");
BENCHMARK(SinCos_libm)->Name("SinCos/libm");

} // namespace

BENCHMARK_MAIN();
