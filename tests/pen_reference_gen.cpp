// Writes the pen's reference table (tests/data/pen_reference.txt) from the pen as built: walks,
// headings, shape corners, number texts and roundings, each input and result bit for bit.
// Run on the headless door: KRITZELBAU_PLATFORM=headless pen_reference_gen > table. The table is
// data: it was written once by the x86-64 build, and every target must reproduce it.
#include "bildschirm.h"
#include "runtime.h"
#include "stift.h"
#include "zustand.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// Prints one row per case: a kind letter, the inputs, a bar and the results. main takes a single
// pen through the G, W and D rows, and each of these sets the heading anew, so none starts from
// where the last one ended. The F, R, B and Z rows work on plain numbers, though a walk also
// writes its end point as two Z rows. The random inputs come from one engine, so a draw added
// early changes the random rows after it.
std::string hex(double v) {
    char b[40];
    std::snprintf(b, sizeof b, "%a", v);
    return b;
}

// The path's pixels: FNV-1a over each step's rounded end point.
struct Pfad {
    std::uint64_t h = 1469598103934665603u;
    // Takes the four bytes low end first by shifting, so the hash does not depend on the machine's
    // byte order: 258 feeds 2, 1, 0, 0. The cast makes a negative coordinate shift in zeros, and
    // the product wraps modulo 2^64.
    void add(std::int32_t v) {
        for (int i = 0; i < 4; ++i) {
            h ^= static_cast<std::uint32_t>(v) >> (8 * i) & 0xff;
            h *= 1099511628211u;
        }
    }
};

// A pen whose heading a row may set straight, as a derived pen may.
struct Offen : Stift {
    using Stift::Kurs;
};

void gehe(Offen& s, double k, double d, double x0, double y0) {
    s.GeheZu(x0, y0);
    s.Kurs = k;
    s.Gehe(d);
    std::printf("G %s %s %s %s | %s %s\n", hex(k).c_str(), hex(d).c_str(), hex(x0).c_str(),
                hex(y0).c_str(), hex(s.PosX()).c_str(), hex(s.PosY()).c_str());
}

// Each round steps first and turns after, so the first step goes along k itself and the last turn
// shows only in Richtung. The hash takes in every round, so a step that strays by a pixel changes
// it even where the end point agrees.
void walk(Offen& s, double k, double turn, double d, int n, double x0, double y0) {
    s.GeheZu(x0, y0);
    s.Kurs = k;
    Pfad p;
    for (int i = 0; i < n; ++i) {
        s.Gehe(d);
        s.Drehe(turn);
        p.add(kb::Round(s.PosX()));
        p.add(kb::Round(s.PosY()));
    }
    std::printf("W %s %s %s %d %s %s | %s %s %s %016llx\n", hex(k).c_str(), hex(turn).c_str(),
                hex(d).c_str(), n, hex(x0).c_str(), hex(y0).c_str(), hex(s.PosX()).c_str(),
                hex(s.PosY()).c_str(), hex(s.Richtung()).c_str(),
                static_cast<unsigned long long>(p.h));
    // The comma is passed in, so the text does not follow the machine's decimal separator.
    std::printf("Z %s | %s\n", hex(s.PosX()).c_str(), kb::FloatToStr(s.PosX(), ',').c_str());
    std::printf("Z %s | %s\n", hex(s.PosY()).c_str(), kb::FloatToStr(s.PosY(), ',').c_str());
}

void drehe(Offen& s, double k, double w) {
    s.Kurs = k;
    s.Drehe(w);
    std::printf("D %s %s | %s\n", hex(k).c_str(), hex(w).c_str(), hex(s.Richtung()).c_str());
}

// Rechteck's and Kreis's corners: the position plus the offsets in extended precision, truncated.
void figur(double x, double y, double l, double t, double r, double b) {
    // A sum rounded to double first could reach the next whole number before it is truncated: 1 -
    // 2^-53 plus 2^-54 becomes 1 in double, but stays below 1 in a 64-bit significand and
    // truncates to 0.
    const long double X = x, Y = y;
    std::printf("F %s %s %s %s %s %s | %d %d %d %d\n", hex(x).c_str(), hex(y).c_str(),
                hex(l).c_str(), hex(t).c_str(), hex(r).c_str(), hex(b).c_str(), kb::Trunc(X + l),
                kb::Trunc(Y + t), kb::Trunc(X + r), kb::Trunc(Y + b));
}

void runden(double v) {
    std::printf("R %s | %d %d\n", hex(v).c_str(), kb::Round(v),
                kb::Trunc(static_cast<long double>(v)));
}

// Beschrifte's step right: the text's width added to X.
void schritt(double x, int w) {
    std::printf("B %s %d | %s\n", hex(x).c_str(), w,
                hex(static_cast<double>(static_cast<long double>(x) + w)).c_str());
}

void zahl(double v) { std::printf("Z %s | %s\n", hex(v).c_str(), kb::FloatToStr(v, ',').c_str()); }

} // namespace

