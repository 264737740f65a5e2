#include "cp1252.h"
#include "forms.h"
#include "framebuffer.h"
#include "internal.h"
#include "seam.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

namespace kb {

TObject::~TObject() = default;

TApplication* Application = nullptr;
TScreen* Screen = nullptr;

ToolkitState g_toolkit;

namespace {

constexpr std::uint16_t VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_ESCAPE = 0x1B;

std::string program_name() {
    std::string p = sdl::program_path();
    // A program rebuilt while it runs reads as "name (deleted)" on Linux.
    const std::string deleted = " (deleted)";
    if (p.size() > deleted.size() &&
        p.compare(p.size() - deleted.size(), deleted.size(), deleted) == 0)
        p.resize(p.size() - deleted.size());
    const auto slash = p.find_last_of("/\\");
    if (slash != std::string::npos) p.erase(0, slash + 1);
    return p;
}

void run_shutdowns() {
    ToolkitState& g = g_toolkit;
    if (g.shut_down) return;
    g.shut_down = true;
    if (sdl::video_up()) present_due(true);
    for (int i = g.exit_proc_count; i-- > 0;) g.exit_procs[i]();
    seam::trace("toolkit shut-down");
    if (Application) Application->DestroyForms();
    sdl::quit();
}

void close_query(TForm* f) {
    bool can_close = true;
    f->OnCloseQuery(f, can_close);
    if (!can_close) return;
    if (f == Application->MainForm()) Halt(0);
    f->Hide();
}

void key_press(TForm* f, char c) { f->OnKeyPress(f, c); }

void key_down(TForm* f, const sdl::RawEvent& e) {
    // Plain Tab moves the focus between controls and is no key of the form's.
    if (e.vk == 0 || (e.vk == VK_TAB && !(e.mods & ssCtrl))) return;
    std::uint16_t key = e.vk;
    f->OnKeyDown(f, key, static_cast<TShiftState>(e.mods | g_toolkit.buttons));
    if (key == 0) return;
    // SDL makes no text of these; Windows gives them a character.
    int c = -1;
    if (key == VK_RETURN)
        c = 13;
    else if (key == VK_BACK)
        c = 8;
    else if (key == VK_ESCAPE)
        c = 27;
    else if ((e.mods & ssCtrl) && !(e.mods & ssAlt) && key >= 'A' && key <= 'Z')
        c = key - 'A' + 1;
    if (c >= 0) key_press(f, static_cast<char>(c));
}

void text_input(TForm* f, const char* utf8) {
    std::u32string chars;
    if (!cp1252::decode_utf8(utf8, chars)) return;
    for (char32_t u : chars) {
        const int c = cp1252::from_unicode(u);
        if (c >= 0) key_press(f, static_cast<char>(c));
    }
}

std::uint8_t button_flag(int b) { return b == 0 ? ssLeft : b == 1 ? ssRight : ssMiddle; }

} // namespace

namespace {
void start_clock();
} // namespace

void need_video() {
    std::string why;
    if (sdl::video(&why)) {
        if (!g_toolkit.frame_ticks) start_clock();
        return;
    }
    std::fprintf(stderr,
                 "%s: Es konnte kein Fenster geöffnet werden, weil keine Anzeige erreichbar ist "
                 "(%s).\n",
                 program_name().c_str(), why.c_str());
    Halt(1);
}

void dispatch(const sdl::RawEvent& e) {
    ToolkitState& g = g_toolkit;
    if (e.kind == sdl::RawEvent::Quit) {
        if (TForm* m = Application->MainForm())
            close_query(m);
        else
            Halt(0);
        return;
    }
    TForm* f = Application->FindForm(e.window);
    if (!f) return;
    switch (e.kind) {
    case sdl::RawEvent::MouseDown: {
        g.buttons |= button_flag(e.button);
        auto shift = static_cast<TShiftState>(e.mods | g.buttons);
        const auto b = static_cast<TMouseButton>(e.button);
        // SDL counts clicks 1, 2, 3, 4...; an even left click is the second of a double-click.
        if (e.button == 0 && e.clicks >= 2 && e.clicks % 2 == 0) {
            shift |= ssDouble;
            f->OnDblClick(f);
        }
        // The automatic mouse capture follows the keyboard focus.
        if (!g.seam_active && !sdl::has_focus(f->WindowId())) sdl::focus(f->WindowId());
        f->OnMouseDown(f, b, shift, e.x, e.y);
        break;
    }
    case sdl::RawEvent::MouseUp:
        g.buttons &= static_cast<std::uint8_t>(~button_flag(e.button));
        f->OnMouseUp(f, static_cast<TMouseButton>(e.button),
                     static_cast<TShiftState>(e.mods | g.buttons), e.x, e.y);
        break;
    case sdl::RawEvent::MouseMove:
        f->OnMouseMove(f, static_cast<TShiftState>(e.mods | g.buttons), e.x, e.y);
        break;
    case sdl::RawEvent::KeyDown:
        key_down(f, e);
        break;
    case sdl::RawEvent::Text:
        text_input(f, e.text);
        break;
    case sdl::RawEvent::Close:
        close_query(f);
        break;
    case sdl::RawEvent::Exposed:
        f->Present(true);
        break;
    case sdl::RawEvent::Resized:
        f->ClientResized(e.x, e.y);
        break;
    default:
        break;
    }
}

namespace {

bool g_tsc = false;        // ticks() reads the time-stamp counter
double g_ticks_per_ns = 1; // 1 while ticks are steady nanoseconds

std::uint64_t steady_ns() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
            .count());
}

