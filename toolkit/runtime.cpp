/*
 * Formats long doubles as text and computes sine and cosine. Sin and Cos both go through SinCos,
 * so the three agree. The one-argument FloatToStr passes the cached separator to the two-argument
 * one, which lets printf round to 15 digits and then only rearranges them.
 */
#include "runtime.h"

#include "platform/system.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace kb {

void SinCos(Extended a, Extended& s, Extended& c) { ExtendedSinCos(a, s, c); }

Extended Sin(Extended a) {
    Extended s, c;
    SinCos(a, s, c);
    return s;
}

Extended Cos(Extended a) {
    Extended s, c;
    SinCos(a, s, c);
    return c;
}

std::string FloatToStr(long double v, char decimal_separator) {
    const bool negative = std::signbit(v);
    if (std::isnan(v)) return negative ? "-NAN" : "NAN";
    if (std::isinf(v)) return negative ? "-INF" : "INF";
    if (v == 0) return "0";

    // printf rounds correctly and carries into the exponent (9.999...e2 -> 1.00000000000000e+03).
    char buf[64];
    // The sign is dropped here and put back in out, so buf[0] is the first digit.
    std::snprintf(buf, sizeof buf, "%.14Le", std::fabs(v));
    const char* mark = std::strchr(buf, 'e');
    std::string digits(1, buf[0]);
    digits.append(buf + 2, static_cast<std::size_t>(mark - (buf + 2)));
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    // e such that the value is 0.d1d2... * 10^e.
    const long e = std::strtol(mark + 1, nullptr, 10) + 1;
    const long n = static_cast<long>(digits.size());

    std::string out = negative ? "-" : "";
    // 1234.5 has digits 12345 and e = 4, giving 1234, separator, 5. 0.00012 has e = -3, the lowest
    // fixed case: three zeros follow the separator. 1e15 has e = 16 and takes the exponent form.
    if (e >= -3 && e <= 15) {
        if (e <= 0) {
            out += '0';
            out += decimal_separator;
            out.append(static_cast<std::size_t>(-e), '0');
            out += digits;
        } else if (n <= e) {
            out += digits;
            out.append(static_cast<std::size_t>(e - n), '0');
        } else {
            out.append(digits, 0, static_cast<std::size_t>(e));
            out += decimal_separator;
            out.append(digits, static_cast<std::size_t>(e), std::string::npos);
        }
    } else {
        out += digits[0];
        if (n > 1) {
            out += decimal_separator;
            out.append(digits, 1, std::string::npos);
        }
        out += 'E';
        out += std::to_string(e - 1);
    }
    return out;
}

std::string FloatToStr(long double v) { return FloatToStr(v, DecimalSeparator()); }

char DecimalSeparator() {
    // Initialised on the first call; later locale changes go unnoticed.
    static const char separator = platform::decimal_separator();
    return separator;
}

} // namespace kb
