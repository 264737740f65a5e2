#include "cp1252.h"
#include "forms.h"
#include "framebuffer.h"
#include "internal.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace kb {

TApplication* Application = nullptr;
TScreen* Screen = nullptr;

ToolkitSettings g_toolkit;
PumpState g_pump;
ClockCalibration g_clock;
ExitProcedures g_exit;

namespace {

std::string program_name() {
    std::string p = platform::program_path();
    // A program rebuilt while it runs reads as "name (deleted)" on Linux.
    const std::string deleted = " (deleted)";
    if (p.size() > deleted.size() &&
        p.compare(p.size() - deleted.size(), deleted.size(), deleted) == 0)
        p.resize(p.size() - deleted.size());
    const auto slash = p.find_last_of("/\\");
    if (slash != std::string::npos) p.erase(0, slash + 1);
    return p;
}

void run_exit_procs() {
    g_toolkit.door->process_ending();
    for (const ExitProcedures::Proc* p = g_exit.first; p; p = p->next) {
        if (g_toolkit.stand_in) g_toolkit.stand_in->hear_ending(p->name);
        p->proc();
    }
}

void run_shutdowns() {
    if (g_exit.shut_down) return;
    // The DLL's exit handlers on Windows, after the system has ended the presenter and the
    // door's threads: one ended inside the toolkit never gives it back, and whatever lock it
    // held stays held. The windows go with the process.
    if (g_handshake.presenter && platform::other_threads_ended()) {
        g_exit.shut_down = true;
        run_exit_procs();
        return;
    }
    InToolkit held;
    g_exit.shut_down = true;
    platform::Door& door = *g_toolkit.door;
    if (door.started()) present_due();
    run_exit_procs();
    if (g_toolkit.stand_in) g_toolkit.stand_in->hear_ending("toolkit shut-down");
    if (Application) Application->DestroyForms();
    door.stop();
}

void close_query(TForm* f) {
    bool can_close = true;
    f->OnCloseQuery(f, can_close);
    if (!can_close) return;
    if (f == Application->MainForm()) Halt(0);
    f->Hide();
}

void key_press(TForm* f, char c) { f->OnKeyPress(f, c); }

void key_down(TForm* f, const platform::Event& e) {
    // Plain Tab moves the focus between controls and is no key of the form's.
    if (e.vk == 0 || (e.vk == key::Tab && !(e.mods & ssCtrl))) return;
    std::uint16_t key = e.vk;
    f->OnKeyDown(f, key, static_cast<TShiftState>(e.mods | g_pump.buttons));
}

void text_input(TForm* f, const char* utf8) {
    std::u32string chars;
    if (!cp1252::decode_utf8(utf8, chars)) return;
    for (char32_t u : chars) {
        // What the code page cannot hold is a '?', as Windows makes it for an 8-bit program.
        const int c = cp1252::from_unicode(u);
        key_press(f, c >= 0 ? static_cast<char>(c) : '?');
    }
}

std::uint8_t button_flag(int b) { return b == 0 ? ssLeft : b == 1 ? ssRight : ssMiddle; }

void mouse_down(TForm* f, const platform::Event& e) {
    g_pump.buttons |= button_flag(e.button);
    auto shift = static_cast<TShiftState>(e.mods | g_pump.buttons);
    // Clicks count 1, 2, 3, 4...; an even left click is the second of a double-click, and its
    // double-click event comes before its press.
    if (e.button == 0 && e.clicks >= 2 && e.clicks % 2 == 0) {
        shift |= ssDouble;
        f->OnDblClick(f);
    }
    // The automatic mouse capture follows the keyboard focus.
    if (!g_toolkit.door->has_focus(f->WindowId())) g_toolkit.door->focus(f->WindowId());
    f->OnMouseDown(f, static_cast<TMouseButton>(e.button), shift, e.x, e.y);
}

void mouse_up(TForm* f, const platform::Event& e) {
    g_pump.buttons &= static_cast<std::uint8_t>(~button_flag(e.button));
    f->OnMouseUp(f, static_cast<TMouseButton>(e.button),
                 static_cast<TShiftState>(e.mods | g_pump.buttons), e.x, e.y);
}

// Where the looks are spaced (internal.h): twice as far apart while they come within half the
// spacing, half as far once one comes later than it, every pump again once one comes much
// later. The first drawing after a present still raises the attention, which the look answers.
void space_looks(std::uint64_t now) {
    PumpState& p = g_pump;
    p.attention.store(0, std::memory_order_relaxed);
    const std::uint64_t since = now - p.last_look, spacing = p.poll_ticks / 10;
    p.last_look = now;
    if (since < spacing / 2)
        p.look_every = std::min(2 * p.look_every, kLookSpacedMost);
    else if (since > 4 * spacing)
        p.look_every = 1;
    else if (since > spacing)
        p.look_every = std::max<std::uint64_t>(p.look_every / 2, 1);
    p.look_at = p.pumps + p.look_every;
}

} // namespace

