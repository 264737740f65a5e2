/*
 * Checks the numeric side of the runtime: rounding and truncating to 32-bit integers, sine and
 * cosine, and turning numbers into text. Tables pin exact results for ties, range ends, infinities
 * and NaN, while the agreement tests push seeded random values and their nearest neighbours
 * through two implementations and compare the integers. The separator cases run in child
 * processes, because the setting is read once per process and would otherwise leak from one case
 * into the next.
 */
#include "runtime.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <random>
#include <string>
#include <vector>

using namespace kb;

namespace {

// kMax and kMin are also the expected results for input beyond the range: Round and Trunc saturate
// instead of wrapping.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr long double kInf = std::numeric_limits<long double>::infinity();
constexpr long double kPi = 3.14159265358979323846264338327950288L;
const long double kNaN = std::numeric_limits<long double>::quiet_NaN();
// The magnitude from which Sin and Cos give zero. ldexp yields exactly 2^63, so the tests can
// stand on the bound itself and on its direct neighbour.
const long double kTwo63 = std::ldexp(1.0L, 63);

struct IntCase {
    long double v;
    std::int32_t expected;
};

// Ties go to the even integer: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. The same rule holds at
// the ends, where 2147483645.5 and 2147483646.5 both give 2147483646. From 2147483647.5 the result
// stays at kMax, and NaN gives 0.
TEST(Round, Table) {
    const IntCase cases[] = {
        {0.5L, 0},
        {1.5L, 2},
        {2.5L, 2},
        {3.5L, 4},
        {-0.5L, 0},
        {-1.5L, -2},
        {-2.5L, -2},
        {-3.5L, -4},
        {2.4999999L, 2},
        {-2.5000001L, -3},
        // Adding 0.5 and flooring turns the first two into 1.
        {0.49999999999999994, 0},
        {std::nextafter(0.5L, 0.0L), 0},
        {-std::nextafter(0.5L, 0.0L), 0},
        {2147483645.5L, 2147483646},
        {2147483646.5L, 2147483646},
        {2147483647.0L, kMax},
        {2147483647.5L, kMax},
        {-2147483648.0L, kMin},
        {-2147483648.5L, kMin},
        {-2147483649.5L, kMin},
        {1e10L, kMax},
        {-1e10L, kMin},
        {LDBL_MAX, kMax},
        {-LDBL_MAX, kMin},
        {kInf, kMax},
        {-kInf, kMin},
        {kNaN, 0},
        {-kNaN, 0},
        {-0.0L, 0},
    };
    // The cast to double serves the failure message alone and may lose digits; the comparison uses
    // the full value.
    for (const IntCase& c : cases) EXPECT_EQ(Round(c.v), c.expected) << static_cast<double>(c.v);
}

// The pens round their doubles without the x87: the same integer as the extended Round, also at
// the halves, the ends of the range and beyond it.
TEST(Round, DoubleAgreesWithExtended) {
    // The fixed seed lets a failure be repeated with the same standard library.
    std::mt19937_64 rng(7);
    // The span runs slightly past both ends of int32_t. Random draws seldom land near those ends,
    // so the list below names the critical values itself.
    std::uniform_real_distribution<double> any(-2147483649.0, 2147483649.0);
    std::vector<double> values = {0.0,
                                  -0.0,
                                  0.49999999999999994,
                                  -0.49999999999999994,
                                  2147483646.5,
                                  2147483647.0,
                                  2147483647.5,
                                  std::nextafter(2147483647.5, 0.0),
                                  -2147483648.0,
                                  -2147483648.5,
                                  std::nextafter(-2147483648.5, 0.0),
                                  2147483648.0,
                                  -2147483649.0,
                                  1e300,
                                  -1e300,
                                  std::numeric_limits<double>::denorm_min(),
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN()};
    for (int i = 0; i < 100000; ++i) {
        const double v = any(rng);
        // Exact in a double, since the magnitude stays far below 2^52. A draw of 3.2 gives the tie
        // 3.5, to which the next line adds the doubles just below and just above it, and -3.5.
        // Stepping towards half * 2 moves away from zero for either sign.
        const double half = std::floor(v) + 0.5;
        values.insert(values.end(), {v, v / 1e6, half, std::nextafter(half, 0.0),
                                     std::nextafter(half, half * 2), -half});
    }
    // Integers are compared, so NaN input can take part. ASSERT stops at the first mismatch, as a
    // systematic error would otherwise be reported up to 600,019 times.
    for (double v : values) ASSERT_EQ(Round(v), Round(static_cast<long double>(v))) << v;
}

// The fraction is dropped towards zero, so -2.999999 gives -2. That makes -2147483648.9 still an
// ordinary case yielding kMin, whereas -2147483649 is out of range and saturates to the same
// value.
TEST(Trunc, Table) {
    const IntCase cases[] = {
        {2.5L, 2},
        {-2.5L, -2},
        {2.999999L, 2},
        {-2.999999L, -2},
        {0.49999999999999994, 0},
        {-0.9L, 0},
        {2147483647.9L, kMax},
        {2147483648.0L, kMax},
        {-2147483648.9L, kMin},
        {-2147483649.0L, kMin},
        {1e300L, kMax},
        {-1e300L, kMin},
        {kInf, kMax},
        {-kInf, kMin},
        {kNaN, 0},
        {-0.0L, 0},
    };
    for (const IntCase& c : cases) EXPECT_EQ(Trunc(c.v), c.expected) << static_cast<double>(c.v);
}

// Trunc takes SSE3's truncating store where the processor has it: both ways give the same
// integers, on either side of each whole number and across the range.
TEST(Trunc, BothWaysAgree) {
    std::mt19937_64 rng(12);
    std::uniform_real_distribution<double> any(-2147483647.0, 2147483647.0);
    // The last two values are near the limits of what still truncates into range: they give kMax
    // and kMin.
    std::vector<long double> values = {0.0L, -0.0L, 0.5L, -0.5L, 2147483647.9L, -2147483648.9L};
    for (int i = 0; i < 100000; ++i) {
        const long double v = any(rng);
        // A multiple of 1024 has exact neighbours on both sides. A draw of 5000 gives 4096; the
        // value just below must truncate to 4095 and the one just above to 4096. The lowest
        // possible multiple is -2147483648, whose outer neighbour still truncates to kMin.
        const long double whole = std::floor(v / 1024) * 1024;
        values.insert(values.end(), {v, v / 1e6L, whole, std::nextafter(whole, 0.0L),
                                     std::nextafter(whole, whole * 2)});
    }
    for (long double v : values) {
        // The plain cast is defined because each value here truncates into the int32_t range. A
        // value beyond it must not be added to this list, since the cast does not saturate.
        const std::int32_t expected = static_cast<std::int32_t>(std::trunc(v));
        ASSERT_EQ(kb::detail::trunc_stepped(v), expected) << static_cast<double>(v);
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
        // The instruction belongs to SSE3, so the direct call has to stay behind this flag; a
        // processor lacking it could not execute it.
        if (kb::detail::has_fisttp) {
            ASSERT_EQ(kb::detail::trunc_fisttp(v), expected) << static_cast<double>(v);
        }
#endif
    }
}

// kPi / 2 is a rounded number, not the true quarter turn, so its cosine is a tiny remainder and
// gets a tolerance. The sine there differs from 1 by far less than one unit in the last place and
// is compared exactly.
TEST(SinCos, ReducedBelowTwoTo63) {
    EXPECT_EQ(Sin(0.0L), 0.0L);
    EXPECT_EQ(Cos(0.0L), 1.0L);
    EXPECT_EQ(Sin(kPi / 2), 1.0L);
    EXPECT_NEAR(static_cast<double>(Cos(kPi / 2)), 0.0, 1e-18);
    // Just inside the bound the argument is still reduced, by the x87's 66-bit pi, on every
    // system (glibc's sinl reduces exactly and gives other values, MinGW's the x87's): the
    // values worked out with exact integers and decimal series.
    const long double below = std::nextafter(kTwo63, 0.0L);
    // Hexadecimal literals carry all 64 significant bits, so these comparisons need no tolerance.
    // With the x87 format the argument is 2^63 - 0.5.
    EXPECT_EQ(Sin(below), 0xe.0ab9300da6d2684p-4L);
    EXPECT_EQ(Cos(below), 0xf.56ec1e0a37c4176p-5L);
}

// The bound is inclusive and applies to both signs. Cosine gives 0 here too, not 1, and infinity
// gives 0 rather than NaN.
TEST(SinCos, ZeroFromTwoTo63) {
    for (long double a : {kTwo63, -kTwo63, 1e30L, kInf, -kInf}) {
        EXPECT_EQ(Sin(a), 0.0L) << static_cast<double>(a);
        EXPECT_EQ(Cos(a), 0.0L) << static_cast<double>(a);
    }
}

// NaN fails every ordered comparison, so a range check written as "not below 2^63" would send it
// to the zero branch. isnan is needed because NaN never equals itself.
TEST(SinCos, NaNStaysNaN) {
    EXPECT_TRUE(std::isnan(Sin(kNaN)));
    EXPECT_TRUE(std::isnan(Cos(kNaN)));
}

// Expected with ','; the same case is checked with '.' swapped in.
struct FormatCase {
    long double v;
    const char* expected;
};

// Text carries at most 15 significant digits, with trailing zeros dropped. The notation is chosen
// after rounding: 999999999999999.6 becomes 1E15, although the value itself lies below that limit.
// Negative zero loses its sign, while a negative NaN keeps it.
TEST(FloatToStr, Table) {
    const FormatCase cases[] = {
        {2.5L, "2,5"},
        {7.0L, "7"},
        {-1.5L, "-1,5"},
        {0.5L, "0,5"},
        {100.0L, "100"},
        {123.4L, "123,4"},
        {1.0L / 3, "0,333333333333333"},
        {2.0L / 3, "0,666666666666667"},
        {0.1 + 0.2, "0,3"},
        // Fixed notation reaches down to e = -3 ...
        {0.001L, "0,001"},
        {0.0001L, "0,0001"},
        {0.00012345L, "0,00012345"},
        // ... and scientific starts at e = -4.
        {0.00001L, "1E-5"},
        {0.000012345L, "1,2345E-5"},
        // Fixed up to 15 integral digits.
        {12345678901234.5L, "12345678901234,5"},
        {1e14L, "100000000000000"},
        {1e14L + 0.5L, "100000000000000"},
        {999999999999999.0L, "999999999999999"},
        {999999999999999.6L, "1E15"},
        {1e15L, "1E15"},
        {1.5e15L, "1,5E15"},
        {1e16L, "1E16"},
        {123456789012345678.0L, "1,23456789012346E17"},
        {-123456789012345678.0L, "-1,23456789012346E17"},
        {DBL_MAX, "1,79769313486232E308"},
        {LDBL_MAX, "1,18973149535723E4932"},
        {std::numeric_limits<double>::denorm_min(), "4,94065645841247E-324"},
        {std::numeric_limits<long double>::denorm_min(), "3,64519953188247E-4951"},
        {0.0L, "0"},
        {-0.0L, "0"},
        {kInf, "INF"},
        {-kInf, "-INF"},
        {kNaN, "NAN"},
        {-kNaN, "-NAN"},
    };
    for (const FormatCase& c : cases) {
        EXPECT_EQ(FloatToStr(c.v, ','), c.expected);
        // A comma occurs in the expected texts solely as the separator, so replacing all of them
        // gives the version with a point.
        std::string with_point = c.expected;
        for (char& ch : with_point) {
            if (ch == ',') ch = '.';
        }
        EXPECT_EQ(FloatToStr(c.v, '.'), with_point);
    }
}

#ifndef _WIN32 // the POSIX locale variables
// DecimalSeparator reads the environment once per process, so each case runs in a fresh child.
// The child prints what it saw; the program's own locale must still be "C" afterwards.
void ExpectSeparatorInChild(const char* lc_all, const char* lc_numeric, const char* lang,
                            const char* expected) {
    // This style starts the test program anew for the child, so a separator already read by the
    // parent is not inherited, as it would be after a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("LC_ALL", lc_all, 1);
            setenv("LC_NUMERIC", lc_numeric, 1);
            setenv("LANG", lang, 1);
            // Unsequenced printf arguments could ask for the locale before the formatting ran.
            const std::string text = FloatToStr(2.5L);
            std::fprintf(stderr, "[%s in %s]", text.c_str(), std::setlocale(LC_ALL, nullptr));
            std::exit(0);
        },
        testing::ExitedWithCode(0), expected)
        << "LC_ALL=" << lc_all << " LC_NUMERIC=" << lc_numeric << " LANG=" << lang;
}

