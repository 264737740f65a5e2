// The presenter: a thread of the toolkit's own for a program that has stopped calling the
// library (it sleeps, computes, waits for console input, or loops for ever). It shows what was
// drawn within a frame, ends the program on Ctrl+C or SIGTERM that the program does not answer,
// and answers the close box of a program that is away from the library. While the
// program pumps, its own pump does all that; while nothing is pending, the presenter sleeps.
// While the program pumps, the presenter also ticks once a poll interval, so that the pump's
// hot path need not read the clock.
#include "forms.h"
#include "framebuffer.h"
#include "internal.h"

#include <algorithm>
#include <thread>

namespace kb {
namespace {

using std::chrono::milliseconds;

// The program must have been quiet this long before the presenter takes over: a program that
// keeps drawing presents from its own pump, and is never held up by the presenter.
constexpr Clock::duration kQuiet = milliseconds(4);
// A program that still calls the library ends through its close query within this time.
constexpr Clock::duration kInterruptGrace = milliseconds(500);
// The longest a program leaving the toolkit waits for the presenter's turn: one that is not there
// (a fork's child has none) or does not run costs the program this once.
constexpr Clock::duration kHandover = milliseconds(20);
// A program away from the library this long (it sleeps, waits for console input, computes or
// loops for ever) has its close box answered for it, looked for once a frame: its next call may
// be a minute away. One that calls the library more often answers the close box itself.
constexpr Clock::duration kAway = milliseconds(50);

std::uint64_t in_ticks(Clock::duration d) {
    return static_cast<std::uint64_t>(
        g_toolkit.ticks_per_ns *
        static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()));
}

long long in_ns(std::uint64_t ticks) {
    return static_cast<long long>(static_cast<double>(ticks) / g_toolkit.ticks_per_ns);
}

// The other half of enter_toolkit's handshake, tried once, without asking a program that holds
// the toolkit to leave for it.
bool try_take_over() {
    ToolkitState& g = g_toolkit;
    g.presenter_tries.fetch_add(1, std::memory_order_relaxed);
    g.presenting.store(true, std::memory_order_relaxed);
    platform::fence_threads();
    if (!g.inside.load(std::memory_order_relaxed)) {
        std::atomic_thread_fence(std::memory_order_acquire);
        return true;
    }
    g.presenting.store(false, std::memory_order_release);
    return false;
}

// False while the program holds the toolkit; it wakes the presenter when it gives it back.
bool take_over() {
    ToolkitState& g = g_toolkit;
    for (;;) {
        if (try_take_over()) return true;
        g.presenter_waits.store(true, std::memory_order_relaxed);
        platform::fence_threads();
        if (g.inside.load(std::memory_order_relaxed)) return false;
        g.presenter_waits.store(false, std::memory_order_relaxed); // it has just left
    }
}

// A program waiting outside for the presenter's turn (let_presenter_in) may come in.
void end_turn() { g_toolkit.presenter_turns.fetch_add(1, std::memory_order_release); }

void give_back() {
    g_toolkit.presenting.store(false, std::memory_order_release);
    end_turn();
}

// Holding the toolkit: the close box of a silent program ends it as its close query would, and
// an uncovered window is shown again.
void answer_for_silent_program() {
    ToolkitState& g = g_toolkit;
    TForm* main = Application ? Application->MainForm() : nullptr;
    if (!main || g.shut_down || !g.door->started()) return;
    g.door->poll();
    if (g.door->pending(platform::Event::Close, main->WindowId())) end_from_presenter(0);
    for (TForm* f : Application->Forms())
        if (g.door->pending(platform::Event::Exposed, f->WindowId()))
            f->Present(TForm::Presenting::Whole);
}

void on_interrupt(int interrupt) {
    g_toolkit.interrupt.store(interrupt, std::memory_order_relaxed);
    platform::wake();
}

void run() {
    ToolkitState& g = g_toolkit;
    g.ticker.store(platform::fine_sleep(), std::memory_order_relaxed);
    std::uint64_t next_tick = 0;
    const std::uint64_t quiet = in_ticks(kQuiet), grace = in_ticks(kInterruptGrace),
                        away = in_ticks(kAway), every = g.frame_ticks;
    std::uint64_t interrupted_at = 0, last_watch = 0;
    for (;;) {
        // Asked in last time: the program that left for it waits outside for this turn.
        const bool asked = g.presenter_waits.load(std::memory_order_relaxed);
        g.presenter_waits.store(false, std::memory_order_relaxed);
        g.presenter_idle.store(false, std::memory_order_relaxed);
        const std::uint64_t now = ticks();
        long long sleep_ns = -1; // until woken
        auto until = [&](std::uint64_t t) {
            const long long ns = t > now ? in_ns(t - now) : 0;
            if (sleep_ns < 0 || ns < sleep_ns) sleep_ns = ns;
        };
        bool held_up = false; // the program holds the toolkit and wakes us when it leaves

        if (g.ticking.load(std::memory_order_relaxed)) {
            if (now >= next_tick) {
                next_tick = now + g.poll_ticks;
                tick(now);
            }
            if (g.ticking.load(std::memory_order_relaxed)) until(next_tick);
        }
        // A ticking program is pumping: it presents itself.
        const bool pumping = g.ticking.load(std::memory_order_relaxed);

        if (const int interrupt = g.interrupt.load(std::memory_order_relaxed)) {
            if (!interrupted_at) interrupted_at = now;
            if (now - interrupted_at >= grace) platform::end_by_interrupt(interrupt);
            until(interrupted_at + grace);
        }

        const bool dirty = g.any_dirty.load(std::memory_order_relaxed);
        if (dirty && !pumping) {
            const std::uint64_t due =
                std::max(g.last_present.load(std::memory_order_relaxed) + g.frame_ticks,
                         g.last_entry.load(std::memory_order_relaxed) + quiet);
            if (now < due) {
                until(due);
            } else if (take_over()) {
                const bool over = g.shut_down || !g.door->started();
                if (!over) present_due();
                give_back();
                if (over) return;
                continue;
            } else {
                held_up = true;
            }
        }

        const std::uint64_t entry = g.last_entry.load(std::memory_order_relaxed);
        const std::uint64_t watch = std::max(entry + away, last_watch + every);
        if (now < watch) {
            if (!held_up) until(watch);
        } else {
            last_watch = now;
            if (try_take_over()) {
                answer_for_silent_program();
                give_back();
                continue;
            }
            if (!held_up) until(now + every);
        }

        // Asked in, and no turn taken after all (the program presented meanwhile, or came back
        // in): the one waiting outside would otherwise wait for the next frame's turn. Not where
        // the presenter has just asked again, for the one inside.
        if (asked && !g.presenter_waits.load(std::memory_order_relaxed)) end_turn();

        if (!dirty && !pumping) {
            g.presenter_idle.store(true, std::memory_order_relaxed);
            platform::fence_threads();
            if (g.any_dirty.load(std::memory_order_relaxed)) continue;
        }
        platform::sleep(sleep_ns);
    }
}

} // namespace

