// The toolkit's lock beyond the program's inline common case (handshake.h).
#include "handshake.h"

#include "internal.h"

#include <thread>

namespace kb {

Handshake g_handshake;

namespace {

// The longest a program leaving the toolkit waits for the presenter's turn: one that is not there
// (a fork's child has none) or does not run costs the program this once.
constexpr Clock::duration kHandover = std::chrono::milliseconds(20);

// Out until the presenter's turn: a wake alone let the program back in first, and a program that
// never pumps made the presenter try after every call (bench/README.md, "eingaben leinwand").
void let_presenter_in() {
    Handshake& h = g_handshake;
    const std::uint32_t turn = h.turns.load(std::memory_order_acquire);
    platform::wake();
    const auto until = Clock::now() + kHandover;
    while (h.turns.load(std::memory_order_acquire) == turn) {
        if (Clock::now() > until) { // none there, or starved: one that is asks again
            h.asks.fetch_and(static_cast<std::uint8_t>(~kAsksTurn), std::memory_order_relaxed);
            return;
        }
        std::this_thread::yield();
    }
}

} // namespace

void wait_for_presenter() {
    while (g_handshake.presenting.load(std::memory_order_acquire)) std::this_thread::yield();
}

// Anything drawn reaches the presenter here, not where it is drawn: the program cannot be shown
// before it leaves. One wake for one rest: every wake left over would end a later yield at once.
void answer_presenter(std::uint8_t asks) {
    Handshake& h = g_handshake;
    if ((asks & kAsksDrawing) && g_pump.any_dirty.load(std::memory_order_relaxed) &&
        (h.asks.fetch_and(static_cast<std::uint8_t>(~kAsksDrawing), std::memory_order_relaxed) &
         kAsksDrawing))
        platform::wake();
    if (asks & kAsksTurn) let_presenter_in();
}

// An acquire load, not a relaxed one and a fence: the same instructions on x86, and a race
// detector sees the program's writes handed over.
bool try_take_over() {
    Handshake& h = g_handshake;
    h.tries.fetch_add(1, std::memory_order_relaxed);
    h.presenting.store(true, std::memory_order_relaxed);
    platform::fence_threads();
    if (!h.inside.load(std::memory_order_acquire)) return true;
    h.presenting.store(false, std::memory_order_release);
    return false;
}

bool take_over() {
    Handshake& h = g_handshake;
    for (;;) {
        if (try_take_over()) return true;
        h.asks.fetch_or(kAsksTurn, std::memory_order_relaxed);
        platform::fence_threads();
        if (h.inside.load(std::memory_order_relaxed)) return false;
        // It has just left.
        h.asks.fetch_and(static_cast<std::uint8_t>(~kAsksTurn), std::memory_order_relaxed);
    }
}

void end_turn() { g_handshake.turns.fetch_add(1, std::memory_order_release); }

void give_back() {
    g_handshake.presenting.store(false, std::memory_order_release);
    end_turn();
}

bool begin_round() { return g_handshake.asks.exchange(0, std::memory_order_relaxed) & kAsksTurn; }

bool rest_until_drawn() {
    g_handshake.asks.fetch_or(kAsksDrawing, std::memory_order_relaxed);
    platform::fence_threads();
    if (!g_pump.any_dirty.load(std::memory_order_relaxed)) return true;
    g_handshake.asks.fetch_and(static_cast<std::uint8_t>(~kAsksDrawing), std::memory_order_relaxed);
    return false;
}

} // namespace kb
