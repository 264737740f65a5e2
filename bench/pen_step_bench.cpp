// The pen's arithmetic step alone, without a window: what Gehe and Drehe compute, on whichever
// target this is built for (bench/run_pen_step_compare.sh builds it natively, for WebAssembly
// and for AArch64). Prints nanoseconds per step, the median of five rounds, and the walk's end
// point, which must be the same bits on every target.
//
// clang-format off
// | case             | measures                                                  |
// |------------------|-----------------------------------------------------------|
// | step/new_heading | Drehe(3.6)'s sum, the angle, sine and cosine, Gehe's sums  |
// | step/same_heading| Gehe's sums with the sine and cosine kept                  |
// | step/double      | x += d cos a, y -= d sin a in double with libm's cos, sin  |
// |                  | (what a JavaScript turtle computes): the yardstick         |
// clang-format on
#include "penmath.h"
#include "runtime.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace kb::platform {
char decimal_separator() { return '.'; }
} // namespace kb::platform

namespace {

using kb::Extended;
volatile double sink;

double median_ns(int steps, const std::function<void(int)>& run) {
    std::vector<double> t;
    for (int round = 0; round < 5; ++round) {
        const auto t0 = std::chrono::steady_clock::now();
        run(steps);
        const auto t1 = std::chrono::steady_clock::now();
        t.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / steps);
    }
    std::sort(t.begin(), t.end());
    return t[2];
}

struct Pen {
    double X = 500, Y = 400, Kurs = 0;
    kb::Kursschritte w;
    double k = -1;
    void Gehe(double d) {
        if (Kurs != k) {
            kb::HeadingSinCos(Kurs, w.Sinus, w.Kosinus);
            w.Vergessen();
            k = Kurs;
        }
        double x, y;
        w.Gehe(X, Y, d, x, y);
        X = x;
        Y = y;
    }
    void Drehe(double w) { Kurs = kb::HeadingBelow360(static_cast<double>(Extended(Kurs) + w)); }
};

} // namespace

int main() {
    const int steps = 200000;
    Pen walk;
    const double new_heading = median_ns(steps, [&](int n) {
        for (int i = 0; i < n; ++i) {
            walk.Gehe(2);
            walk.Drehe(3.6);
        }
    });
    // The end point of one fresh walk of 100,000 steps, for comparing targets.
    Pen check;
    for (int i = 0; i < 100000; ++i) {
        check.Gehe(2);
        check.Drehe(3.6);
    }
    Pen same;
    same.Kurs = 30.5;
    const double same_heading = median_ns(steps, [&](int n) {
        for (int i = 0; i < n; ++i) same.Gehe(i & 1 ? 2 : -2);
    });
    double x = 500, y = 400, heading = 0;
    const double in_double = median_ns(steps, [&](int n) {
        for (int i = 0; i < n; ++i) {
            const double a = heading * 3.141592653589793 / 180;
            x += 2 * std::cos(a);
            y -= 2 * std::sin(a);
            heading = std::fmod(heading + 3.6, 360.0);
        }
    });
    sink = walk.X + same.X + x + y;
    std::printf("step/new_heading %.1f\n", new_heading);
    std::printf("step/same_heading %.1f\n", same_heading);
    std::printf("step/double %.1f\n", in_double);
    std::printf("end %a %a %a %s\n", check.X, check.Y, check.Kurs,
                kb::FloatToStr(static_cast<long double>(check.X), ',').c_str());
    return 0;
}
