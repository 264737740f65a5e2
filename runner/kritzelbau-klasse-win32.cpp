// kritzelbau-klasse on Windows: the same options, folders, table, gallery, last line and exit
// status as on Linux (kritzelbau-klasse.cpp says what they mean). This file holds what Windows
// does its own way (klasse.h): every program runs in a Job Object that its time limit closes,
// the library's flags come from the zip's kritzelbau.pc without pkg-config, and each built
// program gets the library's DLL beside it.
#include "box_win32.h"
#include "klasse.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <windows.h>

namespace fs = std::filesystem;

namespace kbklasse {

const char* const kExe = ".exe";

namespace {

// Reads a pipe into a string (its first `bound` bytes) on a thread of its own.
struct PipeReader {
    HANDLE pipe = nullptr, thread = nullptr;
    std::string* into = nullptr;
    std::size_t bound = 1 << 16;

    static DWORD WINAPI run(void* self) {
        auto* r = static_cast<PipeReader*>(self);
        char buf[4096];
        DWORD n = 0;
        while (ReadFile(r->pipe, buf, sizeof buf, &n, nullptr) && n > 0)
            if (r->into->size() < r->bound) r->into->append(buf, n);
        return 0;
    }
    void finish() {
        if (!thread) return;
        // A handle that escaped the job could keep the pipe open: its read is cancelled.
        if (WaitForSingleObject(thread, 2000) != WAIT_OBJECT_0) {
            CancelSynchronousIo(thread);
            WaitForSingleObject(thread, 1000);
        }
        CloseHandle(thread);
    }
};

// A handle is inherited by every process started while it is inheritable, whichever thread
// starts it: so handles are made inheritable, given to the one program and closed here only
// while holding this.
std::mutex starting;

} // namespace

Ran run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                const std::string& out_path, double limit, std::string* out) {
    Ran r;
    kbrun::JobBox box;
    PipeReader reader;
    const ULONGLONG t0 = GetTickCount64();
    bool started = false;
    {
        std::lock_guard<std::mutex> lock(starting);
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        const std::wstring path = kbrun::wide(out_path);
        DeleteFileW(path.c_str());
        const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        const HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        HANDLE write_end = nullptr;
        if (out && CreatePipe(&reader.pipe, &write_end, &inherit, 0))
            SetHandleInformation(reader.pipe, HANDLE_FLAG_INHERIT, 0);
        if (file != INVALID_HANDLE_VALUE && in != INVALID_HANDLE_VALUE && (!out || write_end)) {
            kbrun::JobSetup s;
            s.argv = argv;
            s.env = env;
            std::error_code ec;
            s.work = fs::current_path(ec).u8string();
            s.in = in;
            s.out = out ? write_end : file;
            s.err = file;
            std::string why;
            started = box.start(s, &why);
        }
        for (HANDLE h : {file, in, write_end})
            if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    if (out && reader.pipe) {
        reader.into = out;
        reader.thread = CreateThread(nullptr, 0, PipeReader::run, &reader, 0, nullptr);
    }
    if (started) {
        r.started = true;
        r.timed_out = !box.wait(limit);
        const std::uint32_t code = box.exit_code();
        box.kill_all(); // whatever it left in its job
        box.wait_gone(5);
        if (!r.timed_out) r.status = code < 0xC0000000u ? static_cast<int>(code) : -1;
    }
    reader.finish();
    if (reader.pipe) CloseHandle(reader.pipe);
    r.seconds = static_cast<double>(GetTickCount64() - t0) / 1000;
    return r;
}

std::string own_folder() {
    std::wstring buf(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0 || n >= buf.size()) return ".";
    buf.resize(n);
    return fs::path(buf).parent_path().u8string();
}

std::vector<std::string> own_environment() {
    std::vector<std::string> env;
    wchar_t* block = GetEnvironmentStringsW();
    if (!block) return env;
    for (const wchar_t* e = block; *e; e += std::wcslen(e) + 1) env.push_back(kbrun::utf8(e));
    FreeEnvironmentStringsW(block);
    return env;
}

// The zip's lib/pkgconfig/kritzelbau.pc read here: a teacher's MinGW rarely has pkg-config.
// Its words are split before ${...} is replaced, so a prefix with blanks stays one word.
bool library_flags(const std::string& bin, std::vector<std::string>& flags, std::string* why) {
    const fs::path pc = fs::u8path(bin).parent_path() / "lib" / "pkgconfig" / "kritzelbau.pc";
    std::ifstream in(pc);
    if (!in) {
        *why = "es fehlt " + pc.u8string();
        return false;
    }
    std::map<std::string, std::string> vars = {{"pcfiledir", pc.parent_path().u8string()}};
    auto expand = [&vars](const std::string& text) {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const std::size_t end = text.compare(i, 2, "${") == 0 ? text.find('}', i) : i;
            if (end == i || end == std::string::npos) {
                out += text[i];
                continue;
            }
            out += vars[text.substr(i + 2, end - i - 2)];
            i = end;
        }
        return out;
    };
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t eq = line.find('='), colon = line.find(':');
        if (eq != std::string::npos && (colon == std::string::npos || eq < colon)) {
            vars[line.substr(0, eq)] = expand(line.substr(eq + 1));
        } else if (line.rfind("Cflags:", 0) == 0 || line.rfind("Libs:", 0) == 0) {
            for (const std::string& w : words(line.substr(colon + 1))) flags.push_back(expand(w));
        }
    }
    return true;
}

std::string make_scratch() {
    std::error_code ec;
    const fs::path tmp = fs::temp_directory_path(ec);
    for (int n = 0; n < 1000; ++n) {
        const fs::path p = tmp / ("kritzelbau-klasse-" + std::to_string(GetCurrentProcessId()) +
                                  "-" + std::to_string(GetTickCount64()) + "-" + std::to_string(n));
        if (fs::create_directory(p, ec)) return p.u8string();
    }
    return {};
}

// Windows finds a DLL beside the program; the pupil's has its own copy, as on a pupil's disk.
// One copy at a time: Wine lets copies of one file at once fail now and then.
void ready_to_run(const std::string& bin, const std::string& program) {
    static std::mutex copying;
    std::lock_guard<std::mutex> lock(copying);
    const fs::path dll = fs::u8path(bin) / "libkritzelbau.dll";
    const fs::path beside = fs::u8path(program).parent_path() / "libkritzelbau.dll";
    for (int attempt = 0; attempt < 5 && !CopyFileW(dll.c_str(), beside.c_str(), FALSE); ++attempt)
        Sleep(50);
}

} // namespace kbklasse

// wmain: the arguments as the system has them (UTF-16), made UTF-8 for the rest.
int wmain(int argc, wchar_t** wargv) {
    // Its own standard handles reach no program it starts, nor what those start in turn.
    for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE})
        SetHandleInformation(GetStdHandle(which), HANDLE_FLAG_INHERIT, 0);
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.push_back(kbrun::utf8(wargv[i]));
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return kbklasse::grade_class(argc, argv.data());
}
