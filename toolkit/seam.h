// The test seam: scripted input delivered by the message pump, a log of the dialogs shown, an
// automatic answer, and a trace of the process end. A test program runs a main body straight
// through with it, headless on SDL's dummy video driver. Unused, it costs one test per pump.
#pragma once

#include "sdl.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kb {
class TForm;
}

namespace kb::seam {

struct Dialog {
    std::string type; // "mtCustom", "mtError"
    std::string caption;
    std::string text;
    int left = 0, top = 0; // screen position the toolkit gave it
    int width = 0, height = 0;
    std::vector<std::string> buttons;
};

// Delivers `e` within the n-th call of ProcessMessages from now (1 = the next one), to `form`
// (null: the active form). Events for the same pump keep the order they were given in.
void at_pump(std::uint64_t n, sdl::RawEvent e, TForm* form = nullptr);
void clear_script();
std::uint64_t pumps(); // ProcessMessages calls so far, this process

// Called at every ProcessMessages, after the scripted events of that pump; a test may push
// more events from inside it with at_pump.
void on_pump(std::function<void(std::uint64_t pump)> hook);

// With an answer set, dialogs are logged and answered at once, without a window.
void answer_dialogs(bool on);
void on_dialog(std::function<void(const Dialog&)> hook); // sees each dialog as it is shown
const std::vector<Dialog>& dialogs();

void on_trace(std::function<void(const char* what)> hook); // "library shut-down", ...
void trace(const char* what);

// Makes the next window creation fail, or every present find no window surface.
enum class Fault { Window, Surface };
void inject(Fault f);

// Short-hands for scripted events.
sdl::RawEvent mouse_down(int x, int y, int button = 0, int clicks = 1);
sdl::RawEvent mouse_up(int x, int y, int button = 0, int clicks = 1);
sdl::RawEvent mouse_move(int x, int y);
sdl::RawEvent key_down(std::uint16_t vk, std::uint8_t mods = 0, bool repeat = false);
sdl::RawEvent text(const char* utf8);
sdl::RawEvent close();

// Toolkit internals.
void deliver(std::uint64_t pump);
bool answering();
void log_dialog(const Dialog& d);

} // namespace kb::seam