int main() {
    // The window has to exist before the pen: a Stift made without one ends the process with an
    // error dialog. It is not deleted here, so it is still there when s is destroyed.
    new Bildschirm;
    Offen s;
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The standard fixes the engine's sequence but not how the distribution uses it, so another
    // library may draw other inputs. The rows carry their inputs, so a check need not draw them
    // again.
    std::mt19937_64 rng(25);
    auto uni = [&](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(rng);
    };

    // Single steps: every whole degree, the fractional and far headings, from two starts.
    std::vector<double> headings;
    for (int k = 0; k < 360; ++k) headings.push_back(k);
    for (double k : {3.6,
                     0.1,
                     1e-9,
                     359.999,
                     359.75,
                     0.5,
                     30.5,
                     89.99999999999999,
                     90.00000000000001,
                     -0.0,
                     -0.1,
                     -3.6,
                     -90.0,
                     -359.999,
                     -1e6,
                     -3.7e6,
                     3.8e6,
                     1e7,
                     123456789.125,
                     1e15,
                     1e18,
                     5e20,
                     1e21,
                     1e300,
                     -1e300,
                     inf,
                     -inf,
                     nan,
                     45.0 / 7,
                     1.0 / 3,
                     2.0 / 3 * 360,
                     60.0,
                     30.0,
                     120.0,
                     150.0,
                     210.0,
                     240.0,
                     300.0,
                     330.0})
        headings.push_back(k);
    for (int i = 0; i < 400; ++i) headings.push_back(uni(0, 360));
    for (int i = 0; i < 100; ++i) headings.push_back(-uni(0, 4e6));
    // Drawing the exponent spreads the sizes evenly over the powers of ten from about 4e6 to 5e20;
    // a uniform draw would put nearly all of them near the top. Odd i give negative headings.
    for (int i = 0; i < 100; ++i)
        headings.push_back(std::pow(10.0, uni(6.6, 20.7)) * (i & 1 ? -1 : 1));
    for (double k : headings) {
        for (double d : {3.0, 7.25, 100.0}) gehe(s, k, d, 0, 0);
        gehe(s, k, 2, 300.5, 200.25);
        gehe(s, k, 1e-3, 1e5 / 3, -7.0 / 9);
    }
    // Ties: a pen at 60 degrees moving 3 lands on x.5.
    for (double k : {60.0, 120.0, 240.0, 300.0, 30.0, 150.0, 210.0, 330.0})
        for (double d : {1.0, 3.0, 5.0, 9.0, 11.0})
            for (double x0 : {0.0, 0.5, 1.0, 2.5}) gehe(s, k, d, x0, x0);

    // Walks of many steps.
    for (double turn : {3.6, 7.0, 144.0, 0.1, 1e-9, 359.999, -3.6, 171.0, 1.0 / 3, 90.0, 72.0, 1.0})
        for (int n : {100, 1000, 10000}) walk(s, 0, turn, 2, n, 500, 400);
    for (double turn : {3.6, 7.0, -0.5}) walk(s, 12.25, turn, 5, 5000, 100.5, 100.5);
    walk(s, -1e6, 3.6, 1, 1000, 0, 0);
    // The first step goes along 1e7 itself; the first turn then makes 10000007, which Drehe brings
    // down to 287.
    walk(s, 1e7, 7.0, 1, 1000, 0, 0);

    // Headings turned.
    for (double k :
         {0.0, 3.6, 356.4, 359.999, 359.5, -30.0, 400.0, 1e300, 2e16, 7.2e16, inf, -inf, nan})
        for (double w : {0.0, 3.6, 7.0, 144.0, 0.1, 1e-9, 0.5, 360.0, 720.0, -90.0, -400.0, 1e17})
            drehe(s, k, w);
    for (int i = 0; i < 300; ++i) drehe(s, uni(0, 360), uni(-720, 720));

    // Shape corners.
    for (double x :
         {10.7, -0.5, 0.0, 30.9, 100.0, 1e5 / 3, -7.0 / 9, 2147483647.5, 4e9, -0.999999999999})
        for (double w : {5.5, 1.0, -5.5, 0.25, 1e-17, 3.0, 1e10}) {
            figur(x, x / 3, 0, 0, w, w / 2);
            // A circle's box with radius w. Truncation goes toward zero, so x = -0.5 with w = 1
            // gives -1 and 0, and a negative w swaps the corners.
            figur(x, x / 3, -w, -w, w, w);
        }
    for (int i = 0; i < 300; ++i) {
        const double x = uni(-2000, 2000), y = uni(-2000, 2000), r = uni(0, 100);
        figur(x, y, -r, -r, r, r);
        figur(x, y, 0, 0, r, uni(-50, 50));
    }

    // Roundings at ties and beside them.
    for (int i = -6; i <= 6; ++i) {
        runden(i + 0.5);
        runden(std::nextafter(i + 0.5, -inf));
        runden(std::nextafter(i + 0.5, inf));
        runden(i);
    }
    // At the 32-bit limit the two conversions part: 2147483647.5 truncates to 2147483647, which
    // fits, but rounds to 2147483648, which does not.
    for (double v : {2147483647.5, 2147483646.5, -2147483648.5, -2147483647.5, 4e9, -4e9, 1e300,
                     inf, -inf, nan, -0.0, 0.49999999999999994, 1e-300})
        runden(v);
    // Above 2^53 doubles lie 2 apart, so an odd width ends on a tie that goes to the even
    // neighbour: 1e16 + 1 falls back to 1e16, while 1e16 + 2 plus 1 goes up to 1e16 + 4.
    for (double x : {0.5, 1.25, 1e16, 1e16 + 2, 9007199254740993.0, 1e300, -1e16 - 2, 0.1})
        for (int w : {0, 1, 3, 41, 1000}) schritt(x, w);

    // Number texts.
    for (double v : {2.5,
                     7.0,
                     1.0 / 3,
                     0.0,
                     -0.0,
                     1e15,
                     1e14 + 0.5,
                     1e-5,
                     0.0001,
                     123.4,
                     0.001,
                     -2.5,
                     1e300,
                     5e-324,
                     999999999999999.9,
                     0.1 + 0.2,
                     inf,
                     -inf,
                     nan,
                     -nan,
                     100.0,
                     1234567890123456.0,
                     12345678901234.5})
        zahl(v);
    for (int i = 0; i < 200; ++i) zahl(uni(-1000, 1000));
    return 0;
}
