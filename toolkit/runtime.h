// The run-time helpers the pens rely on.
#pragma once

#include <cstdint>
#include <string>

// Nearest integer, halves to the even neighbour. Saturates at the int32 range; NaN gives 0.
std::int32_t Round(long double v);
// Toward zero. Saturates at the int32 range; NaN gives 0.
std::int32_t Trunc(long double v);

long double Sin(long double a); // 0 for |a| >= 2^63, as the x87 run-time did
long double Cos(long double a); // 1 for |a| >= 2^63

// General format, 15 significant digits: "2,5", "7", "1E15", "1E-5", "INF", "-NAN".
// The decimal separator is the locale's (LC_ALL, LC_NUMERIC, LANG), read once.
std::string FloatToStr(long double v);
std::string FloatToStr(long double v, char decimal_separator);
char DecimalSeparator();