// The counter's rate against steady_clock, over 100 us. A reading is kept only when both ends
// were taken without an interruption between the two clocks, and when the rate is plausible;
// otherwise the pump keeps steady_clock.
void calibrate() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned a, b, c, d;
    // Invariant: the same rate in every power state and on every core.
    if (!__get_cpuid(0x80000007, &a, &b, &c, &d) || !(d >> 8 & 1)) return;
    auto pair = [](std::uint64_t& ns, std::uint64_t& tsc) {
        for (int i = 0; i < 5; ++i) {
            const std::uint64_t t0 = __rdtsc();
            ns = steady_ns();
            const std::uint64_t t1 = __rdtsc();
            tsc = t0 + (t1 - t0) / 2;
            if (t1 - t0 < 20000) return true; // a few microseconds at any real clock rate
        }
        return false;
    };
    double rates[3];
    for (double& rate : rates) {
        std::uint64_t n0, c0, n1, c1;
        if (!pair(n0, c0)) return;
        do {
            if (!pair(n1, c1)) return;
        } while (n1 - n0 < 100000);
        rate = static_cast<double>(c1 - c0) / static_cast<double>(n1 - n0);
    }
    std::sort(std::begin(rates), std::end(rates));
    if (rates[1] < 0.2 || rates[1] > 10) return;
    g_ticks_per_ns = rates[1];
    g_tsc = true;
#endif
}

} // namespace

std::uint64_t ticks() {
#if defined(__x86_64__) || defined(__i386__)
    if (g_tsc) return __rdtsc();
#endif
    return steady_ns();
}

namespace {
// Once, with the video: the pump's intervals in the clock's own ticks.
void start_clock() {
    calibrate();
    auto in_ticks = [](Clock::duration d) {
        return static_cast<std::uint64_t>(g_ticks_per_ns *
                                          static_cast<double>(std::chrono::nanoseconds(d).count()));
    };
    g_toolkit.poll_ticks = in_ticks(kPollInterval);
    g_toolkit.frame_ticks = in_ticks(kFrame);
}
} // namespace

void present_due(bool force) {
    ToolkitState& g = g_toolkit;
    const std::uint64_t now = ticks();
    if (!force && now - g.last_present < g.frame_ticks) return;
    g.last_present = now;
    g.any_dirty = false;
    for (TForm* f : Application->Forms())
        if (f->Framebuffer().dirty()) f->Present(false);
}

void ToolkitStartup() {
    if (Application) return;
    Application = new TApplication;
    Screen = new TScreen;
    std::atexit(run_shutdowns);
}

void AddExitProc(void (*proc)()) {
    ToolkitState& g = g_toolkit;
    if (g.exit_proc_count < static_cast<int>(std::size(g.exit_procs)))
        g.exit_procs[g.exit_proc_count++] = proc;
}

void Halt(int status) {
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

void TApplication::ProcessMessages() {
    ToolkitState& g = g_toolkit;
    ++g.pumps;
    if (g.seam_active) kb::seam::deliver(g.pumps);
    if (!kb::sdl::video_up()) return;
    const std::uint64_t now = ticks();
    if (now - g.last_poll >= g.poll_ticks) {
        g.last_poll = now;
        kb::sdl::pump();
        kb::sdl::RawEvent e;
        while (kb::sdl::next(e)) dispatch(e);
    }
    if (g.any_dirty && now - g.last_present >= g.frame_ticks) present_due(true);
}

const std::string& TApplication::Title() const {
    if (title_.empty()) {
        // The program file's name, without its directory and from its first dot on, every
        // letter after the first in lower case.
        std::string t = program_name();
        t = t.substr(0, t.find('.'));
        for (std::size_t i = 1; i < t.size(); ++i)
            t[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(t[i])));
        const_cast<TApplication*>(this)->title_ = t.empty() ? "Kritzelbau" : t;
    }
    return title_;
}

void TApplication::Adopt(TForm* f) {
    forms_.push_back(f);
    if (!main_form_) main_form_ = f;
}

void TApplication::Forget(TForm* f) {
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
    need_video();
    int x, y, w, h;
    kb::sdl::display_bounds(x, y, w, h);
    return w;
}

int TScreen::Height() const {
    need_video();
    int x, y, w, h;
    kb::sdl::display_bounds(x, y, w, h);
    return h;
}

void TScreen::WorkArea(int& left, int& top, int& width, int& height) const {
    need_video();
    kb::sdl::usable_bounds(left, top, width, height);
}

} // namespace kb
