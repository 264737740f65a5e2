// Event sequences through the toolkit's dispatch to the window's two recorders, bound as the
// Bildschirm binds them, checked after every event against a model of what they must hold.
// ESC and the close events end the process, so they are left out.
#include "bildschirm.h"
#include "cp1252.h"
#include "forms.h"
#include "headless.h"
#include "internal.h"
#include "platform/typed.h"
#include "tastaturpuffer.h"
#include "tmousestat.h"
#include "zustand.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace kb;

namespace {

using DoorEvent = kb::platform::Event;

TForm* g_form = nullptr;

// Strict UTF-8, decoded by value: overlong forms, surrogates, code points past U+10FFFF and
// cut-off sequences are malformed.
bool decode(const std::string& s, std::u32string& out) {
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        int n;
        char32_t cp;
        if (b < 0x80)
            n = 1, cp = b;
        else if ((b & 0xE0) == 0xC0)
            n = 2, cp = b & 0x1F;
        else if ((b & 0xF0) == 0xE0)
            n = 3, cp = b & 0x0F;
        else if ((b & 0xF8) == 0xF0)
            n = 4, cp = b & 0x07;
        else
            return false;
        if (i + n > s.size()) return false;
        for (int j = 1; j < n; ++j) {
            const auto c = static_cast<unsigned char>(s[i + j]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        out.push_back(cp);
        i += n;
    }
    return true;
}

// What the two recorders must hold.
struct Model {
    std::int32_t x = 0, y = 0;
    bool pressed[3] = {}, released[3] = {}, double_clicked = false;
    std::string typed;

    void apply(const DoorEvent& e) {
        if (e.window != g_form->WindowId()) return;
        switch (e.kind) {
        case DoorEvent::MouseDown:
        case DoorEvent::MouseUp:
        case DoorEvent::MouseMove:
            x = e.x;
            y = e.y;
            break;
        default:
            break;
        }
        if (e.kind == DoorEvent::MouseDown && e.button <= 2) pressed[e.button] = true;
        if (e.kind == DoorEvent::MouseDown && e.button == 0 && e.clicks >= 2 && e.clicks % 2 == 0)
            double_clicked = true;
        if (e.kind == DoorEvent::MouseUp && e.button <= 2) {
            pressed[e.button] = false;
            released[e.button] = true;
        }
        if (e.kind == DoorEvent::KeyDown) key(e.vk, e.mods);
        if (e.kind == DoorEvent::Text) {
            std::u32string chars;
            if (!decode(e.text, chars)) return;
            for (char32_t u : chars) // what the code page cannot hold arrives as '?'
                typed += kb::cp1252::from_unicode(u) >= 0
                             ? static_cast<char>(kb::cp1252::from_unicode(u))
                             : '?';
        }
    }

    // What the key-down itself records; its characters come as the Text event a door sends
    // after it (typed.h), which the input feeds in as a door would.
    void key(std::uint16_t vk, std::uint8_t mods) {
        const bool ctrl = mods & ssCtrl;
        if (vk == 0 || (vk == 9 && !ctrl)) return; // plain Tab is the focus key
        const int code = Tastaturpuffer::Sondercode(vk);
        if (code >= 0) typed += static_cast<char>(code);
    }
};

[[noreturn]] void fail(const char* what, const DoorEvent& e) {
    std::fprintf(stderr,
                 "events_fuzz: %s after kind %d window %u (%d, %d) button %d clicks %d vk %d "
                 "mods %d text \"%s\"\n",
                 what, e.kind, e.window, e.x, e.y, e.button, e.clicks, e.vk, e.mods, e.text);
    std::abort();
}

void compare(const Model& m, const TMouseStat& s, const Tastaturpuffer& t, const DoorEvent& e) {
    if (s.X != m.x || s.Y != m.y) fail("mouse position", e);
    for (int b = 0; b < 3; ++b) {
        if (s.Pressed[b] != m.pressed[b]) fail("Pressed", e);
        if (s.Released[b] != m.released[b]) fail("Released", e);
    }
    if (s.DoubleClicked != m.double_clicked) fail("DoubleClicked", e);
    if (t.Inhalt != m.typed) fail("Inhalt", e);
}

int coord(FuzzedDataProvider& in) {
    if (in.ConsumeIntegralInRange(0, 3) == 0) return in.ConsumeIntegral<std::int32_t>();
    return in.ConsumeIntegralInRange(-50, 2000);
}

DoorEvent event_of(FuzzedDataProvider& in) {
    static constexpr DoorEvent::Kind kKinds[] = {
        DoorEvent::MouseDown, DoorEvent::MouseUp, DoorEvent::MouseMove, DoorEvent::KeyDown,
        DoorEvent::Text,      DoorEvent::Exposed, DoorEvent::Resized,   DoorEvent::Other};
    DoorEvent e;
    e.kind = in.PickValueInArray(kKinds);
    e.window = in.ConsumeIntegralInRange(0, 15) == 0 ? in.ConsumeIntegral<std::uint32_t>()
                                                     : g_form->WindowId();
    e.x = coord(in);
    e.y = coord(in);
    e.button = in.ConsumeIntegralInRange(0, 7) == 0 ? in.ConsumeIntegral<std::uint8_t>()
                                                    : in.ConsumeIntegralInRange(0, 2);
    e.clicks = in.ConsumeIntegral<std::uint8_t>();
    e.vk = in.ConsumeBool() ? in.ConsumeIntegral<std::uint16_t>()
                            : in.ConsumeIntegralInRange<std::uint16_t>(0, 255);
    e.mods = in.ConsumeIntegral<std::uint8_t>();
    e.repeat = in.ConsumeBool();
    if (e.kind == DoorEvent::Text) {
        const std::string s = in.ConsumeRandomLengthString(sizeof e.text - 1);
        std::memcpy(e.text, s.data(), s.size());
    }
    if (e.kind == DoorEvent::Resized) { // a client size, as SDL reports one
        e.x = in.ConsumeIntegralInRange(-2, 1100);
        e.y = in.ConsumeIntegralInRange(-2, 800);
    }
    return e;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("KRITZELBAU_PLATFORM", "headless", 1);
    new Bildschirm; // lives as long as the process, as in a program
    g_form = kb::Zeichenfenster;
    // Waits for the window's font, which a thread of the toolkit's finds meanwhile: an input
    // that meets that thread at work would count its allocations in flight as leaks.
    g_form->Canvas()->TextWidth("x");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    TMouseStat stat;
    Tastaturpuffer typed;
    TForm* f = g_form;
    f->OnMouseDown = TMouseEvent::Of<&TMouseStat::HandleMouseDown>(&stat);
    f->OnMouseMove = TMouseMoveEvent::Of<&TMouseStat::HandleMouseMove>(&stat);
    f->OnMouseUp = TMouseEvent::Of<&TMouseStat::HandleMouseUp>(&stat);
    f->OnDblClick = TNotifyEvent::Of<&TMouseStat::HandleDblClick>(&stat);
    f->OnKeyDown = TKeyEvent::Of<&Tastaturpuffer::BeiTastendruck>(&typed);
    f->OnKeyPress = TKeyPressEvent::Of<&Tastaturpuffer::BeiZeichen>(&typed);

    Model m;
    while (in.remaining_bytes() > 0) {
        const DoorEvent e = event_of(in);
        if (e.kind == DoorEvent::KeyDown && e.vk == 27) continue; // ESC ends the program
        kb::dispatch(e);
        m.apply(e);
        compare(m, stat, typed, e);
        DoorEvent text;
        if (kb::platform::typed_text(e, text)) { // as the headless and SDL doors follow a key
            kb::dispatch(text);
            m.apply(text);
            compare(m, stat, typed, text);
        }
    }
    // The recorders die with this input; leave no handler pointing at them.
    f->OnMouseDown = {};
    f->OnMouseMove = {};
    f->OnMouseUp = {};
    f->OnDblClick = {};
    f->OnKeyDown = {};
    f->OnKeyPress = {};
    return 0;
}