void poll_and_present() {
    platform::Door& door = *g_toolkit.door;
    platform::Event e;
    g_pump.look_at = g_pump.pumps + g_pump.look_every;
    if (g_toolkit.stand_in) {
        InToolkit held;
        g_toolkit.stand_in->hear_pump(g_pump.pumps);
        while (door.next(e)) dispatch(e);
    }
    if (!door.started()) return;
    const bool ticker = g_pump.ticker.load(std::memory_order_relaxed);
    const bool ticked = ticker && answer_tick();
    const std::uint64_t now = ticks();
    g_pump.last_entry.store(now, std::memory_order_relaxed);
    if (kSpacedLooks) space_looks(now);
    if (ticker &&
        now - g_pump.last_tick.load(std::memory_order_relaxed) > kTickLate * g_pump.poll_ticks)
        g_pump.attention.fetch_or(kLookAlways, std::memory_order_relaxed); // until it ticks again
    const bool poll = ticked || now - g_pump.last_poll >= g_pump.poll_ticks;
    auto due = [&] {
        return g_pump.any_dirty.load(std::memory_order_relaxed) &&
               now - g_pump.last_present.load(std::memory_order_relaxed) >= g_pump.frame_ticks;
    };
    if (!poll && !due()) return;
    InToolkit held;
    if (poll) {
        g_pump.last_poll = now;
        platform::yield(0); // a cooperative platform's host gets its turn once a poll interval
        door.poll_cheaply();
        // Bounded, so that a flood of input cannot keep the program in one pump: what is left
        // comes at the next poll, in order.
        for (int n = 0; n < kEventsPerPoll && door.next(e); ++n) dispatch(e);
    }
    if (due()) present_due(true); // the program pumps, so it draws on
}

bool answer_tick() {
    // Answered before `ticking` is read, both in one order with the ticker's own two steps: a
    // ticker that stops for want of an answer is started again here.
    const bool ticked = g_pump.attention.exchange(0) & kTicked;
    if (!g_pump.ticking.load() && !g_pump.ticking.exchange(true)) {
        g_pump.last_tick.store(ticks(), std::memory_order_relaxed);
        wake_presenter();
    }
    return ticked;
}

void need_video() {
    InToolkit held;
    std::string why;
    if (g_toolkit.door->start(&why)) {
        if (!g_pump.frame_ticks) {
            g_toolkit.text_scale = g_toolkit.door->text_scale();
            start_clock();
            start_presenter();
        }
        return;
    }
    std::fprintf(stderr,
                 "%s: Es konnte kein Fenster geöffnet werden, weil keine Anzeige erreichbar ist "
                 "(%s).\n",
                 program_name().c_str(), why.c_str());
    Halt(1);
}

void dispatch(const platform::Event& e) {
    using E = platform::Event;
    if (e.kind == E::Quit) {
        if (TForm* m = Application->MainForm())
            close_query(m);
        else
            Halt(0);
        return;
    }
    TForm* f = Application->FindForm(e.window);
    if (!f) return;
    switch (e.kind) {
    case E::MouseDown:
        mouse_down(f, e);
        break;
    case E::MouseUp:
        mouse_up(f, e);
        break;
    case E::MouseMove:
        f->OnMouseMove(f, static_cast<TShiftState>(e.mods | g_pump.buttons), e.x, e.y);
        break;
    case E::KeyDown:
        key_down(f, e);
        break;
    case E::Text:
        text_input(f, e.text);
        break;
    case E::Close:
        close_query(f);
        break;
    case E::Exposed:
        f->Present(TForm::Presenting::Whole);
        break;
    case E::Resized:
        f->ClientResized(e.x, e.y);
        break;
    default:
        break;
    }
}

void present_due(bool drawing) {
    g_pump.last_present.store(ticks(), std::memory_order_relaxed);
    g_pump.any_dirty.store(false, std::memory_order_relaxed);
    for (TForm* f : Application->Forms())
        if (f->Framebuffer().dirty())
            f->Present(drawing ? TForm::Presenting::Drawing : TForm::Presenting::Dirty);
}

