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

#include <atomic>
#include <cstdint>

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
extern Handshake g_handshake;

// The program's side, out of line beyond the common case.
void wait_for_presenter();
void answer_presenter(std::uint8_t asks);

inline void enter_toolkit() {
    Handshake& h = g_handshake;
    if (h.depth++ != 0) return;
    h.inside.store(true, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (h.presenting.load(std::memory_order_acquire)) wait_for_presenter();
}

inline void leave_toolkit() {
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
bool try_take_over(); // once, without asking a program that holds the toolkit to leave for it
bool take_over();     // false while the program holds it; it leaves and wakes the presenter then
void give_back();
// What the program asked of the presenter since the last call: true if it asked its turn.
bool begin_round();
// A program waiting outside for the presenter's turn comes in, without a turn taken.
void end_turn();
// Idle until anything is drawn; false if something was drawn meanwhile, and it is not idle.
bool rest_until_drawn();

} // namespace kb
