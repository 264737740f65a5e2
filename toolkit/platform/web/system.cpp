// The system's facts in the browser's worker, and the C library's sleeps, which there must give
// the worker back to its event loop instead of spinning: the page goes on receiving pictures
// and input while the program sleeps.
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
// The one place to wait. With 0 at once: the door's poll already gives the page its turn.
void yield(long long ns, Until) {
    if (ns != 0) kb_web_sleep(ns < 0 ? 1e9 : static_cast<double>(ns) / 1e6);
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
    kb_web_sleep(static_cast<double>(req->tv_sec) * 1e3 + static_cast<double>(req->tv_nsec) / 1e6);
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
