// The presenter: a thread of the toolkit's own that shows what was drawn when the program stops
// calling the library (it sleeps, computes, waits for console input). While the program pumps,
// its own pump presents and the presenter only watches the clock; it sleeps for good while
// nothing is drawn.
#include "forms.h"
#include "framebuffer.h"
#include "internal.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kb {
namespace {

// The program must have been quiet this long before the presenter takes over: a program that
// keeps drawing presents from its own pump, and is never held up by the presenter.
constexpr Clock::duration kQuiet = std::chrono::milliseconds(4);

// Never destroyed: the thread may still wait on them while the process ends.
struct Sync {
    std::mutex m;
    std::condition_variable cv;
};
Sync& sync() {
    static Sync* s = new Sync;
    return *s;
}

std::chrono::nanoseconds in_ns(std::uint64_t ticks) {
    return std::chrono::nanoseconds(
        static_cast<long long>(static_cast<double>(ticks) / g_toolkit.ticks_per_ns));
}

void run() {
    ToolkitState& g = g_toolkit;
    const auto quiet = static_cast<std::uint64_t>(
        g.ticks_per_ns *
        static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(kQuiet).count()));
    Sync& s = sync();
    std::unique_lock<std::mutex> lock(s.m);
    for (;;) {
        g.presenter_idle.store(true, std::memory_order_relaxed);
        platform::fence_threads();
        s.cv.wait(lock, [&] { return g.any_dirty.load(std::memory_order_relaxed); });
        g.presenter_idle.store(false, std::memory_order_relaxed);
        while (g.any_dirty.load(std::memory_order_relaxed)) {
            const std::uint64_t due =
                std::max(g.last_present.load(std::memory_order_relaxed) + g.frame_ticks,
                         g.last_entry.load(std::memory_order_relaxed) + quiet);
            const std::uint64_t now = ticks();
            if (now < due) {
                s.cv.wait_for(lock, in_ns(due - now));
                continue;
            }
            // Take over: the program's enter_toolkit sees `presenting`, or this sees `inside`.
            g.presenting.store(true, std::memory_order_relaxed);
            platform::fence_threads();
            if (g.inside.load(std::memory_order_relaxed)) {
                g.presenting.store(false, std::memory_order_release);
                g.presenter_waits.store(true, std::memory_order_relaxed);
                platform::fence_threads();
                s.cv.wait(lock, [&] { return !g.inside.load(std::memory_order_relaxed); });
                g.presenter_waits.store(false, std::memory_order_relaxed);
                continue;
            }
            std::atomic_thread_fence(std::memory_order_acquire);
            const bool over = g.shut_down || !g.door->started();
            if (!over) present_due(true);
            g.presenting.store(false, std::memory_order_release);
            if (over) return;
        }
    }
}

} // namespace

void start_presenter() {
    ToolkitState& g = g_toolkit;
    if (g.presenter || g.every_pump) return;
    // Without a cheap way to order the program's plain stores, no presenter: presenting then
    // waits for the next library call, as it always did.
    if (!platform::fence_threads()) return;
    g.presenter = true;
    std::thread(run).detach();
}

void wake_presenter() {
    std::lock_guard<std::mutex> lock(sync().m);
    sync().cv.notify_one();
}

void let_presenter_in() { wake_presenter(); }

void wait_for_presenter() {
    while (g_toolkit.presenting.load(std::memory_order_acquire)) std::this_thread::yield();
}

} // namespace kb
