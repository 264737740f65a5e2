// How x87 fsincos, glibc's sinl and the pen's rule relate, over the angles Gehe computes:
// counts of arguments where each differs from the correctly rounded (64-bit mantissa) sine and
// cosine, by quad precision (libquadmath), of the argument reduced by the x87's 66-bit pi/2
// ("CR66") and of the argument itself ("CR"). x86-64 only. Usage: sincos_survey [samples].
#include "penmath.h"

#include "quad_reference.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>

namespace {

void fsincos(long double a, long double& s, long double& c) {
    asm("fsincos" : "=t"(c), "=u"(s) : "0"(a));
}
bool same(long double a, long double b) { return std::memcmp(&a, &b, 10) == 0; }

struct Counts {
    long n = 0, fs_cr66 = 0, fs_cr = 0, glibc_cr = 0, rule_cr66 = 0, cr66_cr = 0;
};

void one(double k, Counts& z) {
    const long double a = kb::HeadingAngle(k);
    if (!(std::fabs(a) < 0x1p63L)) return;
    long double fs, fc, gs = sinl(a), gc = cosl(a), rs, rc, s66, c66;
    fsincos(a, fs, fc);
    kb::ExtendedSinCos(a, rs, rc);
    const long double ts = static_cast<long double>(sinq(a)),
                      tc = static_cast<long double>(cosq(a));
    ++z.n;
    z.fs_cr += !same(fs, ts) || !same(fc, tc);
    z.glibc_cr += !same(gs, ts) || !same(gc, tc);
    if (std::fabs(a) < 0x1p40L) {
        kbref::quad_sincos66(a, s66, c66);
        z.fs_cr66 += !same(fs, s66) || !same(fc, c66);
        z.rule_cr66 += !same(rs, s66) || !same(rc, c66);
        z.cr66_cr += !same(s66, ts) || !same(c66, tc);
    }
}

void report(const char* name, const Counts& z) {
    std::printf("| %s | %ld | %ld | %ld | %ld | %ld | %ld |\n", name, z.n, z.fs_cr66, z.fs_cr,
                z.glibc_cr, z.cr66_cr, z.rule_cr66);
}

} // namespace

int main(int argc, char** argv) {
    const long n = argc > 1 ? std::atol(argv[1]) : 400000;
    std::mt19937_64 g(42);
    auto uni = [&](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(g);
    };
    std::printf("| headings | arguments | fsincos != CR66 | fsincos != CR | glibc sinl != CR | "
                "CR66 != CR | the rule != CR66 |\n|---|---|---|---|---|---|---|\n");
    auto run = [&](const char* name, long count, const std::function<double(long)>& k) {
        Counts z;
        for (long i = 0; i < count; ++i) one(k(i), z);
        report(name, z);
    };
    run("whole degrees 0-359", 360, [](long i) { return static_cast<double>(i); });
    run("uniform in [0, 360)", n, [&](long) { return uni(0, 360); });
    double k = 0;
    run("Drehe(3.6)'s walk", n / 4, [&](long) {
        const double h = k;
        k = kb::HeadingBelow360(static_cast<double>(k + 3.6L));
        return h;
    });
    run("negative, to -3.7e6", n / 4, [&](long) { return -uni(0, 3.7e6); });
    run("far, 4e6 to 5e20", n / 4,
        [&](long i) { return std::pow(10.0, uni(6.6, 20.7)) * (i & 1 ? -1 : 1); });
    return 0;
}
