// The 128-bit classes against the compiler's own 128-bit integers, operation by operation.
#include "wide.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

using kb::wide::I128;
using kb::wide::U128;

// The rasterizer's constants and rounding divisions are built from these at compile time.
static_assert((I128{1} << 100) > I128{0});
// Division truncates toward zero and the remainder takes the dividend's sign: -3 * 2 + -1 gives -7
// back, where rounding down would give -4 and 1.
static_assert(I128{-7} / 2 == I128{-3} && I128{-7} % 2 == I128{-1});
static_assert(I128{7} / -2 == I128{-3} && I128{7} % -2 == I128{1});
// The square of 2^64 - 1 is 2^128 - 2^65 + 1: high word 2^64 - 2, low word 1.
static_assert(U128{~std::uint64_t{0}} * ~std::uint64_t{0} ==
              ((U128{~std::uint64_t{0}} - 1u) << 64) + 1u); // the carries of the 64-bit product

#ifdef __SIZEOF_INT128__
namespace {

using u128 = unsigned __int128;
using i128 = __int128;

// Fills the two halves directly, so the reference values don't depend on the constructors and
// shifts under test.
U128 wide(u128 v) {
    U128 r;
    r.lo = static_cast<std::uint64_t>(v);
    r.hi = static_cast<std::uint64_t>(v >> 64);
    return r;
}
I128 wide_signed(u128 v) { return I128(wide(v)); }
// hi must be widened before the shift, since shifting a 64-bit value by 64 is undefined.
u128 bits(U128 v) { return u128{v.hi} << 64 | v.lo; }
// Signed results are compared as bit patterns, so one unsigned reference serves wrapped and
// negative values alike.
u128 bits(I128 v) { return bits(U128(v)); }

// Edge values, then random ones of every length, so that divisions meet divisors of every size.
std::vector<u128> values() {
    const u128 one = 1;
    // The edges sit around the 64-bit word boundary and the sign bit. Casting through i128
    // sign-extends: INT64_MIN becomes a high word of all ones over a low word of 2^63.
    std::vector<u128> v = {0,
                           1,
                           2,
                           3,
                           7,
                           static_cast<u128>(-1),
                           static_cast<u128>(-2),
                           static_cast<u128>(-7),
                           static_cast<u128>(i128{INT64_MAX}),
                           static_cast<u128>(i128{INT64_MIN}),
                           static_cast<u128>(i128{INT64_MAX}) + 1,
                           static_cast<u128>(i128{INT64_MIN}) - 1,
                           UINT64_MAX,
                           one << 63,
                           one << 64,
                           (one << 64) + 1,
                           one << 100,
                           -(one << 100),
                           (one << 127) - 1,
                           one << 127,
                           (one << 127) + 1};
    // The fixed seed lets a failure be reproduced by running the same build again.
    std::mt19937_64 rng(20261223);
    for (int i = 0; i < 400; ++i) {
        u128 r = u128{rng()} << 64 | rng();
        // A shift of 0 to 127 stays below the type's width. The negated value on the next line
        // takes a fresh shift and gives patterns with many leading ones, small negatives when read
        // as signed.
        v.push_back(r >> (rng() % 128));
        v.push_back(-(r >> (rng() % 128)));
    }
    return v;
}

// The 21 edges and 800 random values meet in 821 * 821 pairs; ASSERT ends the test at the first
// mismatch instead of reporting thousands.
TEST(Wide, UnsignedMatchesBuiltIn) {
    const std::vector<u128> vs = values();
    for (u128 a : vs) {
        const U128 wa = wide(a);
        ASSERT_EQ(bits(-wa), -a);
        // The increment works on a temporary copy, so wa stays equal to a for the checks below. At
        // all ones both sides wrap to 0.
        ASSERT_EQ(bits(++U128(wa)), a + 1);
        ASSERT_EQ(bits(--U128(wa)), a - 1);
        ASSERT_EQ(static_cast<std::uint64_t>(wa), static_cast<std::uint64_t>(a));
        ASSERT_EQ(static_cast<std::int64_t>(wa), static_cast<std::int64_t>(a));
        ASSERT_EQ(static_cast<int>(wa), static_cast<int>(a));
        ASSERT_EQ(static_cast<long double>(wa), static_cast<long double>(a));
        for (int n : {0, 1, 31, 63, 64, 65, 100, 127}) {
            ASSERT_EQ(bits(wa << n), a << n) << n;
            ASSERT_EQ(bits(wa >> n), a >> n) << n;
        }
        for (u128 b : vs) {
            const U128 wb = wide(b);
            ASSERT_EQ(bits(wa + wb), a + b);
            ASSERT_EQ(bits(wa - wb), a - b);
            ASSERT_EQ(bits(wa * wb), a * b);
            ASSERT_EQ(bits(wa & wb), a & b);
            ASSERT_EQ(bits(wa | wb), a | b);
            ASSERT_EQ(bits(wa ^ wb), a ^ b);
            ASSERT_EQ(wa == wb, a == b);
            ASSERT_EQ(wa != wb, a != b);
            ASSERT_EQ(wa < wb, a < b);
            ASSERT_EQ(wa <= wb, a <= b);
            ASSERT_EQ(wa > wb, a > b);
            ASSERT_EQ(wa >= wb, a >= b);
            // Dividing by zero is undefined for the built-in type, so only the checks above see b
            // == 0.
            if (b == 0) continue;
            ASSERT_EQ(bits(wa / wb), a / b);
            ASSERT_EQ(bits(wa % wb), a % b);
            // The shift leaves at most 32 bits and the 1 keeps the divisor from being zero: b =
            // 2^127 gives 2^31 + 1, and any b below 2^96 gives 1.
            const u128 klein = b >> 96 | 1; // below 2^32: the divisors by 32-bit digits
            ASSERT_EQ(bits(wa / wide(klein)), a / klein);
            ASSERT_EQ(bits(wa % wide(klein)), a % klein);
        }
    }
}

TEST(Wide, SignedMatchesBuiltIn) {
    const std::vector<u128> vs = values();
    const i128 kMin = static_cast<i128>(u128{1} << 127);
    for (u128 ua : vs) {
        const i128 a = static_cast<i128>(ua);
        const I128 wa = wide_signed(ua);
        ASSERT_EQ(bits(-wa), -ua); // wraps at the most negative value, as two's complement does
        ASSERT_EQ(static_cast<std::int64_t>(wa), static_cast<std::int64_t>(a));
        ASSERT_EQ(static_cast<std::uint64_t>(wa), static_cast<std::uint64_t>(a));
        ASSERT_EQ(static_cast<int>(wa), static_cast<int>(a));
        ASSERT_EQ(bits(U128(wa)), ua);
        for (int n : {0, 1, 63, 64, 100, 127}) ASSERT_EQ(bits(wa << n), ua << n) << n;
        for (u128 ub : vs) {
            const i128 b = static_cast<i128>(ub);
            const I128 wb = wide_signed(ub);
            // The expected sums, differences and products are computed unsigned, because signed
            // overflow is undefined; in two's complement the low 128 bits are the same.
            ASSERT_EQ(bits(wa + wb), ua + ub);
            ASSERT_EQ(bits(wa - wb), ua - ub);
            ASSERT_EQ(bits(wa * wb), ua * ub);
            ASSERT_EQ(wa == wb, a == b);
            ASSERT_EQ(wa != wb, a != b);
            ASSERT_EQ(wa < wb, a < b);
            ASSERT_EQ(wa <= wb, a <= b);
            ASSERT_EQ(wa > wb, a > b);
            ASSERT_EQ(wa >= wb, a >= b);
            // Besides zero, the quotient of -2^127 and -1 is skipped: 2^127 doesn't fit in i128,
            // so the built-in division is undefined.
            if (b == 0 || (a == kMin && b == -1)) continue;
            // Here the reference must divide as signed, since the quotient's bits depend on the
            // operands' signs.
            ASSERT_EQ(bits(wa / wb), static_cast<u128>(a / b));
            ASSERT_EQ(bits(wa % wb), static_cast<u128>(a % b));
        }
    }
}

// From the small integers the rasterizer mixes in, sign-extended as the built-in types do.
TEST(Wide, FromIntegers) {
    const std::int64_t ints[] = {0, 1, -1, INT64_MIN, INT64_MAX, INT32_MIN, INT32_MAX};
    for (std::int64_t v : ints) {
        EXPECT_EQ(bits(I128{v}), static_cast<u128>(i128{v})) << v;
        // A negative signed source fills the high word with ones: -1 becomes 2^128 - 1. The
        // unsigned source two lines down leaves the high word 0, giving 2^64 - 1.
        EXPECT_EQ(bits(U128{v}), static_cast<u128>(v)) << v;
        EXPECT_EQ(bits(I128{static_cast<int>(v)}), static_cast<u128>(static_cast<int>(v))) << v;
        EXPECT_EQ(bits(U128{static_cast<std::uint64_t>(v)}), u128{static_cast<std::uint64_t>(v)});
    }
    // INT64_MAX is -INT64_MIN - 1, so the sum comes to 3 * INT64_MIN + 2, which needs more than 64
    // bits.
    EXPECT_EQ(bits(2 * I128{INT64_MIN} + 1 - INT64_MAX),
              static_cast<u128>(3 * i128{INT64_MIN} + 2));
    // The product 2^66 - 4 carries into the high word: 3 there, 2^64 - 4 below.
    EXPECT_EQ(bits(4 * U128{UINT64_MAX}), 4 * u128{UINT64_MAX});
}

// The square root's estimate: truncated like the built-in conversion, over the whole range.
TEST(Wide, FromLongDouble) {
    std::vector<long double> ds = {
        0.0L, 0.5L, 1.0L, 2.75L, 18446744073709551615.0L, 18446744073709551616.0L, 1e30L, 1.7e38L};
    std::mt19937_64 rng(7);
    for (int i = 0; i < 1000; ++i) {
        // Shifting by at least 1 keeps r below 2^127, so even rounded up to long double it stays
        // in range; converting an out-of-range value would be undefined.
        u128 r = (u128{rng()} << 64 | rng()) >> (1 + rng() % 127);
        ds.push_back(static_cast<long double>(r));
        // The half puts a fraction on small values, which must be cut off; on large ones it is
        // lost in rounding.
        ds.push_back(static_cast<long double>(r) + 0.5L);
    }
    for (long double d : ds) EXPECT_EQ(bits(U128(d)), static_cast<u128>(d)) << d;
}

} // namespace
#else
// Without the built-in type only the compile-time checks above remain, and the run reports a skip
// rather than silently having no tests here.
TEST(Wide, NeedsBuiltInReference) {
    GTEST_SKIP() << "no built-in 128-bit integers to compare with";
}
#endif
