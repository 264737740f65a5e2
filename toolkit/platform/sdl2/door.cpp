// The SDL2 door: with x11_handle.cpp, the only files that include SDL; what it does beneath SDL
// on X11 is in platform/x11/.
#include "sdl2.h"

#include "cp1252.h"
#include "platform/door.h"
#include "platform/typed.h"
#include "platform/x11/x11.h"
#include "x11_handle.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kb::sdl2 {
namespace {

using platform::Bounds;
using platform::Event;
using platform::WindowId;

SDL_Window* win(WindowId id) { return id ? SDL_GetWindowFromID(id) : nullptr; }

// SDL wants UTF-8.
std::string utf8_title(const std::string& t) {
    if (cp1252::is_multibyte_utf8(t)) return t;
    std::u32string chars;
    for (unsigned char c : t) chars += cp1252::to_unicode(c);
    return cp1252::encode_utf8(chars);
}

std::uint8_t mods_of(Uint16 m) {
    std::uint8_t s = 0;
    if (m & KMOD_SHIFT) s |= ssShift;
    if (m & KMOD_ALT) s |= ssAlt;
    if (m & KMOD_CTRL) s |= ssCtrl;
    return s;
}

// SDL scancodes of the keys that are not letters or digits, with their Win32 virtual-key code.
// Letters and digits come from the key code, so the keyboard layout decides which letter it is.
struct KeyRow {
    SDL_Scancode scancode;
    std::uint16_t vk;
};
constexpr KeyRow kKeys[] = {
    {SDL_SCANCODE_BACKSPACE, key::Back},
    {SDL_SCANCODE_TAB, key::Tab},
    {SDL_SCANCODE_RETURN, key::Return},
    {SDL_SCANCODE_KP_ENTER, key::Return},
    {SDL_SCANCODE_LSHIFT, key::Shift},
    {SDL_SCANCODE_RSHIFT, key::Shift},
    {SDL_SCANCODE_LCTRL, key::Control},
    {SDL_SCANCODE_RCTRL, key::Control},
    {SDL_SCANCODE_LALT, key::Menu},
    {SDL_SCANCODE_RALT, key::Menu},
    {SDL_SCANCODE_PAUSE, key::Pause},
    {SDL_SCANCODE_CAPSLOCK, key::Capital},
    {SDL_SCANCODE_ESCAPE, key::Escape},
    {SDL_SCANCODE_SPACE, key::Space},
    {SDL_SCANCODE_PAGEUP, key::Prior},
    {SDL_SCANCODE_PAGEDOWN, key::Next},
    {SDL_SCANCODE_END, key::End},
    {SDL_SCANCODE_HOME, key::Home},
    {SDL_SCANCODE_LEFT, key::Left},
    {SDL_SCANCODE_UP, key::Up},
    {SDL_SCANCODE_RIGHT, key::Right},
    {SDL_SCANCODE_DOWN, key::Down},
    {SDL_SCANCODE_PRINTSCREEN, key::Snapshot},
    {SDL_SCANCODE_INSERT, key::Insert},
    {SDL_SCANCODE_DELETE, key::Delete},
    {SDL_SCANCODE_LGUI, key::LWin},
    {SDL_SCANCODE_RGUI, key::RWin},
    {SDL_SCANCODE_APPLICATION, key::Apps},
    {SDL_SCANCODE_KP_0, key::Numpad0 + 0},
    {SDL_SCANCODE_KP_1, key::Numpad0 + 1},
    {SDL_SCANCODE_KP_2, key::Numpad0 + 2},
    {SDL_SCANCODE_KP_3, key::Numpad0 + 3},
    {SDL_SCANCODE_KP_4, key::Numpad0 + 4},
    {SDL_SCANCODE_KP_5, key::Numpad0 + 5},
    {SDL_SCANCODE_KP_6, key::Numpad0 + 6},
    {SDL_SCANCODE_KP_7, key::Numpad0 + 7},
    {SDL_SCANCODE_KP_8, key::Numpad0 + 8},
    {SDL_SCANCODE_KP_9, key::Numpad0 + 9},
    {SDL_SCANCODE_KP_MULTIPLY, key::Multiply},
    {SDL_SCANCODE_KP_PLUS, key::Add},
    {SDL_SCANCODE_KP_MINUS, key::Subtract},
    {SDL_SCANCODE_KP_PERIOD, key::Decimal},
    {SDL_SCANCODE_KP_DIVIDE, key::Divide},
    {SDL_SCANCODE_F1, key::F1 + 0},
    {SDL_SCANCODE_F2, key::F1 + 1},
    {SDL_SCANCODE_F3, key::F1 + 2},
    {SDL_SCANCODE_F4, key::F1 + 3},
    {SDL_SCANCODE_F5, key::F1 + 4},
    {SDL_SCANCODE_F6, key::F1 + 5},
    {SDL_SCANCODE_F7, key::F1 + 6},
    {SDL_SCANCODE_F8, key::F1 + 7},
    {SDL_SCANCODE_F9, key::F1 + 8},
    {SDL_SCANCODE_F10, key::F1 + 9},
    {SDL_SCANCODE_F11, key::F1 + 10},
    {SDL_SCANCODE_F12, key::F1 + 11},
    {SDL_SCANCODE_NUMLOCKCLEAR, key::NumLock},
    {SDL_SCANCODE_SCROLLLOCK, key::Scroll},
    {SDL_SCANCODE_SEMICOLON, key::Oem1},
    {SDL_SCANCODE_EQUALS, key::OemPlus},
    {SDL_SCANCODE_COMMA, key::OemComma},
    {SDL_SCANCODE_MINUS, key::OemMinus},
    {SDL_SCANCODE_PERIOD, key::OemPeriod},
    {SDL_SCANCODE_SLASH, key::Oem2},
    {SDL_SCANCODE_GRAVE, key::Oem3},
    {SDL_SCANCODE_LEFTBRACKET, key::Oem4},
    {SDL_SCANCODE_BACKSLASH, key::Oem5},
    {SDL_SCANCODE_RIGHTBRACKET, key::Oem6},
    {SDL_SCANCODE_APOSTROPHE, key::Oem7},
    {SDL_SCANCODE_NONUSBACKSLASH, key::Oem102},
};

// The keypad without Num Lock: navigation keys, as Windows reports them.
constexpr KeyRow kKeypadNavigation[] = {
    {SDL_SCANCODE_KP_0, key::Insert},      {SDL_SCANCODE_KP_1, key::End},
    {SDL_SCANCODE_KP_2, key::Down},        {SDL_SCANCODE_KP_3, key::Next},
    {SDL_SCANCODE_KP_4, key::Left},        {SDL_SCANCODE_KP_5, key::Clear},
    {SDL_SCANCODE_KP_6, key::Right},       {SDL_SCANCODE_KP_7, key::Home},
    {SDL_SCANCODE_KP_8, key::Up},          {SDL_SCANCODE_KP_9, key::Prior},
    {SDL_SCANCODE_KP_PERIOD, key::Delete},
};

bool button(const SDL_MouseButtonEvent& b, Event& e) {
    const int which = b.button == SDL_BUTTON_LEFT     ? 0
                      : b.button == SDL_BUTTON_RIGHT  ? 1
                      : b.button == SDL_BUTTON_MIDDLE ? 2
                                                      : -1;
    if (which < 0) return false;
    e.kind = b.type == SDL_MOUSEBUTTONDOWN ? Event::MouseDown : Event::MouseUp;
    e.window = b.windowID;
    e.x = b.x;
    e.y = b.y;
    e.button = static_cast<std::uint8_t>(which);
    e.clicks = b.clicks;
    e.mods = mods_of(SDL_GetModState());
    e.time = b.timestamp;
    return true;
}

bool motion(const SDL_MouseMotionEvent& m, Event& e) {
    e.kind = Event::MouseMove;
    e.window = m.windowID;
    e.x = m.x;
    e.y = m.y;
    e.mods = mods_of(SDL_GetModState());
    return true;
}

bool key(const SDL_KeyboardEvent& k, Event& e) {
    e.kind = Event::KeyDown;
    e.window = k.windowID;
    e.vk = virtual_key(k.keysym.scancode, k.keysym.sym, (k.keysym.mod & KMOD_NUM) != 0);
    e.mods = mods_of(k.keysym.mod);
    e.repeat = k.repeat != 0;
    e.time = k.timestamp;
    return true;
}

bool text(const SDL_TextInputEvent& t, Event& e) {
    e.kind = Event::Text;
    e.window = t.windowID;
    std::memcpy(e.text, t.text, std::min(sizeof e.text, sizeof t.text));
    e.text[sizeof e.text - 1] = 0;
    return true;
}

bool window_event(const SDL_WindowEvent& w, Event& e) {
    e.window = w.windowID;
    switch (w.event) {
    case SDL_WINDOWEVENT_CLOSE:
        e.kind = Event::Close;
        return true;
    case SDL_WINDOWEVENT_EXPOSED:
        e.kind = Event::Exposed;
        return true;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        e.kind = Event::Resized;
        e.x = w.data1;
        e.y = w.data2;
        return true;
    default:
        return false;
    }
}

// False for events the toolkit has no use for.
bool translate(const SDL_Event& s, Event& e) {
    e = Event{};
    switch (s.type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        return button(s.button, e);
    case SDL_MOUSEMOTION:
        return motion(s.motion, e);
    case SDL_KEYDOWN:
        return key(s.key, e);
    case SDL_TEXTINPUT:
        return text(s.text, e);
    case SDL_QUIT:
        e.kind = Event::Quit;
        return true;
    case SDL_WINDOWEVENT:
        return window_event(s.window, e);
    default:
        return false;
    }
}

class SdlDoor final : public platform::Door {
  public:
    bool start(std::string* why) override {
        if (up_) return true;
        // Shared-memory images instead of OpenGL: ten times cheaper to present.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "1");
        // Windows' double-click box is 4 x 4 pixels; SDL's default of 32 suits touch screens.
        SDL_SetHint(SDL_HINT_MOUSE_DOUBLE_CLICK_RADIUS, "2");
        // SDL_QUIT only from signals and log-off: a window's close box is its own close query.
        SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
        // Before SDL: it keeps the handlers it finds and puts them back when it quits, when its
        // last requests may still answer with an error.
        x11::catch_lost_display();
        x11::begin_dead_keys();
        const bool video = start_video(why);
        x11::end_dead_keys();
        if (!video) return false;
        SDL_EventState(SDL_DROPFILE, SDL_DISABLE);
        SDL_EventState(SDL_DROPTEXT, SDL_DISABLE);
        SDL_StartTextInput();
        up_ = true;
        return true;
    }
    bool started() const override { return up_; }
    void stop() override {
        if (!up_) return;
        up_ = false;
        x11::detach_all_shared();
        SDL_Quit();
    }

