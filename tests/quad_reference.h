#pragma once
// The sine and cosine the pen's rule must give, from libquadmath's quad precision (113 bits):
// the argument reduced by the x87's 66-bit pi/2, correctly rounded to a 64-bit mantissa.
// The reduction is exact while n * pi66/2 fits quad's mantissa (|a| < 2^40). The one file through
// which the tests and the benchmarks take libquadmath.
#include <quadmath.h>

namespace kbref {

inline void quad_sincos66(long double a, long double& s, long double& c) {
    const __float128 p = ldexpq(static_cast<__float128>(0xC90FDAA22168C234ull) * 16 + 0xC, -67);
    const __float128 aq = a, n = roundq(aq / p), r = aq - n * p;
    const __float128 sr = sinq(r), cr = cosq(r);
    switch (static_cast<long long>(n) & 3) {
    case 0:
        s = static_cast<long double>(sr), c = static_cast<long double>(cr);
        break;
    case 1:
        s = static_cast<long double>(cr), c = static_cast<long double>(-sr);
        break;
    case 2:
        s = static_cast<long double>(-sr), c = static_cast<long double>(-cr);
        break;
    default:
        s = static_cast<long double>(-cr), c = static_cast<long double>(sr);
        break;
    }
}

} // namespace kbref
