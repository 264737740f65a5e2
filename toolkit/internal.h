// What the toolkit's own files share and nobody else needs.
#pragma once

#include "platform.h"

namespace kb {

class TForm;
struct Marker;

// The platform's video, started on first need. Without it nothing can be shown: one line on stderr
// saying why, and the process ends with status 1.
void need_video();
void dispatch(const platform::Event& e); // one event to its form's handlers
void present_due(bool force);            // presents dirty forms that are due (all, if forced)

} // namespace kb

#include <chrono>
#include <cstdint>

namespace kb {

using Clock = std::chrono::steady_clock;

// The toolkit's shared state, once per process. Constant-initialised (no constructor runs), so
// the library's start-up may use it from its own static initialisation.
struct ToolkitState {
    std::uint64_t pumps = 0;        // ProcessMessages calls
    platform::Door* door = nullptr; // the one in use, from the start-up on
    bool every_pump = false;        // the door wants to hear of every pump
    bool any_dirty = false;         // some framebuffer was drawn into since the last present
    std::uint64_t poll_ticks = 0;   // kPollInterval and kFrame in ticks(), set when video starts
    std::uint64_t frame_ticks = 0;
    std::uint64_t last_poll = 0; // ticks(): last time the operating system was asked
    std::uint64_t last_present = 0;
    std::uint8_t buttons = 0; // ssLeft | ssRight | ssMiddle, as the events told
    bool shut_down = false;
    struct ExitProc {
        void (*proc)();
        const char* name;
        ExitProc* next;
    };
    ExitProc* exit_procs = nullptr; // the last added first
    Marker* marker = nullptr;       // shown on top when presenting (marker.h); null: none
    int form_font_points = 0;       // a new form's canvas font size; 0: the font's own default
    bool tsc = false;               // ticks() reads the time-stamp counter
    double ticks_per_ns = 1;        // 1 while ticks are steady nanoseconds
};
extern ToolkitState g_toolkit;

// The operating system is asked at most this often; events are delivered no later.
constexpr Clock::duration kPollInterval = std::chrono::microseconds(250);
// Drawing is presented at most once per frame, and at once when a frame has passed.
constexpr Clock::duration kFrame = std::chrono::microseconds(16667);

// The pump's clock. It is read on every pen call: steady_clock costs a vDSO call (30 ns here),
// the time-stamp counter a third of that. Steady nanoseconds where the counter is not invariant.
std::uint64_t ticks();
void start_clock(); // once, with the video: calibrates ticks() and sets the pump's intervals

} // namespace kb
