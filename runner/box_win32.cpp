/*
 * Runs a program inside a Windows job object that limits it and ends all it started. The start
 * converts the UTF-8 setup to UTF-16, sets the job's limits and lets the suspended process run
 * only once it belongs to the job. The limits are also kept in the object, because over_limits
 * measures the job's processes itself and has to be called repeatedly while the program runs. What
 * it adds up as CPU time is also what cpu_time_up looks at first. To finish, kill_all comes before
 * wait_gone, which ends stragglers until the job is empty.
 */
#include "box_win32.h"

#include <windows.h>
// After windows.h: GetProcessMemoryInfo from kernel32, without psapi.dll.
#include <psapi.h>
#include <winternl.h>

#include <algorithm>
#include <vector>

namespace kbrun {

// The first call only measures, the second converts. The length is passed explicitly, so no
// terminator is counted in n. Empty input returns early because the API treats a length of 0 as an
// error.
std::wstring wide(const std::string& s) {
    if (s.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

// The reverse of wide, with the same measuring call. The last two arguments have to be null for
// CP_UTF8.
std::string utf8(const std::wstring& w) {
    if (w.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                        nullptr);
    return s;
}

// Joins the arguments so that the usual Windows argument parsing splits them back into the same
// strings. An empty argument must be quoted too, or it would vanish from the line.
std::wstring command_line(const std::vector<std::string>& argv) {
    std::wstring line;
    for (const std::string& a : argv) {
        const std::wstring w = wide(a);
        if (!line.empty()) line += L' ';
        if (!w.empty() && w.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
            line += w;
            continue;
        }
        // Backslashes double only before a quote, their own or the closing one.
        line += L'"';
        std::size_t slashes = 0;
        for (wchar_t c : w) {
            if (c == L'\\') {
                ++slashes;
                continue;
            }
            // Before a quote, n backslashes become 2n + 1, the last one escaping the quote: one
            // backslash and a quote give three backslashes and the quote. Before any other
            // character the count stays as it was.
            line.append(c == L'"' ? 2 * slashes + 1 : slashes, L'\\');
            slashes = 0;
            line += c;
        }
        // Backslashes at the end stand before the closing quote, so they double: a folder name
        // with a space and one final backslash ends in two.
        line.append(2 * slashes, L'\\');
        line += L'"';
    }
    return line;
}

JobBox::JobBox() { job_ = CreateJobObjectW(nullptr, nullptr); }

// Closing the last handle of the job ends whatever still runs in it, by the kill-on-close limit
// set in start. Closing process_ alone ends nothing.
JobBox::~JobBox() {
    if (process_) CloseHandle(process_);
    if (job_) CloseHandle(job_);
}

bool JobBox::start(const JobSetup& s, std::string* why) {
    if (!job_) {
        *why = "kein Job-Objekt";
        return false;
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // A reference into limits: the flags added below join the first two, so the second
    // SetInformationJobObject keeps kill-on-close.
    DWORD& flags = limits.BasicLimitInformation.LimitFlags;
    flags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    // Set alone first, so that a refusal of this one limit can be told from a refusal of the
    // others. Without it start gives up; a failure of the later call is only noted in
    // facts_.limits.
    facts_.kill_on_close =
        SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    if (!facts_.kill_on_close) {
        *why = "das Job-Objekt nimmt \"beenden beim Schließen\" nicht an";
        return false;
    }
    if (s.memory) {
        flags |= JOB_OBJECT_LIMIT_PROCESS_MEMORY;
        limits.ProcessMemoryLimit = static_cast<SIZE_T>(s.memory);
    }
    if (s.processes > 0) {
        flags |= JOB_OBJECT_LIMIT_ACTIVE_PROCESS;
        limits.BasicLimitInformation.ActiveProcessLimit = static_cast<DWORD>(s.processes);
    }
    if (s.cpu_seconds > 0) {
        flags |= JOB_OBJECT_LIMIT_JOB_TIME;
        // Job times count in units of 100 ns: 2.5 seconds become 25,000,000.
        limits.BasicLimitInformation.PerJobUserTimeLimit.QuadPart =
            static_cast<LONGLONG>(s.cpu_seconds * 1e7);
    }
    memory_ = s.memory;
    processes_ = s.processes;
    cpu_limit_ = s.cpu_seconds > 0 ? static_cast<std::uint64_t>(s.cpu_seconds * 1e7) : 0;
    facts_.limits =
        SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits);

    // The environment block is a run of NUL-terminated strings closed by one more NUL, hence the
    // extra one after the loop.
    std::wstring env;
    for (const std::string& e : s.env) env += wide(e) + L'\0';
    env += L'\0';
    // Not const, since CreateProcessW may write into the command-line buffer.
    std::wstring line = command_line(s.argv);
    const std::wstring work = wide(s.work);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    // The three handles must be inheritable, or the child cannot use them although inheritance is
    // switched on below.
    si.hStdInput = s.in;
    si.hStdOutput = s.out;
    si.hStdError = s.err;
    PROCESS_INFORMATION pi{};
    // Suspended until it is in the job, so that nothing it starts is outside.
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                        CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW,
                        env.data(), work.c_str(), &si, &pi)) {
        // Read at once, before another API call can replace it.
        const DWORD e = GetLastError();
        *why = e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? "die Datei gibt es nicht"
               : e == ERROR_BAD_EXE_FORMAT                            ? "kein Windows-Programm"
                                           : "Fehler " + std::to_string(e) + " beim Start";
        return false;
    }
    if (!AssignProcessToJobObject(job_, pi.hProcess)) {
        *why = "AssignProcessToJobObject: Fehler " + std::to_string(GetLastError());
        // Still suspended and outside the job, so closing the job would not end it; it has to be
        // terminated by hand.
        TerminateProcess(pi.hProcess, 1);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        return false;
    }
    ResumeThread(pi.hThread);
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    return true;
}

// Waits for the program itself, not for processes it started. Zero or less only polls; otherwise
// the time is rounded to the nearest millisecond. False also when nothing was started.
bool JobBox::wait(double seconds) {
    const DWORD ms = seconds <= 0 ? 0 : static_cast<DWORD>(seconds * 1000 + 0.5);
    return process_ && WaitForSingleObject(process_, ms) == WAIT_OBJECT_0;
}

// While the program still runs, Windows reports 259 (STILL_ACTIVE) here, so wait should have
// succeeded first.
std::uint32_t JobBox::exit_code() const {
    DWORD code = 0;
    if (!process_ || !GetExitCodeProcess(process_, &code)) return 0xFFFFFFFFu;
    return code;
}

// Two sources: the sum of the last over_limits call, then the job's own accounting. The limit flag
// is checked because an unset limit of 0 would count as reached.
bool JobBox::cpu_time_up() const {
    if (cpu_limit_ && cpu_used_ >= cpu_limit_) return true;
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION a{};
    JOBOBJECT_BASIC_LIMIT_INFORMATION l{};
    return QueryInformationJobObject(job_, JobObjectBasicAccountingInformation, &a, sizeof a,
                                     nullptr) &&
           QueryInformationJobObject(job_, JobObjectBasicLimitInformation, &l, sizeof l, nullptr) &&
           (l.LimitFlags & JOB_OBJECT_LIMIT_JOB_TIME) &&
           a.TotalUserTime.QuadPart >= l.PerJobUserTimeLimit.QuadPart;
}

namespace {

// The processes of the job now, up to 1024.
std::vector<DWORD> processes_of(HANDLE job) {
    // ULONG_PTR elements give the list the alignment its entries need.
    std::vector<ULONG_PTR> buffer(2 + 1024); // the list's header, then its entries
    auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buffer.data());
    list->NumberOfAssignedProcesses = 1024;
    std::vector<DWORD> ids;
    if (QueryInformationJobObject(job, JobObjectBasicProcessIdList, list,
                                  static_cast<DWORD>(buffer.size() * sizeof(ULONG_PTR)), nullptr))
        for (DWORD i = 0; i < list->NumberOfProcessIdsInList; ++i)
            ids.push_back(static_cast<DWORD>(list->ProcessIdList[i]));
    return ids;
}

} // namespace

