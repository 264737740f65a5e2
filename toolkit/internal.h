// What the toolkit's own files share, and the pump's state for its inline hot path (forms.h).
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

// The pump's attention's reasons.
constexpr std::uint32_t kTicked = 1;     // a poll interval has passed
constexpr std::uint32_t kDrawn = 2;      // clean to dirty: a present may be due at once
constexpr std::uint32_t kLookAlways = 4; // no ticker (yet), or a late one

// The hot path looks at the clock this many pumps after its last look in any case, so a ticker
// that is gone (a fork's child has no presenter thread) cannot stop the polls for long.
constexpr std::uint64_t kLookEvery = 1024;
// Where no ticker can ever run and a clock reading is a call out of the program (WebAssembly: no
// threads, the clock in JavaScript), the looks are spaced instead: every `look_every` pumps, as
// many as come in about a tenth of a poll interval, and at most kLookSpacedMost, so that a
// program whose pumps suddenly come slowly has its next look within that many of them
// (bench/README.md, "In the browser").
#if defined(__EMSCRIPTEN__)
constexpr bool kSpacedLooks = true;
#else
constexpr bool kSpacedLooks = false;
#endif
constexpr std::uint64_t kLookSpacedMost = 256;

// The toolkit's shared state, in one piece per concern, each once per process and
// constant-initialised (no constructor runs), so that the library's start-up may use it from its
// own static initialisation. What the presenter thread shares is atomic; the rest belongs to
// whichever thread holds the toolkit (handshake.h).

// The door in use and the library's settings.
struct ToolkitSettings {
    platform::Door* door = nullptr;        // the one in use, from the start-up on
    platform::StandIn* stand_in = nullptr; // hears of every pump, where a door has one
    Marker* marker = nullptr;              // shown on top when presenting (marker.h); null: none
    int form_font_points = 0; // a new form's canvas font size; 0: the font's own default
    double text_scale = 1;    // the door's text_scale, from the video's start on
};
extern ToolkitSettings g_toolkit;

// The pump's counters and clock readings, and what the presenter's ticker tells it.
struct PumpState {
    std::uint64_t pumps = 0;               // ProcessMessages calls
    std::uint64_t look_at = kLookEvery;    // the hot path looks at this count in any case
    std::uint64_t look_every = kLookEvery; // pumps from a look to that one; fewer where spaced
    std::uint64_t last_look = 0;           // ticks(): the last look, where looks are spaced
    std::uint64_t poll_ticks = 0; // kPollInterval and kFrame in ticks(), set when video starts
    std::uint64_t frame_ticks = 0;
    std::uint64_t last_poll = 0;        // ticks(): last time the operating system was asked
    std::uint8_t buttons = 0;           // ssLeft | ssRight | ssMiddle, as the events told
    std::atomic<bool> any_dirty{false}; // drawn into since the last present
    // Non-zero: the next pump looks at the clock (the hot path reads nothing else). Raised by
    // the presenter's tick, by the first drawing after a present, and for good until the ticker
    // runs: where it never does, every pump reads the clock, unless the looks are spaced.
    std::atomic<std::uint32_t> attention{kLookAlways};
    std::atomic<bool> ticker{false};            // the presenter ticks for the pump (fine_sleep)
    std::atomic<bool> ticking{false};           // it does so now: the program has been pumping
    std::atomic<std::uint64_t> last_tick{0};    // ticks() of its last tick
    std::atomic<std::uint64_t> last_present{0}; // ticks()
    std::atomic<std::uint64_t> last_entry{0};   // ticks(): a pump's last look, a tick at most ago
};
extern PumpState g_pump;

// ticks()'s calibration (clock.cpp).
struct ClockCalibration {
    bool tsc = false;        // ticks() reads the time-stamp counter
    double ticks_per_ns = 1; // 1 while ticks are steady nanoseconds
};
extern ClockCalibration g_clock;

// AddExitProc's procedures and whether the shut-down has begun.
struct ExitProcedures {
    struct Proc {
        void (*proc)();
        const char* name;
        Proc* next;
    };
    Proc* first = nullptr; // the last added first
    bool shut_down = false;
};
extern ExitProcedures g_exit;

// The operating system is asked at most this often; events are delivered no later.
constexpr Clock::duration kPollInterval = std::chrono::microseconds(250);
// A ticker silent for this many poll intervals is late (starved, or gone): the pump reads the
// clock on every call until it ticks again.
constexpr std::uint64_t kTickLate = 4;
// One poll dispatches at most this many events; the rest wait, in order, for the next.
constexpr int kEventsPerPoll = 1024;
// Drawing is presented at most once per frame, and at once when a frame has passed.
constexpr Clock::duration kFrame = std::chrono::microseconds(16667);

void start_presenter(); // once, with the video, where the door shows a real display
// For the presenter while it holds the toolkit: the library's shut-down, then the end.
[[noreturn]] void end_from_presenter(int status);
void wake_presenter(); // the ticker is to start
// The ticker's two sides. tick: the presenter's, once a poll interval while `ticking`. answer_tick:
// the pump's, when it looks; true if a tick was raised. Each writes its flag, then reads the
// other's, in one order with the other's steps: one of the two always sees the other, so the
// ticker never stops unseen while the program pumps.
void tick(std::uint64_t now);
bool answer_tick();
// The first drawing since the last present: the pump looks at once whether one is due.
inline void note_drawn() {
    PumpState& p = g_pump;
    if (p.any_dirty.load(std::memory_order_relaxed)) return;
    p.any_dirty.store(true, std::memory_order_relaxed);
    p.attention.fetch_or(kDrawn, std::memory_order_relaxed);
}

// The pump beyond its inline hot path (TApplication::ProcessMessages): the clock read, and the
// system asked and drawing presented, each when due.
void poll_and_present();

// The pump's clock. Where the presenter ticks, the pump reads it once a tick; elsewhere on every
// pen call: the time-stamp counter, cheaper than steady_clock's vDSO call (bench/README.md,
// "The pump's clock"). Steady nanoseconds where the counter is not invariant.
std::uint64_t ticks();
void start_clock(); // once, with the video: calibrates ticks() and sets the pump's intervals

} // namespace kb

// The toolkit's lock between the program and the presenter, on the state above.
#include "handshake.h"