    Bounds display() override {
        SDL_Rect r{0, 0, 1024, 768};
        SDL_GetDisplayBounds(0, &r);
        return {r.x, r.y, r.w, r.h};
    }
    Bounds work_area() override {
        SDL_Rect r{0, 0, 0, 0};
        if (SDL_GetDisplayUsableBounds(0, &r) != 0 || r.w <= 0 || r.h <= 0) return display();
        return {r.x, r.y, r.w, r.h};
    }

    WindowId create_window(const std::string& caption, Bounds b, std::string* why) override {
        return make_window(caption, b, SDL_WINDOW_RESIZABLE, why);
    }
    WindowId create_dialog(const std::string& caption, Bounds b, WindowId owner,
                           std::string* why) override {
        const WindowId id = make_window(caption, b, SDL_WINDOW_SKIP_TASKBAR, why);
        SDL_Window* d = win(id);
        if (d) x11::make_dialog(x11_handle(d));
        SDL_Window* o = win(owner);
        // Modal for its owner where the system knows that (X11); on top of everything elsewhere.
        if (d && !(o && SDL_SetWindowModalFor(d, o) == 0)) SDL_SetWindowAlwaysOnTop(d, SDL_TRUE);
        return id;
    }
    void destroy(WindowId id) override {
        if (SDL_Window* w = win(id)) {
            x11::forget(x11_handle(w));
            SDL_DestroyWindow(w);
        }
    }
    void set_caption(WindowId id, const std::string& t) override {
        if (SDL_Window* w = win(id)) {
            const std::string u = utf8_title(t);
            SDL_SetWindowTitle(w, u.c_str());
            x11::set_name(x11_handle(w), u.c_str());
        }
    }
    void move(WindowId id, int x, int y) override {
        if (SDL_Window* w = win(id)) SDL_SetWindowPosition(w, x, y);
    }
    void resize(WindowId id, int cw, int ch) override {
        if (SDL_Window* w = win(id)) SDL_SetWindowSize(w, std::max(cw, 1), std::max(ch, 1));
    }
    void client_size(WindowId id, int& cw, int& ch) override {
        cw = ch = 0;
        if (SDL_Window* w = win(id)) SDL_GetWindowSize(w, &cw, &ch);
    }
    void borders(WindowId id, int& top, int& left, int& bottom, int& right) override {
        top = left = bottom = right = 0;
        if (SDL_Window* w = win(id)) {
            if (SDL_GetWindowBordersSize(w, &top, &left, &bottom, &right) != 0)
                top = left = bottom = right = 0;
        }
    }
    void show(WindowId id) override {
        if (SDL_Window* w = win(id)) SDL_ShowWindow(w);
    }
    void hide(WindowId id) override {
        if (SDL_Window* w = win(id)) SDL_HideWindow(w);
    }
    void focus(WindowId id) override {
        if (SDL_Window* w = win(id)) {
            SDL_RaiseWindow(w);
            SDL_SetWindowInputFocus(w);
        }
    }
    bool has_focus(WindowId id) override {
        SDL_Window* w = win(id);
        return w && SDL_GetKeyboardFocus() == w;
    }
    void maximize(WindowId id) override {
        if (SDL_Window* w = win(id)) SDL_MaximizeWindow(w);
    }
    void settle(WindowId id) override {
        SDL_Window* w = win(id);
        if (!w || !x11::window_manager(x11_handle(w)))
            return; // without one the toolkit placed it itself
        const Uint32 start = SDL_GetTicks();
        while (SDL_GetTicks() - start < 1000) {
            SDL_PumpEvents(); // the manager's answers: frame extents, the new size
            if (settled(w)) break;
            SDL_Delay(1);
        }
        // The frame too lies wholly on the screen (a dialog placed by its right or bottom edge).
        int top = 0, left = 0, bottom = 0, right = 0, x = 0, y = 0, cw = 0, ch = 0;
        SDL_Rect screen;
        if (!x11::frame(x11_handle(w), top, left, bottom, right) ||
            SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(w), &screen) != 0)
            return;
        SDL_GetWindowPosition(w, &x, &y);
        SDL_GetWindowSize(w, &cw, &ch);
        const int fw = cw + left + right, fh = ch + top + bottom;
        const int fx = std::max(screen.x, std::min(x - left, screen.x + screen.w - fw));
        const int fy = std::max(screen.y, std::min(y - top, screen.y + screen.h - fh));
        if (fx != x - left || fy != y - top) SDL_SetWindowPosition(w, fx + left, fy + top);
    }

