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
// A program away from the library this long (it sleeps, waits for console input, computes or
// loops for ever) has its close box answered for it, looked for once a frame: its next call may
// be a minute away. One that calls the library more often answers the close box itself.
constexpr Clock::duration kAway = milliseconds(50);

std::uint64_t in_ticks(Clock::duration d) {
    return static_cast<std::uint64_t>(
        g_clock.ticks_per_ns *
        static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()));
}

long long in_ns(std::uint64_t ticks) {
    return static_cast<long long>(static_cast<double>(ticks) / g_clock.ticks_per_ns);
}

// Holding the toolkit: the close box of a silent program ends it as its close query would, and
// an uncovered window is shown again.
void answer_for_silent_program() {
    platform::Door& door = *g_toolkit.door;
    TForm* main = Application ? Application->MainForm() : nullptr;
    if (!main || g_exit.shut_down || !door.started()) return;
    door.poll();
    if (door.pending(platform::Event::Close, main->WindowId())) end_from_presenter(0);
    for (TForm* f : Application->Forms())
        if (door.pending(platform::Event::Exposed, f->WindowId()))
            f->Present(TForm::Presenting::Whole);
}

void on_interrupt(int interrupt) {
    g_handshake.interrupt.store(interrupt, std::memory_order_relaxed);
    platform::wake();
}

void run() {
    PumpState& g = g_pump;
    g.ticker.store(platform::fine_sleep(), std::memory_order_relaxed);
    std::uint64_t next_tick = 0;
    const std::uint64_t quiet = in_ticks(kQuiet), grace = in_ticks(kInterruptGrace),
                        away = in_ticks(kAway), every = g.frame_ticks;
    std::uint64_t interrupted_at = 0, last_watch = 0;
    for (;;) {
        // Asked in last time: the program that left for it waits outside for this turn.
        const bool asked = begin_round();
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

        if (const int interrupt = g_handshake.interrupt.load(std::memory_order_relaxed)) {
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
                const bool over = g_exit.shut_down || !g_toolkit.door->started();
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
        if (asked && !(g_handshake.asks.load(std::memory_order_relaxed) & kAsksTurn)) end_turn();

        if (!dirty && !pumping && !rest_until_drawn()) continue;
        platform::yield(sleep_ns, platform::Until::Wake);
    }
}

} // namespace

// One that finds the last tick still unanswered finds a program that has not pumped for a whole
// interval: ticking stops, the raised tick stays, and that program's next pump answers it and
// starts the ticker again.
void tick(std::uint64_t now) {
    PumpState& g = g_pump;
    g.last_tick.store(now, std::memory_order_relaxed);
    if (!(g.attention.fetch_or(kTicked) & kTicked)) return;
    g.ticking.store(false);
    if (!(g.attention.load() & kTicked)) g.ticking.store(true); // it answered just now
}

void start_presenter() {
    Handshake& h = g_handshake;
    if (h.presenter || g_toolkit.stand_in) return;
    // Without a cheap way to order the program's plain stores, no presenter: presenting then
    // waits for the next library call, as it always did.
    if (!platform::fence_threads()) return;
    h.presenter = true;
    g_pump.last_entry.store(ticks(), std::memory_order_relaxed);
    platform::catch_interrupts(on_interrupt);
    std::thread(run).detach();
}

void wake_presenter() { platform::wake(); }

} // namespace kb
