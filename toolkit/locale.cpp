// The run-time functions that read the user's settings from the system; the rest of runtime.h is
// pure arithmetic (runtime.cpp).
#include "runtime.h"

#include "platform/system.h"

namespace kb {

std::string FloatToStr(long double v) { return FloatToStr(v, DecimalSeparator()); }

char DecimalSeparator() {
    static const char separator = platform::decimal_separator();
    return separator;
}

} // namespace kb
