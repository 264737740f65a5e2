// What the toolkit's own files share, and the library's pens for their pump.
#pragma once

#include "platform.h"
#include "platform/stand_in.h"

namespace kb {

class TForm;
struct Marker;

// The platform's video, started on first need. Without it nothing can be shown: one line on stderr
// saying why, and the process ends with status 1.
void need_video();
void dispatch(const platform::Event& e); // one event to its form's handlers
// Presents every dirty form now; `drawing`: the pump's present, the program draws on.
void present_due(bool drawing = false);

} // namespace kb

#include <atomic>
#include <chrono>
#include <cstdint>

namespace kb {

using Clock = std::chrono::steady_clock;

// ToolkitState::attention's reasons.
constexpr std::uint32_t kTicked = 1;     // a poll interval has passed
constexpr std::uint32_t kDrawn = 2;      // clean to dirty: a present may be due at once
constexpr std::uint32_t kLookAlways = 4; // no ticker (yet), or a late one

// The toolkit's shared state, once per process. Constant-initialised (no constructor runs), so
// the library's start-up may use it from its own static initialisation.
struct ToolkitState {
    std::uint64_t pumps = 0;               // ProcessMessages calls
    platform::Door* door = nullptr;        // the one in use, from the start-up on
    platform::StandIn* stand_in = nullptr; // hears of every pump, where a door has one
    std::uint64_t poll_ticks = 0; // kPollInterval and kFrame in ticks(), set when video starts
    std::uint64_t frame_ticks = 0;
    std::uint64_t last_poll = 0; // ticks(): last time the operating system was asked

    // Shared with the presenter thread (presenter.cpp). The framebuffers, the forms and the door
    // belong to whichever thread holds the toolkit: the program's while `inside`, the
    // presenter's while `presenting`, never both (the handshake in enter_toolkit).
    std::atomic<bool> any_dirty{false}; // drawn into since the last present
    // Non-zero: the next pump looks at the clock (the hot path reads nothing else). Raised by
    // the presenter's tick, by the first drawing after a present, and for good until the ticker
    // runs: where it never does, every pump reads the clock.
    std::atomic<std::uint32_t> attention{kLookAlways};
    std::atomic<bool> ticker{false};            // the presenter ticks for the pump (fine_sleep)
    std::atomic<bool> ticking{false};           // it does so now: the program has been pumping
    std::atomic<std::uint64_t> last_tick{0};    // ticks() of its last tick
    std::atomic<std::uint64_t> last_present{0}; // ticks()
    std::atomic<std::uint64_t> last_entry{0};   // ticks(): a pump's last look, a tick at most ago
    std::atomic<bool> inside{false};            // the program thread holds the toolkit
    std::atomic<bool> presenting{false};        // the presenter has taken it over
    std::atomic<bool> presenter_idle{false};    // waits for anything to be drawn
    std::atomic<bool> presenter_waits{false};   // waits for the program to leave the toolkit
    std::atomic<int> interrupt{0};              // Ctrl+C or SIGTERM arrived: which
    bool presenter = false;                     // the presenter thread runs
    int depth = 0;                              // the program thread's nesting of enter_toolkit
    std::uint8_t buttons = 0;                   // ssLeft | ssRight | ssMiddle, as the events told
    // The presenter's turns ended (each time it gave the toolkit back), and its tries to take the
    // toolkit over, each a fence_threads.
    std::atomic<std::uint32_t> presenter_turns{0};
    std::atomic<std::uint64_t> presenter_tries{0};
    bool shut_down = false;
    struct ExitProc {
        void (*proc)();
        const char* name;
        ExitProc* next;
    };
    ExitProc* exit_procs = nullptr; // the last added first
    Marker* marker = nullptr;       // shown on top when presenting (marker.h); null: none
    int form_font_points = 0;       // a new form's canvas font size; 0: the font's own default
    double text_scale = 1;          // the door's text_scale, from the video's start on
    bool tsc = false;               // ticks() reads the time-stamp counter
    double ticks_per_ns = 1;        // 1 while ticks are steady nanoseconds
};
extern ToolkitState g_toolkit;

// The operating system is asked at most this often; events are delivered no later.
constexpr Clock::duration kPollInterval = std::chrono::microseconds(250);
// The hot path looks at the clock on every this many-th pump in any case, so a ticker that is
// gone (a fork's child has no presenter thread) cannot stop the polls for long.
constexpr std::uint64_t kLookEvery = 1024;
// A ticker silent for this many poll intervals is late (starved, or gone): the pump reads the
// clock on every call until it ticks again.
constexpr std::uint64_t kTickLate = 4;
// One poll dispatches at most this many events; the rest wait, in order, for the next.
constexpr int kEventsPerPoll = 1024;
// Drawing is presented at most once per frame, and at once when a frame has passed.
constexpr Clock::duration kFrame = std::chrono::microseconds(16667);

// The program thread takes the toolkit before it touches a framebuffer, the forms or the door,
// and gives it back after; nested calls are cheap. The presenter thread takes it over only in
// between, when the program has not pumped for a while, and presents what is due. The program's
// side is a plain store and a load: the presenter's side pays the fence (platform::
// fence_threads).
void enter_toolkit();
void leave_toolkit();
struct InToolkit {
    InToolkit() { enter_toolkit(); }
    ~InToolkit() { leave_toolkit(); }
    InToolkit(const InToolkit&) = delete;
    InToolkit& operator=(const InToolkit&) = delete;
};
void start_presenter(); // once, with the video, where the door shows a real display
// For the presenter while it holds the toolkit: the library's shut-down, then the end.
[[noreturn]] void end_from_presenter(int status);
void wake_presenter(); // something was drawn while it was idle, or the ticker is to start
// The ticker's two sides. tick: the presenter's, once a poll interval while `ticking`. answer_tick:
// the pump's, when it looks; true if a tick was raised. Each writes its flag, then reads the
// other's, in one order with the other's steps: one of the two always sees the other, so the
// ticker never stops unseen while the program pumps.
void tick(std::uint64_t now);
bool answer_tick();
void wait_for_presenter();
// The program, leaving the toolkit while the presenter waits for it: stays out until the
// presenter has had its turn, a bounded while.
void let_presenter_in();

inline void enter_toolkit() {
    ToolkitState& g = g_toolkit;
    if (g.depth++ != 0) return;
    g.inside.store(true, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (g.presenting.load(std::memory_order_acquire)) wait_for_presenter();
}

inline void leave_toolkit() {
    ToolkitState& g = g_toolkit;
    if (--g.depth != 0) return;
    g.inside.store(false, std::memory_order_release);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (g.presenter_waits.load(std::memory_order_relaxed)) let_presenter_in();
}

// TApplication::ProcessMessages, its hot path inline: the pens pump in every call, and the calls
// down to it were a tenth of a small figure's pen overhead (pen_bench Kreis/*/r1/pen).
void pump_look(); // beyond the hot path: the clock, the system, the presents when due
inline void pump() {
    ToolkitState& g = g_toolkit;
    if (++g.pumps % kLookEvery != 0 && !g.attention.load(std::memory_order_relaxed)) return;
    pump_look();
}

// The pump's clock. Where the presenter ticks, the pump reads it once a tick; elsewhere on every
// pen call: steady_clock costs a vDSO call (30 ns, window_bench ClockRead), the time-stamp counter
// a third of that. Steady nanoseconds where the counter is not invariant.
std::uint64_t ticks();
void start_clock(); // once, with the video: calibrates ticks() and sets the pump's intervals

} // namespace kb
