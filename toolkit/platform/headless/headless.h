// The headless door: no display at all. Windows are framebuffers, input comes from a script
// delivered by the message pump at chosen moments, dialogs are logged and answered at once, and
// faults can be injected. Tests use it through the functions below; a program already built
// runs on it when the environment says KRITZELBAU_PLATFORM=headless, and then also reads its
// input from KRITZELBAU_SCRIPT (script.h) and records into KRITZELBAU_OUTPUT (picture.h).
#pragma once

#include "platform/door.h"
#include "platform/stand_in.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kb::headless {

using platform::Dialog;
using platform::Event;

platform::Door& door();
platform::StandIn& stand_in();

// Delivers `e` within the n-th call of ProcessMessages from now (1 = the next one), to `window`
// (0: the active form's). Events for the same pump keep the order they were given in.
void at_pump(std::uint64_t n, Event e, platform::WindowId window = 0);
void clear_script();
std::uint64_t pumps(); // ProcessMessages calls so far, this process

// Called at every ProcessMessages, after the scripted events of that pump; a test may push
// more events from inside it with at_pump.
void on_pump(std::function<void(std::uint64_t pump)> hook);

void on_dialog(std::function<void(const Dialog&)> hook); // sees each dialog as it is answered
const std::vector<Dialog>& dialogs();

void on_trace(std::function<void(const char* what)> hook); // "library shut-down", ...

// Makes the next window creation fail, or every present find no window surface.
enum class Fault { Window, Surface };
void inject(Fault f);

// What the screen shows of a window: the pixels presented so far (0x00RRGGBB, client size).
const std::vector<std::uint32_t>& screen(platform::WindowId w, int& width, int& height);

// Short-hands for scripted events.
Event mouse_down(int x, int y, int button = 0, int clicks = 1);
Event mouse_up(int x, int y, int button = 0, int clicks = 1);
Event mouse_move(int x, int y);
Event key_down(std::uint16_t vk, std::uint8_t mods = 0, bool repeat = false);
Event text(const char* utf8);
Event close();

} // namespace kb::headless
