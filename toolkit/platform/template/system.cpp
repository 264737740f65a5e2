// The template system: every function of the system's contract (platform/system.h), each with
// its contract, each answering as a system that has none of it: no presenter thread (no
// fence), no signals caught.
#include "platform/system.h"

#include <cstdlib>
#include <string>

namespace kb::platform {

std::string program_path() { return {}; } // of the running program; empty when unknown
char decimal_separator() { return '.'; }  // of the user's settings; '.' when unknown
// Every thread of the process passes a full memory barrier before this returns; the first call
// sets it up. False where the system has none: the toolkit then runs without its presenter
// thread.
bool fence_threads() { return false; }
// The library's one place to wait, for `ns` nanoseconds at most: a cooperative platform hands
// control back to its host here; a threaded one sleeps, and with `ns` 0 returns at once.
// Until::Wake: a wake() ends it early too, and `ns` negative is no limit (the presenter's).
void yield(long long, Until) {}
// Ends the presenter's yield; from a signal handler and from any thread. A wake while nobody
// waits is kept for the next yield that waits for one.
void wake() {}
// From now on the calling thread's sleep keeps to tens of microseconds; false where it cannot.
bool fine_sleep() { return false; }
// Ctrl+C and SIGTERM: `notify` runs on arrival, in a signal handler's bounds (lock-free atomics
// and wake() only); whatever handled the interrupt before still does afterwards.
void catch_interrupts(void (*)(int)) {}
// The interrupt's own default end, with its own exit status, at once.
void end_by_interrupt(int interrupt) { std::_Exit(128 + interrupt); }
// True once the process end has already ended every thread but the calling one. What they held
// (the toolkit, a lock) stays held for good.
bool other_threads_ended() { return false; }

} // namespace kb::platform
