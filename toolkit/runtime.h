// The run-time helpers the pens rely on.
#pragma once

#include "penmath.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace kb {

// Nearest integer, halves to the even neighbour. Saturates at the int32 range; NaN gives 0.
// Rounds in the current rounding mode: a program must leave it at its default, to nearest.
inline std::int32_t Round(long double v);
// The same for a double, without the x87 round trip through memory (pen_bench Gehe/*).
inline std::int32_t Round(double v);
// Toward zero. Saturates at the int32 range; NaN gives 0.
inline std::int32_t Trunc(long double v);

// The pen's rule (penmath.h): the x87's reduction, rounded once, the same on every processor.
// Both 0 for |a| >= 2^63 (infinity too), the range the x87 instructions leave unreduced.
Extended Sin(Extended a);
Extended Cos(Extended a);
// Sin and Cos of one angle at once, the same values as the two calls.
void SinCos(Extended a, Extended& s, Extended& c);

// General format, 15 significant digits: "2,5", "7", "1E15", "1E-5", "INF", "-NAN"; -0 is "0".
// The decimal separator is the locale's (LC_ALL, LC_NUMERIC, LANG), read once.
std::string FloatToStr(long double v);
// A tie at the 15th digit goes to even, as printf rounds: 1e14 + 0.5 gives "100000000000000".
std::string FloatToStr(long double v, char decimal_separator);
// '.' when the named locale cannot be loaded. Never touches the program's own locale.
char DecimalSeparator();

// Inline, and without libm's llrintl call: the pens round every step (runtime_bench Round/*,
// Trunc/*).
namespace detail {
constexpr long double kTwo31 = 2147483648.0L;
inline std::int64_t nearest(long double v) { // in the current rounding mode, as llrintl
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
    std::int64_t n;
    asm("fistpll %0" : "=m"(n) : "t"(v) : "st");
    return n;
#else
    return std::llrint(v);
#endif
}
// A double by SSE, without the x87 round trip through memory: it rounds in its own register's
// mode, which the C library sets with the x87's. A double is exact as a long double, so both
// give the same integer.
inline std::int64_t nearest(double v) {
#if defined(__x86_64__)
    return _mm_cvtsd_si64(_mm_set_sd(v));
#else
    return std::llrint(v);
#endif
}
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
// SSE3's truncating store, which nearly every x86-64 processor has; false until set in the
// static initialisation, where the general path below serves. Asked as the rasterizer asks
// for AVX: the processor's features read first, since this may run before libgcc's own
// initialisation.
inline const bool has_fisttp = (__builtin_cpu_init(), __builtin_cpu_supports("sse3"));
// Truncates whatever the rounding mode, without changing it.
inline std::int64_t trunc_fisttp(long double v) {
    std::int64_t n;
    asm("fisttpll %0" : "=m"(n) : "t"(v) : "st");
    return n;
}
#endif
inline std::int32_t trunc_stepped(long double v) { // |v| < 2^31
    const long double a = std::fabs(v);
    std::int64_t n = nearest(a);
    if (static_cast<long double>(n) > a) --n; // now below 2^31
    // The sign by a comparison, not signbit's x87 examination (half of this call's time); -0
    // gives 0 either way.
    return static_cast<std::int32_t>(v < 0 ? -n : n);
}
inline std::int32_t saturated(long double v) {
    return std::isnan(v)     ? 0
           : std::signbit(v) ? std::numeric_limits<std::int32_t>::min()
                             : std::numeric_limits<std::int32_t>::max();
}
// The range is tested on the converted integer, not on the value: a value beyond the int32 range
// converts to one beyond it too, and a value beyond 2^63 or NaN to INT64_MIN, so the common case
// pays one integer comparison (pen_bench Gehe/short/pen, Kreis/*/r1/pen). Like any conversion
// of such a value, that raises the invalid-operation flag, which stays masked.
inline bool fits(std::int64_t n) { return n == static_cast<std::int32_t>(n); }
// Round's body for either type.
template <class F> std::int32_t rounded(F v) {
    const std::int64_t n = nearest(v); // just below 2^31 rounds up to it, beyond the range
    return fits(n) ? static_cast<std::int32_t>(n) : saturated(v);
}
} // namespace detail

inline std::int32_t Round(long double v) { return detail::rounded(v); }
inline std::int32_t Round(double v) { return detail::rounded(v); }

inline std::int32_t Trunc(long double v) {
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
    if (detail::has_fisttp) {
        const std::int64_t n = detail::trunc_fisttp(v);
        return detail::fits(n) ? static_cast<std::int32_t>(n) : detail::saturated(v);
    }
#endif
    if (!(std::fabs(v) < detail::kTwo31)) return detail::saturated(v);
    return detail::trunc_stepped(v);
}

} // namespace kb
