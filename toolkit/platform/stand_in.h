// Where a door without a display stands in for the user: it hears of every pump, answers the
// dialogs and is told each step of the process end. The headless door has a stand-in, and the
// web door one that answers only the dialogs, with the page's own; only the toolkit calls it.
#pragma once

#include "platform/door.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kb::platform {

// A message dialog as the toolkit is about to show it.
struct Dialog {
    std::string type; // "mtCustom", "mtError", "mtInformation"
    std::string caption;
    std::string text;
    int left = 0, top = 0; // screen position
    int width = 0, height = 0;
    std::vector<std::string> buttons;
};

class StandIn {
  public:
    virtual ~StandIn() = default;

    // At each ProcessMessages, with their count so far, before the system is polled; what it
    // brings, the door's next() delivers. Where the pump's looks are spaced (WebAssembly) only
    // at those: the web door's stand-in answers only the dialogs.
    virtual void hear_pump(std::uint64_t count) = 0;
    // True when it answered the dialog itself; otherwise the toolkit shows it.
    virtual bool answer_dialog(const Dialog& d) = 0;
    // Each step of the process end as it begins: "library shut-down", "toolkit shut-down".
    virtual void hear_ending(const char* step) = 0;
};

// The stand-in of the door in use (door()); null where a real display shows the windows.
StandIn* stand_in();

// Provided by the toolkit for the stand-in: the active form's window; 0 while there is none.
WindowId active_window();

} // namespace kb::platform
