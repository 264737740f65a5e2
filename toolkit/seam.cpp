#include "seam.h"

#include "forms.h"
#include "internal.h"

#include <algorithm>
#include <cstring>

namespace kb::seam {
namespace {

struct Scripted {
    std::uint64_t pump;
    std::uint64_t order;
    sdl::RawEvent event;
    std::uint32_t window; // 0: the active form's at delivery
};

// The seam's state; empty and inactive unless a test uses it.
struct SeamState {
    std::vector<Scripted> script; // sorted by (pump, order)
    std::uint64_t next_order = 0;
    std::function<void(std::uint64_t)> pump_hook;
    bool answer = false;
    std::function<void(const Dialog&)> dialog_hook;
    std::vector<Dialog> dialogs;
    std::function<void(const char*)> trace_hook;
};
// Never destroyed: the shut-downs run from atexit and still trace, after static destructors of
// files initialised later than the library's start-up.
SeamState& g_seam = *new SeamState;

void activate() { g_toolkit.seam_active = true; }

} // namespace

void at_pump(std::uint64_t n, sdl::RawEvent e, TForm* form) {
    activate();
    const Scripted s{g_toolkit.pumps + std::max<std::uint64_t>(n, 1), g_seam.next_order++, e,
                     form ? form->WindowId() : 0u};
    auto pos = std::upper_bound(g_seam.script.begin(), g_seam.script.end(), s,
                                [](const Scripted& a, const Scripted& b) {
                                    return a.pump != b.pump ? a.pump < b.pump : a.order < b.order;
                                });
    g_seam.script.insert(pos, s);
}

void clear_script() { g_seam.script.clear(); }
std::uint64_t pumps() { return g_toolkit.pumps; }

void on_pump(std::function<void(std::uint64_t)> hook) {
    activate();
    g_seam.pump_hook = std::move(hook);
}

void answer_dialogs(bool on) {
    activate();
    g_seam.answer = on;
}

void on_dialog(std::function<void(const Dialog&)> hook) {
    activate();
    g_seam.dialog_hook = std::move(hook);
}

const std::vector<Dialog>& dialogs() { return g_seam.dialogs; }

void on_trace(std::function<void(const char*)> hook) {
    activate();
    g_seam.trace_hook = std::move(hook);
}

void trace(const char* what) {
    if (g_seam.trace_hook) g_seam.trace_hook(what);
}

void inject(Fault f) {
    activate();
    g_toolkit.faults |= f == Fault::Window ? kFaultWindow : kFaultSurface;
}

bool answering() { return g_seam.answer; }

void log_dialog(const Dialog& d) {
    g_seam.dialogs.push_back(d);
    if (g_seam.dialog_hook) g_seam.dialog_hook(d);
}

void deliver(std::uint64_t pump) {
    // Events of this pump may end the process or schedule more: take them one at a time.
    while (!g_seam.script.empty() && g_seam.script.front().pump <= pump) {
        Scripted s = g_seam.script.front();
        g_seam.script.erase(g_seam.script.begin());
        // A named window that is gone gets nothing: the id is never found again.
        const TForm* f = s.window ? nullptr : (Screen ? Screen->ActiveForm() : nullptr);
        if (!s.window && !f && s.event.kind != sdl::RawEvent::Quit) continue;
        s.event.window = s.window ? s.window : f ? f->WindowId() : 0;
        dispatch(s.event);
    }
    if (g_seam.pump_hook) g_seam.pump_hook(pump);
}

namespace {
sdl::RawEvent mouse(sdl::RawEvent::Kind k, int x, int y, int button, int clicks) {
    sdl::RawEvent e;
    e.kind = k;
    e.x = x;
    e.y = y;
    e.button = static_cast<std::uint8_t>(button);
    e.clicks = static_cast<std::uint8_t>(clicks);
    return e;
}
} // namespace

sdl::RawEvent mouse_down(int x, int y, int button, int clicks) {
    return mouse(sdl::RawEvent::MouseDown, x, y, button, clicks);
}
sdl::RawEvent mouse_up(int x, int y, int button, int clicks) {
    return mouse(sdl::RawEvent::MouseUp, x, y, button, clicks);
}
sdl::RawEvent mouse_move(int x, int y) { return mouse(sdl::RawEvent::MouseMove, x, y, 0, 0); }

sdl::RawEvent key_down(std::uint16_t vk, std::uint8_t mods, bool repeat) {
    sdl::RawEvent e;
    e.kind = sdl::RawEvent::KeyDown;
    e.vk = vk;
    e.mods = mods;
    e.repeat = repeat;
    return e;
}

sdl::RawEvent text(const char* utf8) {
    sdl::RawEvent e;
    e.kind = sdl::RawEvent::Text;
    std::strncpy(e.text, utf8, sizeof e.text - 1);
    return e;
}

sdl::RawEvent close() {
    sdl::RawEvent e;
    e.kind = sdl::RawEvent::Close;
    return e;
}

} // namespace kb::seam
