// The pen's arithmetic: the one representation of its positions' sums, its headings' angles and
// their sines and cosines, the same bit for bit on every processor.
#pragma once

#include <cfloat>
#include <cstdint>

namespace kb {

// Extended: a binary floating-point number with a 64-bit mantissa, each operation rounded once
// to nearest, halves to even, as x86's 80-bit long double. The pen's sums and products are
// carried out in it and stored as doubles, so a result is rounded twice (to 64 bits, then to
// 53); a pen at 60 degrees moving 3 pixels lands on x.5, where Round's tie decides, so the
// pixel depends on every bit of that path. Where long double is that type (g++ and clang on
// x86), it is long double; elsewhere (WebAssembly and Linux on AArch64 make it 128-bit quad,
// macOS plain double) the class below does the same operations in integers. Only operands that
// come from doubles and ints occur, so the exponent never leaves the 80-bit type's range.
class SoftExtended {
  public:
    SoftExtended() = default;
    SoftExtended(double v); // exact
    SoftExtended(int v) : SoftExtended(static_cast<double>(v)) {}
    explicit operator double() const; // rounded to nearest, halves to even
    friend SoftExtended operator+(SoftExtended a, SoftExtended b);
    friend SoftExtended operator-(SoftExtended a, SoftExtended b);
    friend SoftExtended operator*(SoftExtended a, SoftExtended b);
    friend SoftExtended operator/(SoftExtended a, SoftExtended b);
    friend bool operator==(SoftExtended a, SoftExtended b);
    friend bool operator!=(SoftExtended a, SoftExtended b) { return !(a == b); }
    friend bool operator<(SoftExtended a, SoftExtended b);
    friend bool operator>=(SoftExtended a, SoftExtended b) { return b < a || a == b; }

