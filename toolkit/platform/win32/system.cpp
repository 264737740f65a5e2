// The system's facts on Windows, shared by the Win32 door and the headless one.
#include "platform/system.h"

#include "platform/headless/picture.h"

#include <windows.h>

#include <string>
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
    // The grading runner's choice (de_DE.UTF-8 as de-DE; C and POSIX: '.'), else the user's
    // regional settings, as the control panel shows them.
    char chosen[LOCALE_NAME_MAX_LENGTH] = {};
    const DWORD n = GetEnvironmentVariableA(headless::kLocaleVariable, chosen, sizeof chosen);
    const bool runner = n > 0 && n < sizeof chosen;
    std::wstring name;
    for (const char* c = chosen; runner && *c && *c != '.' && *c != '@'; ++c)
        name += *c == '_' ? L'-' : static_cast<wchar_t>(static_cast<unsigned char>(*c));
    if (runner && (name.empty() || name == L"C" || name == L"POSIX")) return '.';
    const wchar_t* locale = runner ? name.c_str() : LOCALE_NAME_USER_DEFAULT;
    if (GetLocaleInfoEx(locale, LOCALE_SDECIMAL, sep, 8) < 2) return '.';
    // A separator outside ASCII or longer than one character has no place in an 8-bit string.
    if (sep[1] != L'\0' || sep[0] == L'\0' || sep[0] > 0x7F) return '.';
    return static_cast<char>(sep[0]);
}

namespace {

HANDLE alarm_clock() {
    static const HANDLE s = CreateSemaphoreW(nullptr, 0, 0x7FFFFFFF, nullptr);
    return s;
}

} // namespace

bool fence_threads() {
    FlushProcessWriteBuffers();
    return true;
}

void wake() { ReleaseSemaphore(alarm_clock(), 1, nullptr); }

void yield(long long ns, Until wakes) {
    if (wakes == Until::Time) {
        if (ns > 0) Sleep(static_cast<DWORD>((ns + 999999) / 1000000));
        return;
    }
    const DWORD ms = ns < 0 ? INFINITE : static_cast<DWORD>((ns + 999999) / 1000000);
    WaitForSingleObject(alarm_clock(), ms);
}

// Timed waits end on the system timer's ticks, 1-16 ms apart.
bool fine_sleep() { return false; }

// The Win32 door answers the console's Ctrl+C itself: the close query at the next pump, and
// Windows' own end for a program that has not begun to end within half a second.
void catch_interrupts(void (*)(int)) {}

void end_by_interrupt(int) {
    ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT)); // what Windows' own handler gives
}

// ExitProcess ends the other threads first, then runs the DLLs' shut-downs (DLL_PROCESS_DETACH),
// where the DLL's exit handlers run; ntdll says when that is under way.
bool other_threads_ended() {
    using InProgress = BOOLEAN(WINAPI*)();
    static const auto in_progress = reinterpret_cast<InProgress>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlDllShutdownInProgress")));
    return in_progress && in_progress();
}

} // namespace kb::platform
