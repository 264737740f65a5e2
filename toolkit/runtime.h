// The run-time helpers the pens rely on.
#pragma once

#include <cstdint>
#include <string>

namespace kb {

// Nearest integer, halves to the even neighbour. Saturates at the int32 range; NaN gives 0.
// Rounds in the current rounding mode: a program must leave it at its default, to nearest.
std::int32_t Round(long double v);
// Toward zero. Saturates at the int32 range; NaN gives 0.
std::int32_t Trunc(long double v);

// Both 0 for |a| >= 2^63 (infinity too), the range the x87 instructions leave unreduced.
long double Sin(long double a);
long double Cos(long double a);
// Sin and Cos of one angle at once, the same values as the two calls.
void SinCos(long double a, long double& s, long double& c);

// General format, 15 significant digits: "2,5", "7", "1E15", "1E-5", "INF", "-NAN"; -0 is "0".
// The decimal separator is the locale's (LC_ALL, LC_NUMERIC, LANG), read once.
std::string FloatToStr(long double v);
// A tie at the 15th digit goes to even, as printf rounds: 1e14 + 0.5 gives "100000000000000".
std::string FloatToStr(long double v, char decimal_separator);
// '.' when the named locale cannot be loaded. Never touches the program's own locale.
char DecimalSeparator();

} // namespace kb