    // The x87's encoding and its rules: a NaN operand gives itself (quieted), the larger
    // payload of two; an invalid operation gives the negative quiet NaN (the "indefinite"), so
    // a text of it reads "-NAN" everywhere.
    enum Art : std::uint8_t { kNull, kEndlich, kUnendlich, kNaN };
    Art art = kNull;
    bool negativ = false;
    std::int32_t exponent = 0;  // value = mantisse * 2^(exponent - 63)
    std::uint64_t mantisse = 0; // top bit set when endlich; a NaN's quiet bit and payload
};

// KB_EXTENDED_SOFT takes the soft type on x86 too: a test checks it there as MSVC, whose long
// double is a double, builds it.
#if LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384 && (defined(__x86_64__) || defined(__i386__)) &&  \
    !defined(KB_EXTENDED_SOFT)
#define KB_EXTENDED_IS_LONG_DOUBLE 1
using Extended = long double;
SoftExtended ToSoft(long double v); // exact, both ways
long double FromSoft(SoftExtended v);
#else
#define KB_EXTENDED_IS_LONG_DOUBLE 0
using Extended = SoftExtended;
#endif

// Gehe's angle of a heading: (90 - k) * pi / 180, pi to a 64-bit mantissa, each step rounded.
Extended HeadingAngle(double kurs);
SoftExtended SoftHeadingAngle(double kurs); // the same steps in the soft type

// Gehe's step of one coordinate: double(x + d * s), or x - d * s, each operation rounded as
// Extended; in the soft type without unpacking between the steps.
double SoftSchritt(double x, double d, SoftExtended s, bool minus);
SoftExtended SoftProdukt(double d, SoftExtended s);     // SoftExtended(d) * s
double SoftSumme(double x, SoftExtended p, bool minus); // double(x + p), or x - p
#if KB_EXTENDED_IS_LONG_DOUBLE
inline double Schritt(double x, double d, long double s, bool minus) {
    const long double p = d * s;
    return static_cast<double>(minus ? x - p : x + p);
}
#else
inline double Schritt(double x, double d, SoftExtended s, bool minus) {
    return SoftSchritt(x, d, s, minus);
}
#endif

// Gehe along a heading of sine `Sinus` and cosine `Kosinus`: nx = x + d * Sinus and
// ny = y - d * Kosinus, each as Schritt, the same bits. The soft type keeps the two products
// for the last distance's magnitude too (-d * s is -(d * s) exactly, a NaN apart, which is
// computed afresh): a turtle walks one length again and again, and the product was a third of
// the soft step (bench/README.md).
struct Kursschritte {
    Extended Sinus, Kosinus;
#if KB_EXTENDED_IS_LONG_DOUBLE
    void Vergessen() {}
    void Gehe(double x, double y, double d, double& nx, double& ny) const {
        nx = Schritt(x, d, Sinus, false);
        ny = Schritt(y, d, Kosinus, true);
    }
#else
    std::uint64_t Strecke = ~0ull; // |d|'s bits for Px and Py; no |d| has the sign bit
    SoftExtended Px, Py;
    void Vergessen() { Strecke = ~0ull; } // after Sinus and Kosinus changed
    void Gehe(double x, double y, double d, double& nx, double& ny);
#endif
};

// double(Extended(a) + b), Drehe's sum. Where the doubles' own sum is exact (its TwoSum error
// is 0: a turtle's whole degrees) both roundings give it, without the soft type; an error of
// NaN (an infinity, an overflow, a NaN) takes the soft type's way too.
inline double ExtendedSum(double a, double b) {
#if KB_EXTENDED_IS_LONG_DOUBLE
    return static_cast<double>(static_cast<long double>(a) + b);
#else
    const double s = a + b, bb = s - a, e = (a - (s - bb)) + (b - bb);
    if (e == 0) return s;
    return static_cast<double>(SoftExtended(a) + SoftExtended(b));
#endif
}

// Drehe's reduction: the remainder by 360 from 360 up (exact, as the repeated subtraction);
// infinity gives the x87's negative NaN on every processor; NaN and the rest stay.
double HeadingBelow360Far(double kurs); // from 720 up
inline double HeadingBelow360(double kurs) {
    if (!(kurs >= 360)) return kurs;
    return kurs < 720 ? kurs - 360 : HeadingBelow360Far(kurs); // exact below 720 (Sterbenz)
}

// Sine and cosine of a, by the pen's one rule on every processor:
//   0 and 0 for |a| >= 2^63 and infinities; NaN gives a itself for both;
//   otherwise a is reduced by pi/2 to the x87's 66 bits (a - n * pi66/2, exact), and the sine
//   and cosine of the remainder are computed in 128-bit integers to within 2^-108 and rounded
//   once to a 64-bit mantissa.
// That is the x87's fsincos where the instruction is correctly rounded, which it is not always:
// on the processor measured it was one unit off in 2% of the headings between 0 and 360 (see
// bench/README.md), and another maker's microcode may differ again. Integers give the same
// bits everywhere; the result is the correctly rounded one unless the exact value lies within
// 2^-108 of a halfway point, which no heading measured came near. Most arguments take a shorter
// path (penmath.cpp) that rounds only where its own bound decides: the same bits, faster.
void ExtendedSinCos(SoftExtended a, SoftExtended& s, SoftExtended& c);
void ExtendedSinCosExact(SoftExtended a, SoftExtended& s, SoftExtended& c); // no short path: checks
#if KB_EXTENDED_IS_LONG_DOUBLE
void ExtendedSinCos(long double a, long double& s, long double& c); // the same, by ToSoft
#endif
// ExtendedSinCos(HeadingAngle(kurs)), the same bits, without the angle's round trip.
void HeadingSinCos(double kurs, Extended& s, Extended& c);

// Nearest (halves to even) and toward zero, saturating at the int32 range, NaN 0: the
// run-time's Round and Trunc for the soft type (long double has its own in runtime.h).
std::int32_t Round(SoftExtended v);
std::int32_t Trunc(SoftExtended v);

} // namespace kb