    // The window's pixels in shared memory where the X server takes them: then SDL's window
    // surface, a second copy of them, is never made (bench/README.md, "The SDL door").
    std::uint32_t* window_pixels(WindowId id, int stride, int rows) override {
        SDL_Window* w = win(id);
        return w ? x11::shared_pixels(x11_handle(w), stride, rows) : nullptr;
    }
    void release_pixels(std::uint32_t* p) override { x11::release_shared(p); }

    bool present(WindowId id, const raster::Image& src, raster::Rect r) override {
        return show(id, src, r, true);
    }
    // Without waiting for the server's copy, which a program that redraws the whole window would
    // wait for in every frame. Any later request, a present's wait included, is answered after it.
    bool present_drawing(WindowId id, const raster::Image& src, raster::Rect r) override {
        return show(id, src, r, false);
    }
    std::string last_error() override { return SDL_GetError(); }

    void poll() override {
        SDL_PumpEvents();
        last_full_poll_ = SDL_GetTicks64();
        presented_ = false;
        brought_ = SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE;
    }
    // SDL's pump reads the connection five or six times, a system call each (bench/README.md, "The
    // SDL door"). While nothing comes, a quiet connection is asked once instead; while anything
    // does, every poll is full, so input is read as it always was. What comes other ways (an input
    // method's own bus, SDL's timers) waits at most kFullPollMs. A present's round trip may have
    // read events into Xlib's or XCB's own queues: the poll after it is full.
    void poll_cheaply() override {
        if (!brought_ && !presented_ && SDL_GetTicks64() - last_full_poll_ < kFullPollMs &&
            x11::quiet())
            return;
        poll();
    }
    bool next(Event& e) override {
        if (take_typed(e)) return true;
        SDL_Event s;
        while (SDL_PeepEvents(&s, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
            // Of motions in a row only the last counts: the recorder keeps just the position.
            SDL_Event after;
            while (s.type == SDL_MOUSEMOTION &&
                   SDL_PeepEvents(&after, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 &&
                   after.type == SDL_MOUSEMOTION && after.motion.windowID == s.motion.windowID)
                SDL_PeepEvents(&s, 1, SDL_GETEVENT, SDL_MOUSEMOTION, SDL_MOUSEMOTION);
            if (translate(s, e)) return delivered(e);
        }
        return false;
    }
    bool wait(Event& e, int ms) override {
        if (take_typed(e)) return true;
        SDL_Event s;
        while (SDL_WaitEventTimeout(&s, ms) == 1)
            if (translate(s, e)) return delivered(e);
        return false;
    }
    bool pending(Event::Kind kind, WindowId w) override {
        if (kind == Event::Quit)
            return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0;
        const Uint8 wanted = kind == Event::Close     ? SDL_WINDOWEVENT_CLOSE
                             : kind == Event::Exposed ? SDL_WINDOWEVENT_EXPOSED
                                                      : SDL_WINDOWEVENT_NONE;
        if (wanted == SDL_WINDOWEVENT_NONE) return false;
        SDL_Event s[64];
        const int n = SDL_PeepEvents(s, 64, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
        for (int i = 0; i < n; ++i)
            if (s[i].window.windowID == w && s[i].window.event == wanted) return true;
        return false;
    }
    void drop_text() override {
        typed_waits_ = false;
        SDL_PumpEvents();
        SDL_FlushEvent(SDL_TEXTINPUT);
    }
    std::uint32_t now_ms() override { return SDL_GetTicks(); }
    int double_click_ms() override { return double_click_ ? double_click_ : 500; }

  private:
    // SDL types nothing for Return, Backspace, Esc and Ctrl+letter: their character follows
    // the key-down, as on Windows.
    bool delivered(const Event& e) {
        typed_waits_ = platform::typed_text(e, typed_);
        return true;
    }
    bool take_typed(Event& e) {
        if (!typed_waits_) return false;
        typed_waits_ = false;
        e = typed_;
        return true;
    }

    bool show(WindowId id, const raster::Image& src, raster::Rect r, bool wait) {
        SDL_Window* w = win(id);
        if (!w) return false;
        presented_ = true;
        if (x11::present_shared(src.pixels, raster::intersect(r, raster::bounds(src)), wait))
            return true;
        SDL_Surface* s = SDL_GetWindowSurface(w);
        if (!s) return false;
        r = raster::intersect(r, {0, 0, std::min(src.width, s->w), std::min(src.height, s->h)});
        if (r.left >= r.right || r.top >= r.bottom) return true;
        const int n = r.right - r.left;
        if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
        auto* dst = static_cast<std::uint8_t*>(s->pixels);
        if (s->format->format == SDL_PIXELFORMAT_RGB888 ||
            s->format->format == SDL_PIXELFORMAT_ARGB8888) {
            for (int y = r.top; y < r.bottom; ++y)
                std::memcpy(dst + static_cast<std::size_t>(y) * s->pitch + r.left * 4,
                            src.pixels + static_cast<std::size_t>(y) * src.stride + r.left,
                            static_cast<std::size_t>(n) * 4);
        } else {
            SDL_ConvertPixels(n, r.bottom - r.top, SDL_PIXELFORMAT_RGB888,
                              src.pixels + static_cast<std::size_t>(r.top) * src.stride + r.left,
                              src.stride * 4, s->format->format,
                              dst + static_cast<std::size_t>(r.top) * s->pitch +
                                  r.left * s->format->BytesPerPixel,
                              s->pitch);
        }
        if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
        SDL_Rect sr{r.left, r.top, n, r.bottom - r.top};
        return SDL_UpdateWindowSurfaceRects(w, &sr, 1) == 0;
    }

    // Framed by the manager, and a maximized window as large as the work area inside its frame.
    static bool settled(SDL_Window* w) {
        int top = 0, left = 0, bottom = 0, right = 0;
        if (!x11::frame(x11_handle(w), top, left, bottom, right)) return false;
        if (!(SDL_GetWindowFlags(w) & SDL_WINDOW_MAXIMIZED)) return true;
        SDL_Rect area;
        if (SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(w), &area) != 0) return true;
        int cw = 0, ch = 0;
        SDL_GetWindowSize(w, &cw, &ch);
        return cw == area.w - left - right && ch == area.h - top - bottom;
    }

    // Only drivers that show our windows. Without a display SDL would fall back to its invisible
    // ones, and a program would run unseen for ever: those only when asked for by name. Never
    // Wayland: SDL 2.26 has no window surface of its own there, so nothing drawn would show, and
    // its video start crashes on a compositor without a seat (weston's headless one). A Wayland
    // desktop runs the program through Xwayland, on DISPLAY.
    static bool start_video(std::string* why) {
        const char* asked = std::getenv("SDL_VIDEODRIVER");
        const std::string drivers = asked ? without_wayland(asked) : "";
        if (!drivers.empty()) {
            SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, drivers.c_str(), SDL_HINT_OVERRIDE);
            if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
            if (why) *why = SDL_GetError();
            return false;
        }
        const char* display = std::getenv("DISPLAY");
        std::string reason = display && *display
                                 ? std::string("kein X-Server unter DISPLAY=") + display
                                 : std::string("DISPLAY ist nicht gesetzt");
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        if (wayland && *wayland)
            reason += std::string("; unter Wayland allein (WAYLAND_DISPLAY=") + wayland +
                      ") zeichnet Kritzelbau nicht, nur mit X11 oder Xwayland";
        if (why) *why = reason;
        return false;
    }

    // The comma-separated drivers of `asked` without Wayland; empty where it asked for nothing
    // else.
    static std::string without_wayland(const std::string& asked) {
        std::string kept;
        for (std::size_t at = 0; at <= asked.size();) {
            std::size_t end = asked.find(',', at);
            if (end == std::string::npos) end = asked.size();
            const std::string name = asked.substr(at, end - at);
            at = end + 1;
            if (name.empty() || SDL_strcasecmp(name.c_str(), "wayland") == 0) continue;
            kept += (kept.empty() ? "" : ",") + name;
        }
        return kept;
    }

    WindowId make_window(const std::string& caption, Bounds b, Uint32 flags, std::string* why) {
        SDL_Window* sw = SDL_CreateWindow(utf8_title(caption).c_str(), b.x, b.y, std::max(b.w, 1),
                                          std::max(b.h, 1), SDL_WINDOW_HIDDEN | flags);
        if (!sw) {
            if (why) *why = SDL_GetError();
            return 0;
        }
        x11::adopt(x11_handle(sw));
        x11::set_name(x11_handle(sw), utf8_title(caption).c_str());
        if (!double_click_) {
            // The desktop's interval where it publishes one, Windows' default elsewhere.
            const int ms = x11::double_click_ms(x11_handle(sw));
            double_click_ = ms > 0 ? ms : 500;
            SDL_SetHint(SDL_HINT_MOUSE_DOUBLE_CLICK_TIME, std::to_string(double_click_).c_str());
        }
        return SDL_GetWindowID(sw);
    }
    bool up_ = false;
    int double_click_ = 0; // ms, read with the first window
    static constexpr Uint64 kFullPollMs = 4;
    Uint64 last_full_poll_ = 0; // SDL_GetTicks64
    bool presented_ = false;    // since the last full poll
    bool brought_ = true;       // the last full poll left events in SDL's queue
    Event typed_;               // the character of the key-down just delivered
    bool typed_waits_ = false;  // typed_ is still to come
};

} // namespace

std::uint16_t virtual_key(int scancode, int keycode, bool numlock) {
    if (!numlock)
        for (const KeyRow& k : kKeypadNavigation)
            if (k.scancode == scancode) return k.vk;
    if (keycode >= 'a' && keycode <= 'z') return static_cast<std::uint16_t>(keycode - 'a' + 'A');
    // The digit row gives its digit whatever the layout prints on it (AZERTY: signs), and
    // letter keys of non-Latin layouts (Cyrillic, Greek) the letter of their place, as Windows.
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9)
        return static_cast<std::uint16_t>('1' + (scancode - SDL_SCANCODE_1));
    if (scancode == SDL_SCANCODE_0) return '0';
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z && keycode > 0x7F)
        return static_cast<std::uint16_t>('A' + (scancode - SDL_SCANCODE_A));
    for (const KeyRow& k : kKeys)
        if (k.scancode == scancode) return k.vk;
    return 0;
}

platform::Door& door() {
    static SdlDoor d;
    return d;
}

} // namespace kb::sdl2
