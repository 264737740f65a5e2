// The system's facts on POSIX systems, shared by the SDL2 and the headless door.
#include "platform.h"

#include <cstdlib>
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/membarrier.h>
#include <sys/syscall.h>
#endif
#if defined(__APPLE__)
#include <xlocale.h>
#endif

namespace kb::platform {

std::string program_path() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) return std::string(buf, static_cast<std::size_t>(n));
    return {};
}

char decimal_separator() {
    const char* name = nullptr;
    for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0') {
            name = value;
            break;
        }
    }
    if (name == nullptr) return '.';
    // setlocale would change how the whole program prints and parses numbers.
    const locale_t locale = newlocale(LC_NUMERIC_MASK, name, locale_t{});
    if (locale == locale_t{}) return '.';
    const char* radix = nl_langinfo_l(RADIXCHAR, locale);
    // A multi-byte radix (some locales use U+066B) has no place in an 8-bit string.
    const char c = (radix != nullptr && radix[0] != '\0' && radix[1] == '\0') ? radix[0] : '.';
    freelocale(locale);
    return c;
}

bool fence_threads() {
#if defined(__linux__) && defined(SYS_membarrier)
    static const bool registered =
        syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
    return registered && syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0;
#else
    return false;
#endif
}

} // namespace kb::platform
