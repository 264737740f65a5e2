// The system on Linux with glibc, shared by the SDL2 and the headless door.
#include "platform/system.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <langinfo.h>
#include <locale.h>
#include <semaphore.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/membarrier.h>
#include <sys/prctl.h>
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

namespace {

sem_t* alarm_clock() {
    static sem_t* s = [] {
        auto* p = new sem_t;
        sem_init(p, 0, 0);
        return p;
    }();
    return s;
}

void (*g_notify)(int) = nullptr;
struct sigaction g_before[2], g_ours;
constexpr int kInterrupts[2] = {SIGINT, SIGTERM};

void on_interrupt(int sig, siginfo_t* info, void* context) {
    const int saved = errno;
    const int i = sig == SIGINT ? 0 : 1;
    const struct sigaction& before = g_before[i];
    if (before.sa_handler == SIG_IGN) return;
    if (g_notify) g_notify(sig);
    if (before.sa_handler == SIG_DFL) end_by_interrupt(sig);
    if (before.sa_flags & SA_SIGINFO)
        before.sa_sigaction(sig, info, context);
    else
        before.sa_handler(sig);
    sigaction(sig, &g_ours, nullptr); // SDL's handler puts itself back with signal()
    errno = saved;
}

} // namespace

void wake() { sem_post(alarm_clock()); }

void yield(long long ns, Until wakes) {
    if (wakes == Until::Time) {
        if (ns <= 0) return;
        timespec left{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        while (nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
        return;
    }
    sem_t* s = alarm_clock();
    if (ns < 0) {
        while (sem_wait(s) != 0 && errno == EINTR) {
        }
        return;
    }
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += static_cast<time_t>(ns / 1000000000);
    until.tv_nsec += static_cast<long>(ns % 1000000000);
    if (until.tv_nsec >= 1000000000) {
        until.tv_nsec -= 1000000000;
        ++until.tv_sec;
    }
    while (sem_clockwait(s, CLOCK_MONOTONIC, &until) != 0 && errno == EINTR) {
    }
}

bool fine_sleep() {
#if defined(__linux__)
    // Linux lets a timed wait overrun by 50 us by default; a tick of 250 us wants less.
    prctl(PR_SET_TIMERSLACK, 5000UL, 0UL, 0UL, 0UL);
#endif
    return true;
}

void catch_interrupts(void (*notify)(int)) {
    static bool caught = false;
    if (caught) return; // the handlers before would be our own
    caught = true;
    alarm_clock(); // not first made inside a signal handler
    g_notify = notify;
    g_ours.sa_sigaction = on_interrupt;
    g_ours.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&g_ours.sa_mask);
    for (int i = 0; i < 2; ++i) sigaction(kInterrupts[i], &g_ours, &g_before[i]);
}

void end_by_interrupt(int sig) {
    signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
    _exit(128 + sig);
}

// A shared library's shut-down runs from exit(), before any thread has gone.
bool other_threads_ended() { return false; }

} // namespace kb::platform
