// The pen's arithmetic: the reference table by the arithmetic and by the pen itself, the soft
// extended type against the x87, and the sine and cosine against a quad-precision reference.
#include "pen_reference.h"

#include "bildschirm.h"
#include "penmath.h"
#include "runtime.h"
#include "stift.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <string>

#if KB_HAVE_QUADMATH
#include "quad_reference.h"
#endif

namespace {

// Checks the pen's arithmetic in layers. The table is replayed twice, once by the kbref arithmetic
// and once by a real pen that reads each row's inputs and compares its results as text. Below
// that, the soft extended type is held against long double, and the sines and cosines against quad
// precision or against a second way of computing them. The comparisons with long double are
// compiled only where the extended type is long double; the other tests run on every build. Random
// operands use fixed seeds, so a failure comes back on the next run.
TEST(PenReference, TheArithmeticReproducesTheTable) {
    const kbref::Ergebnis e = kbref::pruefe(KB_PEN_REFERENCE);
    // The generator's loops write 6802 rows. Without a lower bound, an empty or shortened table
    // would pass with nothing found wrong.
    EXPECT_GT(e.rows, 6000);
    for (std::size_t i = 0; i < e.falsch.size() && i < 20; ++i) ADD_FAILURE() << e.falsch[i];
    EXPECT_EQ(e.falsch.size(), 0u);
}

struct Offen : Stift {
    using Stift::Kurs;
};

// The pen's own Gehe, Drehe and walks, whatever headings it cached before.
TEST(PenReference, TheStiftReproducesTheTable) {
    kbtest::open_window_once();
    // One pen serves all rows, so headings it kept from earlier rows are in play when the next one
    // is set.
    Offen s;
    std::ifstream f(KB_PEN_REFERENCE);
    int checked = 0;
    for (std::string row; std::getline(f, row);) {
        std::istringstream in(row);
        std::string kind;
        in >> kind;
        std::vector<double> a;
        // The inputs keep the order in which the generator prints them, and the indices below rely
        // on it: a walk has heading, turn, distance, count, then the start. The bar ends them and
        // is not stored.
        for (std::string w; in >> w && w != "|";) a.push_back(kbref::zahl(w));
        std::ostringstream got;
        if (kind == "G") {
            s.GeheZu(a[2], a[3]);
            s.Kurs = a[0];
            s.Gehe(a[1]);
            got << kbref::hex(s.PosX()) << ' ' << kbref::hex(s.PosY());
        } else if (kind == "W") {
            s.GeheZu(a[4], a[5]);
            s.Kurs = a[0];
            kbref::Pfad p;
            for (int i = 0; i < static_cast<int>(a[3]); ++i) {
                // The order must be that of the generator's walk: step, turn, then rounded X
                // before rounded Y, or the hash differs.
                s.Gehe(a[2]);
                s.Drehe(a[1]);
                p.add(kb::Round(s.PosX()));
                p.add(kb::Round(s.PosY()));
            }
            got << kbref::hex(s.PosX()) << ' ' << kbref::hex(s.PosY()) << ' '
                << kbref::hex(s.Richtung()) << ' ' << kbref::hash_text(p.h);
        } else if (kind == "D") {
            s.Kurs = a[0];
            s.Drehe(a[1]);
            got << kbref::hex(s.Richtung());
        } else {
            // The F, R, B and Z rows hold no pen state, so they are passed over and not counted.
            continue;
        }
        ++checked;
        EXPECT_EQ(got.str(), kbref::erwartet(row)) << row;
    }
    // The generator's loops give 5652 rows of these kinds: 5155 G, 41 W and 456 D.
    EXPECT_GT(checked, 5000);
}

#if KB_EXTENDED_IS_LONG_DOUBLE

// An x87 value fills 10 bytes; the rest of a long double's storage is padding that may differ
// between equal values. Comparing bits rather than using == lets a NaN match the same NaN and
// tells -0 from 0.
bool gleich(long double a, long double b) { return std::memcmp(&a, &b, 10) == 0; }
bool gleich(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Operands as the pen meets them and beyond: ordinary sizes, any bit pattern (NaNs, infinities,
// denormals), halves, powers of two down to the smallest denormal.
double operand(std::mt19937_64& g) {
    switch (g() % 4) {
    case 0:
        return std::uniform_real_distribution<double>(-1000, 1000)(g);
    case 1: {
        const std::uint64_t b = g();
        double d;
        std::memcpy(&d, &b, sizeof d);
        return d;
    }
    case 2:
        // Gives the halves from -500 to 499.5. The cast to signed comes before the subtraction,
        // which would otherwise wrap for remainders below 1000.
        return static_cast<double>(static_cast<std::int64_t>(g() % 2000) - 1000) * 0.5;
    default:
        // The exponent runs from -1074, the smallest denormal, to 1023, the largest power of two a
        // double holds.
        return std::ldexp(g() & 1 ? -1.0 : 1.0, static_cast<int>(g() % 2098) - 1074);
    }
}

TEST(SoftExtended, EveryOperationAsTheX87) {
    using kb::FromSoft;
    using kb::SoftExtended;
    std::mt19937_64 g(25);
    int falsch = 0;
    for (int i = 0; i < 400000 && falsch < 10; ++i) {
        const double x = operand(g), y = operand(g), z = operand(g);
        const SoftExtended X(x), Y(y), Z(z);
        const long double lx = x, ly = y;
        const SoftExtended S = Y * Z; // a sine's 64 bits
        const long double ls = ly * z;
        // The chain holds only if every operation agrees. The first two lines are a step of Gehe,
        // with the product added for X and subtracted for Y: the sum stays in extended precision
        // and is rounded to double once, at the end.
        const bool ok =
            gleich(static_cast<double>(x + z * ls), kb::SoftSchritt(x, z, S, false)) &&
            gleich(static_cast<double>(x - z * ls), kb::SoftSchritt(x, z, S, true)) &&
            gleich(lx + ly, FromSoft(X + Y)) && gleich(lx - ly, FromSoft(X - Y)) &&
            gleich(lx * ly, FromSoft(X * Y)) && gleich(lx / ly, FromSoft(X / Y)) &&
            gleich(static_cast<double>(x + ly * z), static_cast<double>(X + Y * Z)) &&
            gleich(static_cast<double>((lx - ly) * z / ly), static_cast<double>((X - Y) * Z / Y)) &&
            (lx + ly == lx * ly) == (X + Y == X * Y) && (lx + ly < lx * ly) == (X + Y < X * Y) &&
            kb::Round(lx * ly) == kb::Round(X * Y) && kb::Trunc(lx * ly) == kb::Trunc(X * Y) &&
            kb::Trunc(lx + ly) == kb::Trunc(X + Y);
        if (!ok) {
            ++falsch;
            ADD_FAILURE() << std::hexfloat << x << " " << y << " " << z;
        }
    }
}

TEST(SoftExtended, RoundsAndTruncatesAtTheEdges) {
    // The ties go to the even neighbour: 0.5 to 0, 1.5 to 2, 2.5 to 2. At the lower limit
    // -2147483648.5 still rounds to -2147483648, which fits.
    for (double v : {0.5,
                     1.5,
                     2.5,
                     -0.5,
                     -1.5,
                     -2.5,
                     0.49999999999999994,
                     0.75,
                     -0.75,
                     1e-300,
                     2147483647.4,
                     2147483647.5,
                     -2147483648.5,
                     -2147483648.4,
                     4e9,
                     -4e9,
                     1e300,
                     std::numeric_limits<double>::infinity(),
                     -0.0,
                     std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_EQ(kb::Round(kb::SoftExtended(v)), kb::Round(static_cast<long double>(v))) << v;
        EXPECT_EQ(kb::Trunc(kb::SoftExtended(v)), kb::Trunc(static_cast<long double>(v))) << v;
    }
}

#endif

#if KB_HAVE_QUADMATH && KB_EXTENDED_IS_LONG_DOUBLE

TEST(PenSinCos, CorrectlyRoundedAtTheHeadingsGehePasses) {
    std::mt19937_64 g(36);
    std::vector<double> headings;
    for (int k = -720; k < 720; ++k) headings.push_back(k);
    for (int i = 0; i < 100000; ++i)
        headings.push_back(std::uniform_real_distribution<double>(0, 360)(g));
    for (int i = 0; i < 20000; ++i)
        headings.push_back(-std::uniform_real_distribution<double>(0, 4e6)(g));
    for (int i = 0; i < 20000; ++i)
        headings.push_back(std::pow(10.0, std::uniform_real_distribution<double>(6, 12)(g)));
    double k = 0;
    // Follows the headings of a long walk with turns of 3.6. Each sum is formed in extended
    // precision, rounded to double and brought below 360, so k carries the rounding errors of the
    // turns before it.
    for (int i = 0; i < 20000; ++i, k = kb::HeadingBelow360(static_cast<double>(k + 3.6L)))
        headings.push_back(k);
    int falsch = 0;
    for (double h : headings) {
        // Both sides get this same angle, so an error in HeadingAngle itself would not show here.
        const long double a = kb::HeadingAngle(h);
        long double s, c, rs, rc;
        kb::SinCos(a, s, c);
        kbref::quad_sincos66(a, rs, rc);
        if (!gleich(s, rs) || !gleich(c, rc)) {
            if (++falsch < 10) ADD_FAILURE() << std::hexfloat << h << ": " << s << " " << rs;
        }
    }
    EXPECT_EQ(falsch, 0);
}

#endif

TEST(PenSinCos, TheShortPathGivesTheExactPathsBits) {
    // An empty list is the pass; each entry is the message for one mismatch.
    const std::vector<std::string> falsch = kbref::kurz_gegen_genau(1000000);
    for (std::size_t i = 0; i < falsch.size() && i < 20; ++i) ADD_FAILURE() << falsch[i];
    EXPECT_EQ(falsch.size(), 0u);
}

TEST(PenSinCos, GehesWayGivesTheOperationsBits) {
    const std::vector<std::string> falsch = kbref::kurs_gegen_schritte(1000000);
    for (std::size_t i = 0; i < falsch.size() && i < 20; ++i) ADD_FAILURE() << falsch[i];
    EXPECT_EQ(falsch.size(), 0u);
}

TEST(PenSinCos, KeptProductsGiveSchrittsBits) {
    const std::vector<std::string> falsch = kbref::schritte_gegen_schritt(100000);
    for (std::size_t i = 0; i < falsch.size() && i < 20; ++i) ADD_FAILURE() << falsch[i];
    EXPECT_EQ(falsch.size(), 0u);
}

TEST(PenSinCos, TheEdges) {
    using kb::Extended;
    const double inf = std::numeric_limits<double>::infinity();
    Extended s, c;
    kb::SinCos(Extended(0.0), s, c);
    EXPECT_TRUE(s == Extended(0.0) && c == Extended(1.0));
    kb::SinCos(Extended(-0.0), s, c);
    // == takes -0 and 0 as equal, so the sign is asked for by itself.
    EXPECT_TRUE(std::signbit(static_cast<double>(s)));
    // From 2^63 on, and for the infinities, both results are 0, so a step along such an angle
    // leaves the pen where it is.
    for (double a : {inf, -inf, std::ldexp(1.0, 63), -std::ldexp(1.0, 63), 1e300}) {
        kb::SinCos(Extended(a), s, c);
        EXPECT_TRUE(s == Extended(0.0) && c == Extended(0.0)) << a;
    }
    kb::SinCos(Extended(-std::numeric_limits<double>::quiet_NaN()), s, c);
    EXPECT_TRUE(std::isnan(static_cast<double>(s)) && std::signbit(static_cast<double>(s)));
    EXPECT_TRUE(std::isnan(static_cast<double>(c)) && std::signbit(static_cast<double>(c)));
    // Heading 90 walks straight up: sin 0 and cos 1 exactly.
    kb::SinCos(kb::HeadingAngle(90), s, c);
    EXPECT_TRUE(s == Extended(0.0) && c == Extended(1.0));
    // Heading 0: the cosine is the 66-bit pi's remainder, tiny, not zero.
    kb::SinCos(kb::HeadingAngle(0), s, c);
    EXPECT_TRUE(s == Extended(1.0));
    EXPECT_NE(static_cast<double>(c), 0.0);
    // The bound rules out an angle built from pi in double precision, whose cosine here would be
    // about 6e-17.
    EXPECT_LT(std::fabs(static_cast<double>(c)), 1e-18);
}

} // namespace
