// The system's facts in the browser's worker, its one place to wait, and the C library's sleeps,
// which there must give the worker back to its event loop instead of spinning: the page goes on
// receiving pictures and input while the program sleeps.
#include "platform/system.h"

#include "interface.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <pthread.h>

namespace kb::platform {

std::string program_path() {
    char name[256];
    const int n = kb_web_program(name, sizeof name);
    return std::string(name, static_cast<std::size_t>(n > 0 ? std::min<int>(n, sizeof name) : 0));
}

char decimal_separator() { return static_cast<char>(kb_web_decimal()); }

// No threads without cross-origin isolation, so no presenter: the pump presents, and the sleeps
// below show the picture.
bool fence_threads() { return false; }
// The one place where the worker hands control back to its event loop, and the page's messages
// (input, a new size, a dialog's end) arrive. With 0 for one turn, at most one every kTurnMs:
// the pump asks once a poll interval, and a turn costs an unwind and rewind of the program's
// stack (bench/README.md, "In the browser"). Besides it only the console's read waits
// (door.js). Nothing wakes a yield here: no thread and no signal handler is there to.
namespace {
constexpr double kTurnMs = 4;
double g_last_turn = 0; // kb_web_now() as the last yield came back
} // namespace

void yield(long long ns, Until) {
    if (ns == 0 && kb_web_now() - g_last_turn < kTurnMs) return;
    // A browser's timer fires at once beyond 2^31 ms: a longer pause goes by days.
    constexpr double kDay = 86400e3;
    double ms = ns < 0 ? kDay : static_cast<double>(ns) / 1e6;
    for (; ms > kDay; ms -= kDay) kb_web_yield(kDay);
    kb_web_yield(ms);
    g_last_turn = kb_web_now();
}
void wake() {}
bool fine_sleep() { return false; }
void catch_interrupts(void (*)(int)) {}
void end_by_interrupt(int interrupt) { std::_Exit(128 + interrupt); }
bool other_threads_ended() { return false; }

} // namespace kb::platform

// The C library's sleeps: std::this_thread::sleep_for, usleep and sleep all come here.
extern "C" int nanosleep(const struct timespec* req, struct timespec* rem) {
    if (!req || req->tv_nsec < 0 || req->tv_nsec > 999999999L || req->tv_sec < 0) {
        errno = EINVAL;
        return -1;
    }
    kb_web_show_all(); // no presenter shows it meanwhile
    const long long s = std::min<long long>(req->tv_sec, 1000000000LL); // 31 years at most
    kb::platform::yield(s * 1000000000LL + req->tv_nsec);
    if (rem) rem->tv_sec = 0, rem->tv_nsec = 0;
    return 0;
}

extern "C" int clock_nanosleep(clockid_t, int flags, const struct timespec* req,
                               struct timespec* rem) {
    if (!(flags & TIMER_ABSTIME)) return nanosleep(req, rem) == 0 ? 0 : errno;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    timespec left{req->tv_sec - now.tv_sec, req->tv_nsec - now.tv_nsec};
    if (left.tv_nsec < 0) left.tv_sec -= 1, left.tv_nsec += 1000000000L;
    if (left.tv_sec < 0) return 0;
    return nanosleep(&left, nullptr) == 0 ? 0 : errno;
}

// Without threads the C library refuses every new one, and std::thread ends the program for it.
// A thread runs to its end here instead, at once, on the caller's stack: the text engine's
// preload then simply loads, and a pupil's thread does its work, only not beside the program.
// Its handle is never null (std::thread's detach and join insist), and joining it is at once.
namespace {
std::uintptr_t g_threads = 0; // handles given out
}

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t*, void* (*start)(void*),
                              void* arg) {
    if (thread) *thread = reinterpret_cast<pthread_t>(++g_threads);
    start(arg);
    return 0;
}

extern "C" int pthread_join(pthread_t, void** result) {
    if (result) *result = nullptr;
    return 0;
}