// The ntdll calls act on a whole process and are looked up by name. Suspensions are counted per
// thread, so each one needs its own resume.
bool JobBox::suspend_all(bool suspend) {
    using NtCall = LONG(NTAPI*)(HANDLE);
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto call = ntdll ? reinterpret_cast<NtCall>(reinterpret_cast<void*>(GetProcAddress(
                                  ntdll, suspend ? "NtSuspendProcess" : "NtResumeProcess")))
                            : nullptr;
    if (!call) return false;
    bool all = true;
    for (DWORD id : processes_of(job_)) {
        const HANDLE h = OpenProcess(PROCESS_SUSPEND_RESUME, FALSE, id);
        // The call stands before all in the condition, so one failure does not keep the remaining
        // processes from being handled. A process that cannot be opened makes the result false.
        all = h && call(h) >= 0 && all;
        if (h) CloseHandle(h);
    }
    return all;
}

namespace {

// The user time of each process of the system, by process id, as the system lists them (what a
// task manager shows; Wine fills it where it leaves a job's accounting empty).
std::map<std::uint32_t, std::uint64_t> user_times() {
    using Query = LONG(NTAPI*)(ULONG, void*, ULONG, ULONG*);
    static const auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    std::map<std::uint32_t, std::uint64_t> times;
    if (!query) return times;
    constexpr ULONG kProcesses = 5; // SystemProcessInformation
    constexpr LONG kTooSmall = static_cast<LONG>(0xC0000004);
    std::vector<ULONG_PTR> buffer(1 << 14);
    LONG status;
    ULONG needed = 0;
    // Processes may appear between two calls, so the buffer grows past the size asked for. With
    // 8-byte elements, 16384 of them and 400,000 bytes needed, the next size is 32768 + 50000 =
    // 82768.
    while ((status = query(kProcesses, buffer.data(),
                           static_cast<ULONG>(buffer.size() * sizeof(ULONG_PTR)), &needed)) ==
               kTooSmall &&
           buffer.size() < (1u << 24))
        buffer.resize(buffer.size() * 2 + needed / sizeof(ULONG_PTR));
    // Also taken when the buffer reached its cap and is still too small; callers then get an empty
    // map.
    if (status < 0) return times;
    const auto* at = reinterpret_cast<const unsigned char*>(buffer.data());
    for (;;) {
        const auto* p = reinterpret_cast<const SYSTEM_PROCESS_INFORMATION*>(at);
        times[static_cast<std::uint32_t>(reinterpret_cast<ULONG_PTR>(p->UniqueProcessId))] =
            static_cast<std::uint64_t>(p->UserTime.QuadPart);
        // The offset counts bytes from the current entry, hence the byte pointer; 0 marks the last
        // entry.
        if (!p->NextEntryOffset) break;
        at += p->NextEntryOffset;
    }
    return times;
}

} // namespace