void ToolkitStartup() {
    if (Application) return;
    g_toolkit.door = &platform::door();
    g_toolkit.stand_in = platform::stand_in();
    Application = new TApplication;
    Screen = new TScreen;
    // A static object's end, not std::atexit: the same moment of the process's end, but tied to
    // this library, so that it comes before the ends of the libraries beneath it (a race
    // detector runs atexit's procedures after them, when Xlib has freed its locks).
    static const struct ShutDown {
        ~ShutDown() { run_shutdowns(); }
    } shut_down;
}

void AddExitProc(void (*proc)(), const char* name) {
    g_exit.first = new ExitProcedures::Proc{proc, name, g_exit.first};
}

void end_from_presenter(int status) {
    // The windows and the connection go with the process: closing them would take the toolkit
    // the presenter already holds.
    if (!g_exit.shut_down) {
        g_exit.shut_down = true;
        run_exit_procs();
    }
    std::fflush(nullptr); // not the C++ streams: the program's thread may be writing to them
    std::_Exit(status);
}

void Halt(int status) {
    enter_toolkit(); // for good: the presenter never takes over again
    run_shutdowns();
    std::cout.flush();
    std::cerr.flush();
    std::clog.flush();
    std::fflush(nullptr);
    // Not std::exit: the program's own objects are not destroyed (a static Bildschirm would
    // show "Beenden" after ESC, on a window already gone), and Halt may be called while exit
    // is already running (a static pen's destructor pumps and meets ESC).
    std::_Exit(status);
}

void TApplication::Initialize() { need_video(); }

const std::string& TApplication::Title() const {
    if (title_.empty()) {
        // The program file's name, without its directory and from its first dot on, every
        // letter after the first in lower case.
        std::string t = program_name();
        t = t.substr(0, t.find('.'));
        // By Unicode's rules, on the name as the system spells it: UTF-8, or else the code page.
        std::u32string chars;
        const bool utf8 = cp1252::decode_utf8(t, chars);
        if (!utf8)
            for (unsigned char c : t) chars += cp1252::to_unicode(c);
        for (std::size_t i = 1; i < chars.size(); ++i) chars[i] = cp1252::to_lower(chars[i]);
        if (utf8) {
            t = cp1252::encode_utf8(chars);
        } else {
            t.clear();
            for (char32_t u : chars) {
                const int c = cp1252::from_unicode(u);
                t += static_cast<char>(c >= 0 ? c : static_cast<int>(u));
            }
        }
        const_cast<TApplication*>(this)->title_ = t.empty() ? "Kritzelbau" : t;
    }
    return title_;
}

void TApplication::Adopt(TForm* f) {
    InToolkit held;
    forms_.push_back(f);
    if (!main_form_) main_form_ = f;
}

void TApplication::Forget(TForm* f) {
    InToolkit held;
    forms_.erase(std::remove(forms_.begin(), forms_.end(), f), forms_.end());
    if (main_form_ == f) main_form_ = nullptr;
    if (Screen && Screen->ActiveForm() == f) Screen->SetActiveForm(nullptr);
}

TForm* TApplication::FindForm(std::uint32_t id) const {
    for (TForm* f : forms_)
        if (f->WindowId() == id) return f;
    return nullptr;
}

void TApplication::DestroyForms() {
    while (!forms_.empty()) delete forms_.back(); // ~TForm forgets itself
}

int TScreen::Width() const {
    InToolkit held;
    need_video();
    return g_toolkit.door->display().w;
}

int TScreen::Height() const {
    InToolkit held;
    need_video();
    return g_toolkit.door->display().h;
}

void TScreen::WorkArea(int& left, int& top, int& width, int& height) const {
    InToolkit held;
    need_video();
    const platform::Bounds b = g_toolkit.door->work_area();
    left = b.x, top = b.y, width = b.w, height = b.h;
}

namespace platform {
WindowId active_window() {
    const TForm* f = Screen ? Screen->ActiveForm() : nullptr;
    return f ? f->WindowId() : 0;
}

void display_lost(const char* why) {
    std::fprintf(stderr, "%s: Die Verbindung zur Anzeige ist verloren gegangen (%s).\n",
                 program_name().c_str(), why);
    std::fflush(stderr);
    std::_Exit(1);
}

void window_lost(const char* why) {
    std::fprintf(stderr, "%s: Das Fenster ist verloren gegangen (%s).\n", program_name().c_str(),
                 why);
    std::fflush(nullptr); // what the program wrote is kept
    std::_Exit(1);
}
} // namespace platform

} // namespace kb