// One that finds the last tick still unanswered finds a program that has not pumped for a whole
// interval: ticking stops, the raised tick stays, and that program's next pump answers it and
// starts the ticker again.
void tick(std::uint64_t now) {
    ToolkitState& g = g_toolkit;
    g.last_tick.store(now, std::memory_order_relaxed);
    if (!(g.attention.fetch_or(kTicked) & kTicked)) return;
    g.ticking.store(false);
    if (!(g.attention.load() & kTicked)) g.ticking.store(true); // it answered just now
}

void start_presenter() {
    ToolkitState& g = g_toolkit;
    if (g.presenter || g.stand_in) return;
    // Without a cheap way to order the program's plain stores, no presenter: presenting then
    // waits for the next library call, as it always did.
    if (!platform::fence_threads()) return;
    g.presenter = true;
    g.last_entry.store(ticks(), std::memory_order_relaxed);
    platform::catch_interrupts(on_interrupt);
    std::thread(run).detach();
}

void wake_presenter() { platform::wake(); }

// Out until the presenter's turn: a wake alone let the program back in first, and a program that
// never pumps made the presenter try after every call (bench/README.md, "eingaben leinwand").
void let_presenter_in() {
    ToolkitState& g = g_toolkit;
    const std::uint32_t turn = g.presenter_turns.load(std::memory_order_acquire);
    platform::wake();
    const auto until = Clock::now() + kHandover;
    while (g.presenter_turns.load(std::memory_order_acquire) == turn) {
        if (Clock::now() > until) { // none there, or starved: one that is asks again
            g.presenter_waits.store(false, std::memory_order_relaxed);
            return;
        }
        std::this_thread::yield();
    }
}

void wait_for_presenter() {
    while (g_toolkit.presenting.load(std::memory_order_acquire)) std::this_thread::yield();
}

} // namespace kb