// Checks the process count, then CPU time, then memory, and reports the first one exceeded. With a
// limit of 5 processes, 5 pass and 6 are over, while CPU time is over as soon as it reaches its
// limit.
JobBox::Over JobBox::over_limits() {
    const std::vector<DWORD> ids = processes_of(job_);
    if (processes_ > 0 && ids.size() > static_cast<std::size_t>(processes_)) return Over::Processes;
    if (cpu_limit_) {
        const std::map<std::uint32_t, std::uint64_t> now = user_times();
        // The highest time seen for an id stays in cpu_, so ended processes still count: one last
        // seen at 3 seconds and a running one at 2 make 5.
        for (DWORD id : ids)
            if (auto t = now.find(id); t != now.end()) cpu_[id] = std::max(cpu_[id], t->second);
        cpu_used_ = 0;
        for (const auto& [id, t] : cpu_) cpu_used_ += t;
        if (cpu_used_ >= cpu_limit_) return Over::CpuTime;
    }
    // Memory is compared for each process alone, not summed over the job.
    for (DWORD id : ids) {
        if (!memory_) break;
        const HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
        // A process may have ended since the list was made; one that cannot be opened is passed
        // over.
        if (!h) continue;
        PROCESS_MEMORY_COUNTERS_EX m{};
        m.cb = sizeof m;
        // Wine counts no private bytes, only the working set: written memory, as on Linux.
        const bool over =
            GetProcessMemoryInfo(h, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&m), sizeof m) &&
            (m.PrivateUsage ? m.PrivateUsage : m.WorkingSetSize) > memory_;
        CloseHandle(h);
        if (over) return Over::Memory;
    }
    return Over::Nothing;
}

// Only asks for the end, with exit code 1 for the processes; wait_gone confirms it.
void JobBox::kill_all() {
    if (job_) TerminateJobObject(job_, 1);
}

// Ends whatever it finds in the job, so it must not be used merely to watch a running program.
bool JobBox::wait_gone(double seconds) {
    const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
    for (;;) {
        JOBOBJECT_BASIC_ACCOUNTING_INFORMATION a{};
        if (!QueryInformationJobObject(job_, JobObjectBasicAccountingInformation, &a, sizeof a,
                                       nullptr))
            return false;
        // Wine leaves the job's count at 0 and can let a child that was being made as the job
        // ended join it afterwards: its list of processes is asked too, and whoever is on it ended.
        const std::vector<DWORD> left = processes_of(job_);
        if (a.ActiveProcesses == 0 && left.empty()) return true;
        for (DWORD id : left) {
            const HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, id);
            if (h) TerminateProcess(h, 1), CloseHandle(h);
        }
        // Tested after the work, so even a wait of 0 seconds makes one full round.
        if (GetTickCount64() >= until) return false;
        Sleep(10);
    }
}

} // namespace kbrun
