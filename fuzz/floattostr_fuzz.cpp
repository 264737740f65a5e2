// FloatToStr of any double (raw bits: NaNs with payloads, denormals, the extremes) against a
// formatter built here from the rules alone, with its digits from std::to_chars rather than
// printf; then the text is read back and must lie within half a unit of its 15th digit.
#include "runtime.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace kb;

namespace {

// 15 significant digits, trailing zeros dropped; fixed when the value is 0.d1d2... * 10^e with
// -3 <= e <= 15, else d1.d2...E(e-1); "INF", "NAN" with their sign; -0 is "0".
std::string reference(double v) {
    if (std::isnan(v)) return std::signbit(v) ? "-NAN" : "NAN";
    if (std::isinf(v)) return std::signbit(v) ? "-INF" : "INF";
    if (v == 0) return "0";
    char buf[64];
    const auto r =
        std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, 14);
    const std::string sci(buf, r.ptr); // d.ddddddddddddde[+-]xx
    const std::size_t mark = sci.find('e');
    std::string digits = sci.substr(0, 1) + sci.substr(2, mark - 2);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    const long e = std::strtol(sci.c_str() + mark + 1, nullptr, 10) + 1;
    const long n = static_cast<long>(digits.size());

    std::string out = std::signbit(v) ? "-" : "";
    if (e >= -3 && e <= 15) {
        if (e <= 0)
            out += "0." + std::string(static_cast<std::size_t>(-e), '0') + digits;
        else if (n <= e)
            out += digits + std::string(static_cast<std::size_t>(e - n), '0');
        else
            out += digits.substr(0, static_cast<std::size_t>(e)) + "." +
                   digits.substr(static_cast<std::size_t>(e));
    } else {
        out += digits.substr(0, 1);
        if (n > 1) out += "." + digits.substr(1);
        out += "E" + std::to_string(e - 1);
    }
    return out;
}

[[noreturn]] void fail(const char* what, double v, const std::string& got,
                       const std::string& want) {
    std::fprintf(stderr, "floattostr_fuzz: %s for %.17g (%a): got \"%s\", expected \"%s\"\n", what,
                 v, v, got.c_str(), want.c_str());
    std::abort();
}

void check(double v) {
    const std::string got = FloatToStr(v, '.');
    const std::string want = reference(v);
    if (got != want) fail("wrong text", v, got, want);
    if (!std::isfinite(v)) return;
    // Read back in long double: 15 digits of a value near DBL_MAX may round past the double range.
    char* end = nullptr;
    const long double back = std::strtold(got.c_str(), &end);
    if (*end != '\0') fail("text does not parse", v, got, want);
    const long double a = std::fabs(static_cast<long double>(v));
    const long double unit = std::pow(10.0L, std::floor(std::log10(a)) - 14);
    // Half a unit of the 15th digit (a carry into the next decade only shrinks it), plus slack
    // for the long double arithmetic and the rounding of strtold.
    if (std::fabs(back - static_cast<long double>(v)) > unit * 0.5L * (1 + 1e-12L) + a * 1e-18L)
        fail("read back too far from the value", v, got, want);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i + sizeof(double) <= size; i += sizeof(double)) {
        double v;
        std::memcpy(&v, data + i, sizeof v);
        check(v);
    }
    return 0;
}
