// The toolkit's one lock, between the program's thread and the presenter's (presenter.cpp):
// whoever holds it owns the framebuffers, the forms and the door. The program takes it before
// it touches any of them and gives it back after; nested calls are cheap. The presenter takes it
// over only in between, when the program has not pumped for a while, and presents what is due.
//
// Not a mutex: the program takes it in every library call, and a mutex's two locked
// instructions made the small pen calls up to 1.5x slower (bench/README.md, "The toolkit's
// lock"). So the program's side is a plain store and a load, and the presenter's side pays for
// both: its store, then platform::fence_threads (every thread passes a full barrier), then its
// load. Of the two stores, `inside` and `presenting`, one side always sees the other's.
// Everything else the two threads share is atomic and needs no lock (internal.h).
#pragma once

#include "internal.h"

#include <atomic>
#include <cstdint>
#include <thread>

namespace kb {

// Handshake::asks: what the presenter waits for while the program holds the toolkit.
constexpr std::uint8_t kAsksTurn = 1;    // the program to leave, so that it may take over
constexpr std::uint8_t kAsksDrawing = 2; // anything drawn: it is idle until then

struct Handshake {
    int depth = 0;                       // the program thread's nesting of enter_toolkit
    std::atomic<bool> inside{false};     // the program thread holds the toolkit
    std::atomic<bool> presenting{false}; // the presenter has taken it over
    std::atomic<std::uint8_t> asks{0};   // kAsksTurn | kAsksDrawing, answered when leaving
    // The presenter's turns ended (each time it gave the toolkit back), and its tries to take the
    // toolkit over, each a fence_threads.
    std::atomic<std::uint32_t> turns{0};
    std::atomic<std::uint64_t> tries{0};
    bool presenter = false;        // the presenter thread runs
    std::atomic<int> interrupt{0}; // Ctrl+C or SIGTERM arrived: which
};
inline Handshake g_handshake;

// The longest a program leaving the toolkit waits for the presenter's turn: one that is not there
// (a fork's child has none) or does not run costs the program this once.
constexpr Clock::duration kHandover = std::chrono::milliseconds(20);

// The program's side beyond the common case, out of line so that the pens' calls stay small.
[[gnu::noinline]] inline void wait_for_presenter() {
    while (g_handshake.presenting.load(std::memory_order_acquire)) std::this_thread::yield();
}

// Out until the presenter's turn: a wake alone let the program back in first, and a program that
// never pumps made the presenter try after every call (bench/README.md, "eingaben leinwand").
inline void let_presenter_in() {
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

// Anything drawn reaches the presenter here, not where it is drawn: the program cannot be shown
// before it leaves. One wake for one rest: every wake left over would end a later yield at once.
[[gnu::noinline]] inline void answer_presenter(std::uint8_t asks) {
    Handshake& h = g_handshake;
    if ((asks & kAsksDrawing) && g_pump.any_dirty.load(std::memory_order_relaxed) &&
        (h.asks.fetch_and(static_cast<std::uint8_t>(~kAsksDrawing), std::memory_order_relaxed) &
         kAsksDrawing))
        platform::wake();
    if (asks & kAsksTurn) let_presenter_in();
}

// A build without threads (WebAssembly without them: the page's) never has a presenter, so the
// program's side is nothing at all there: the page's turtle 1.04x (bench/README.md, "In the
// browser").
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
constexpr bool kHandshake = false;
#else
constexpr bool kHandshake = true;
#endif

inline void enter_toolkit() {
    if (!kHandshake) return;
    Handshake& h = g_handshake;
    if (h.depth++ != 0) return;
    h.inside.store(true, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (h.presenting.load(std::memory_order_acquire)) wait_for_presenter();
}

inline void leave_toolkit() {
    if (!kHandshake) return;
    Handshake& h = g_handshake;
    if (--h.depth != 0) return;
    h.inside.store(false, std::memory_order_release);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (const std::uint8_t asks = h.asks.load(std::memory_order_relaxed)) answer_presenter(asks);
}

struct InToolkit {
    InToolkit() { enter_toolkit(); }
    ~InToolkit() { leave_toolkit(); }
    InToolkit(const InToolkit&) = delete;
    InToolkit& operator=(const InToolkit&) = delete;
};

// The presenter's side.

// Once, without asking a program that holds the toolkit to leave for it. An acquire load, not a
// relaxed one and a fence: the same instructions on x86, and a race detector sees the program's
// writes handed over.
inline bool try_take_over() {
    Handshake& h = g_handshake;
    h.tries.fetch_add(1, std::memory_order_relaxed);
    h.presenting.store(true, std::memory_order_relaxed);
    platform::fence_threads();
    if (!h.inside.load(std::memory_order_acquire)) return true;
    h.presenting.store(false, std::memory_order_release);
    return false;
}

// False while the program holds it; it leaves and wakes the presenter then.
inline bool take_over() {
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

// A program waiting outside for the presenter's turn comes in, without a turn taken.
inline void end_turn() { g_handshake.turns.fetch_add(1, std::memory_order_release); }

inline void give_back() {
    g_handshake.presenting.store(false, std::memory_order_release);
    end_turn();
}

// What the program asked of the presenter since the last call: true if it asked its turn.
inline bool begin_round() {
    return g_handshake.asks.exchange(0, std::memory_order_relaxed) & kAsksTurn;
}

// Idle until anything is drawn; false if something was drawn meanwhile, and it is not idle.
inline bool rest_until_drawn() {
    Handshake& h = g_handshake;
    h.asks.fetch_or(kAsksDrawing, std::memory_order_relaxed);
    platform::fence_threads();
    if (!g_pump.any_dirty.load(std::memory_order_relaxed)) return true;
    h.asks.fetch_and(static_cast<std::uint8_t>(~kAsksDrawing), std::memory_order_relaxed);
    return false;
}

} // namespace kb
