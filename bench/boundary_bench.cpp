// What a call through the C boundary costs a pupil's program. The same rows built twice: against
// the shared library, as a pupil links it (boundary_bench_shared: every library call through
// the PLT into libkritzelbau.so), and against the static twin (boundary_bench_static: direct
// calls). Run on the headless door, so that no display enters the figures:
//     KRITZELBAU_PLATFORM=headless build/bench/boundary_bench_shared
//
// | row            | what                                              |
// |----------------|---------------------------------------------------|
// | Farbwert       | kritzelbau_farbwert: a call and nothing else      |
// | Stift_PosX     | one pump and a field read                         |
// | Stift_Drehe    | one pump, the heading's arithmetic                |
// | Gehe_short     | Gehe(10), Gehe(-10) lowered: two calls each, lines |
// | Maus_PosX      | one pump, the record's copy                       |
//
// Nothing is asserted: the figures go into bench/README.md.
#include <kritzelbau.h>

#include <benchmark/benchmark.h>

namespace {

struct Welt {
    Bildschirm* fenster;
    Buntstift* stift;
    Maus* maus;
};

Welt& welt() {
    static Welt w = [] {
        Welt n{new Bildschirm, nullptr, nullptr};
        n.stift = new Buntstift;
        n.maus = new Maus;
        n.stift->GeheZu(500, 300);
        n.stift->Senken();
        return n;
    }();
    return w;
}

void Farbwert_(benchmark::State& state) {
    std::int32_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(Farbwert(n));
    }
}
BENCHMARK(Farbwert_)->Name("Farbwert");

void Stift_PosX(benchmark::State& state) {
    Stift* s = welt().stift;
    for (auto _ : state) benchmark::DoNotOptimize(s->PosX());
}
BENCHMARK(Stift_PosX);

void Stift_Drehe(benchmark::State& state) {
    Stift* s = welt().stift;
    for (auto _ : state) s->Drehe(7);
}
BENCHMARK(Stift_Drehe);

void Gehe_short(benchmark::State& state) {
    Stift* s = welt().stift;
    s->RichteAus(0);
    for (auto _ : state) {
        s->Gehe(10);
        s->Gehe(-10);
    }
    state.SetItemsProcessed(2 * state.iterations());
}
BENCHMARK(Gehe_short);

void Maus_PosX(benchmark::State& state) {
    Maus* m = welt().maus;
    for (auto _ : state) benchmark::DoNotOptimize(m->PosX());
}
BENCHMARK(Maus_PosX);

} // namespace

BENCHMARK_MAIN();
