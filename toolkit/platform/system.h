// The system: the operating system's services beside the windows, the same whichever door
// shows them (program path, decimal separator, the presenter's fence, the one place to wait,
// signals, threads).
#pragma once

#include <string>

namespace kb::platform {

std::string program_path(); // of the running program; empty when unknown
char decimal_separator();   // of the user's settings; '.' when unknown
// Every thread of the process passes a full memory barrier before this returns (Linux
// membarrier, Windows FlushProcessWriteBuffers); the first call sets it up. False where the
// system has none: the toolkit then runs without its presenter thread.
bool fence_threads();
// The library's one place to wait: the presenter's sleeps, a dialog's loop between its looks,
// slow motion's pauses and the pump's turn at each poll all wait here, for `ns` nanoseconds at
// most. A cooperative platform (a browser tab) hands control back to its host here, and comes
// back when the host calls again; a threaded one sleeps, and with `ns` 0 returns at once.
// Until::Wake: a wake() ends it early too, and `ns` negative is no limit; the presenter's own,
// as its one alarm clock (a semaphore) has one sleeper.
enum class Until : bool { Time, Wake };
void yield(long long ns, Until until = Until::Time);
// Ends the presenter's yield; from a signal handler and from any thread. A wake while nobody
// waits is kept for the next yield that waits for one.
void wake();
// From now on the calling thread's sleep keeps to tens of microseconds; false where it cannot
// (Windows rounds to its timer's milliseconds).
bool fine_sleep();
// Ctrl+C and SIGTERM: `notify` runs on arrival, in a signal handler's bounds (lock-free atomics
// and wake() only); whatever handled the interrupt before (SDL's own: a quit event at its next
// poll) still does afterwards. On Windows nothing: the Win32 door answers the console itself.
void catch_interrupts(void (*notify)(int interrupt));
// The interrupt's own default end, with its own exit status, at once.
[[noreturn]] void end_by_interrupt(int interrupt);
// True once the process end has already ended every thread but the calling one: Windows does
// so before a DLL's shut-down at the process end runs. What they held (the toolkit, a lock)
// stays held for good.
bool other_threads_ended();

} // namespace kb::platform
