// The system's facts on Windows, shared by the Win32 door and the headless one.
#include "platform.h"

#include <windows.h>

#include <vector>

namespace kb::platform {

std::string program_path() {
    std::vector<wchar_t> buf(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        if (n < buf.size()) {
            // The toolkit takes the name apart at '\\' and '.', which UTF-8 keeps as they are.
            const int bytes = WideCharToMultiByte(CP_UTF8, 0, buf.data(), static_cast<int>(n),
                                                  nullptr, 0, nullptr, nullptr);
            std::string path(static_cast<std::size_t>(bytes), '\0');
            WideCharToMultiByte(CP_UTF8, 0, buf.data(), static_cast<int>(n), path.data(), bytes,
                                nullptr, nullptr);
            return path;
        }
        if (buf.size() >= 32768) return {}; // the longest path Windows has
        buf.resize(buf.size() * 2);
    }
}

char decimal_separator() {
    wchar_t sep[8] = {};
    // The user's regional settings, as the control panel shows them.
    if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, sep, 8) < 2) return '.';
    // A separator outside ASCII or longer than one character has no place in an 8-bit string.
    if (sep[1] != L'\0' || sep[0] == L'\0' || sep[0] > 0x7F) return '.';
    return static_cast<char>(sep[0]);
}

bool fence_threads() {
    FlushProcessWriteBuffers();
    return true;
}

} // namespace kb::platform