// The expected texts are regular expressions. The point is escaped because a bare one would match
// a comma as well and let a wrong separator pass.
TEST(DecimalSeparator, PointWhenTheLocaleCannotBeLoaded) {
    ExpectSeparatorInChild("no_such_locale", "", "", "\\[2\\.5 in C\\]");
    ExpectSeparatorInChild("", "", "", "\\[2\\.5 in C\\]");
}

TEST(DecimalSeparator, GermanCommaFromTheLocale) {
    // A probe for whether the locale is installed; newlocale returns a null handle if not, and the
    // test is skipped instead of failing. The handle is not used for formatting and is freed at
    // once.
    const locale_t german = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", locale_t{});
    if (german == locale_t{}) GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
    freelocale(german);
    struct Case {
        const char* lc_all;
        const char* lc_numeric;
        const char* lang;
        const char* expected;
    };
    // The rows fix the precedence: LC_ALL beats LC_NUMERIC, which beats LANG, and an empty string
    // counts as unset. In the fourth row LC_ALL=C therefore gives a point although both others
    // name German.
    const Case cases[] = {
        {"de_DE.UTF-8", "C", "C", "\\[2,5 in C\\]"},
        {"", "de_DE.UTF-8", "C", "\\[2,5 in C\\]"},
        {"", "", "de_DE.UTF-8", "\\[2,5 in C\\]"},
        {"C", "de_DE.UTF-8", "de_DE.UTF-8", "\\[2\\.5 in C\\]"},
        {"", "C", "de_DE.UTF-8", "\\[2\\.5 in C\\]"},
    };
    for (const Case& c : cases) ExpectSeparatorInChild(c.lc_all, c.lc_numeric, c.lang, c.expected);
}

#endif

} // namespace
