/*
 * Windows, input and presentation are wrapped around SDL, with windows known to callers only by
 * their numeric id. video has to succeed before a window is created, and quit ends all of SDL.
 * Calls on a window look its id up afresh, so an id that no longer exists makes them do nothing or
 * report failure. Input runs from SDL's queue through translate into a RawEvent, fetched by next
 * after pump, or by wait, which may block. Pixels go the other way: present copies part of an
 * image to the window's surface and shows that part.
 */
#include "sdl.h"

#include "cp1252.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#ifdef __linux__
#include <unistd.h>
#endif

namespace kb::sdl {
namespace {

// Set only once the video subsystem has started, so a failed call to video can be repeated.
bool g_up = false;

// 0 stands for no window. It is also what the create functions return on failure, so passing that
// on to the other calls is harmless.
SDL_Window* win(std::uint32_t id) { return id ? SDL_GetWindowFromID(id) : nullptr; }

// SDL wants UTF-8.
std::string utf8_title(const std::string& t) {
    // The loop below would encode multibyte UTF-8 a second time. Plain ASCII comes out of it
    // unchanged.
    if (cp1252::is_multibyte_utf8(t)) return t;
    std::string u;
    // unsigned char keeps bytes from 0x80 up from turning negative before the lookup.
    for (unsigned char c : t) {
        const char32_t cp = cp1252::to_unicode(c);
        if (cp < 0x80) {
            u += static_cast<char>(cp);
        } else if (cp < 0x800) {
            // Two bytes: 0xE9 (e acute) is U+00E9 and becomes C3 A9.
            u += static_cast<char>(0xC0 | (cp >> 6));
            u += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            // Three bytes: 0x80 is the euro sign, U+20AC, and becomes E2 82 AC. No code page 1252
            // character needs four.
            u += static_cast<char>(0xE0 | (cp >> 12));
            u += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            u += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return u;
}

// Bit 1 is Shift, 2 Alt and 4 Ctrl. SDL's masks cover the left and the right key, so the side is
// lost; Shift with Ctrl gives 5.
std::uint8_t mods_of(Uint16 m) {
    std::uint8_t s = 0;
    if (m & KMOD_SHIFT) s |= 1;
    if (m & KMOD_ALT) s |= 2;
    if (m & KMOD_CTRL) s |= 4;
    return s;
}

// SDL scancodes of the keys that are not letters or digits, with their Win32 virtual-key code.
// Letters and digits come from the key code, so the keyboard layout decides which letter it is.
struct KeyRow {
    SDL_Scancode scancode;
    std::uint16_t vk;
};
// Left and right modifiers share a code, as do both Enter keys. The punctuation rows go by the
// key's place, not by the character the layout prints on it. virtual_key searches this table last.
constexpr KeyRow kKeys[] = {
    {SDL_SCANCODE_BACKSPACE, 0x08},
    {SDL_SCANCODE_TAB, 0x09},
    {SDL_SCANCODE_RETURN, 0x0D},
    {SDL_SCANCODE_KP_ENTER, 0x0D},
    {SDL_SCANCODE_LSHIFT, 0x10},
    {SDL_SCANCODE_RSHIFT, 0x10},
    {SDL_SCANCODE_LCTRL, 0x11},
    {SDL_SCANCODE_RCTRL, 0x11},
    {SDL_SCANCODE_LALT, 0x12},
    {SDL_SCANCODE_RALT, 0x12},
    {SDL_SCANCODE_PAUSE, 0x13},
    {SDL_SCANCODE_CAPSLOCK, 0x14},
    {SDL_SCANCODE_ESCAPE, 0x1B},
    {SDL_SCANCODE_SPACE, 0x20},
    {SDL_SCANCODE_PAGEUP, 0x21},
    {SDL_SCANCODE_PAGEDOWN, 0x22},
    {SDL_SCANCODE_END, 0x23},
    {SDL_SCANCODE_HOME, 0x24},
    {SDL_SCANCODE_LEFT, 0x25},
    {SDL_SCANCODE_UP, 0x26},
    {SDL_SCANCODE_RIGHT, 0x27},
    {SDL_SCANCODE_DOWN, 0x28},
    {SDL_SCANCODE_PRINTSCREEN, 0x2C},
    {SDL_SCANCODE_INSERT, 0x2D},
    {SDL_SCANCODE_DELETE, 0x2E},
    {SDL_SCANCODE_LGUI, 0x5B},
    {SDL_SCANCODE_RGUI, 0x5C},
    {SDL_SCANCODE_APPLICATION, 0x5D},
    {SDL_SCANCODE_KP_0, 0x60},
    {SDL_SCANCODE_KP_1, 0x61},
    {SDL_SCANCODE_KP_2, 0x62},
    {SDL_SCANCODE_KP_3, 0x63},
    {SDL_SCANCODE_KP_4, 0x64},
    {SDL_SCANCODE_KP_5, 0x65},
    {SDL_SCANCODE_KP_6, 0x66},
    {SDL_SCANCODE_KP_7, 0x67},
    {SDL_SCANCODE_KP_8, 0x68},
    {SDL_SCANCODE_KP_9, 0x69},
    {SDL_SCANCODE_KP_MULTIPLY, 0x6A},
    {SDL_SCANCODE_KP_PLUS, 0x6B},
    {SDL_SCANCODE_KP_MINUS, 0x6D},
    {SDL_SCANCODE_KP_PERIOD, 0x6E},
    {SDL_SCANCODE_KP_DIVIDE, 0x6F},
    {SDL_SCANCODE_F1, 0x70},
    {SDL_SCANCODE_F2, 0x71},
    {SDL_SCANCODE_F3, 0x72},
    {SDL_SCANCODE_F4, 0x73},
    {SDL_SCANCODE_F5, 0x74},
    {SDL_SCANCODE_F6, 0x75},
    {SDL_SCANCODE_F7, 0x76},
    {SDL_SCANCODE_F8, 0x77},
    {SDL_SCANCODE_F9, 0x78},
    {SDL_SCANCODE_F10, 0x79},
    {SDL_SCANCODE_F11, 0x7A},
    {SDL_SCANCODE_F12, 0x7B},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x90},
    {SDL_SCANCODE_SCROLLLOCK, 0x91},
    {SDL_SCANCODE_SEMICOLON, 0xBA},
    {SDL_SCANCODE_EQUALS, 0xBB},
    {SDL_SCANCODE_COMMA, 0xBC},
    {SDL_SCANCODE_MINUS, 0xBD},
    {SDL_SCANCODE_PERIOD, 0xBE},
    {SDL_SCANCODE_SLASH, 0xBF},
    {SDL_SCANCODE_GRAVE, 0xC0},
    {SDL_SCANCODE_LEFTBRACKET, 0xDB},
    {SDL_SCANCODE_BACKSLASH, 0xDC},
    {SDL_SCANCODE_RIGHTBRACKET, 0xDD},
    {SDL_SCANCODE_APOSTROPHE, 0xDE},
    {SDL_SCANCODE_NONUSBACKSLASH, 0xE2},
};

// The keypad without Num Lock: navigation keys, as Windows reports them.
constexpr KeyRow kKeypadNavigation[] = {
    {SDL_SCANCODE_KP_0, 0x2D}, {SDL_SCANCODE_KP_1, 0x23},      {SDL_SCANCODE_KP_2, 0x28},
    {SDL_SCANCODE_KP_3, 0x22}, {SDL_SCANCODE_KP_4, 0x25},      {SDL_SCANCODE_KP_5, 0x0C},
    {SDL_SCANCODE_KP_6, 0x27}, {SDL_SCANCODE_KP_7, 0x24},      {SDL_SCANCODE_KP_8, 0x26},
    {SDL_SCANCODE_KP_9, 0x21}, {SDL_SCANCODE_KP_PERIOD, 0x2E},
};

// Returns false for an event that has no RawEvent kind. `e` has been reset by then and may hold a
// window id, so its contents count only after true.
bool translate(const SDL_Event& s, RawEvent& e) {
    e = RawEvent{};
    switch (s.type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const int b = s.button.button == SDL_BUTTON_LEFT     ? 0
                      : s.button.button == SDL_BUTTON_RIGHT  ? 1
                      : s.button.button == SDL_BUTTON_MIDDLE ? 2
                                                             : -1;
        // Further mouse buttons, such as the side ones, are dropped.
        if (b < 0) return false;
        e.kind = s.type == SDL_MOUSEBUTTONDOWN ? RawEvent::MouseDown : RawEvent::MouseUp;
        e.window = s.button.windowID;
        e.x = s.button.x;
        e.y = s.button.y;
        e.button = static_cast<std::uint8_t>(b);
        e.clicks = s.button.clicks;
        // SDL's mouse events carry no modifiers, so the keyboard state is asked for at
        // translation; it can be newer than the click if the event has waited in the queue. Key
        // events bring their own.
        e.mods = mods_of(SDL_GetModState());
        e.time = s.button.timestamp;
        return true;
    }
    case SDL_MOUSEMOTION:
        e.kind = RawEvent::MouseMove;
        e.window = s.motion.windowID;
        e.x = s.motion.x;
        e.y = s.motion.y;
        e.mods = mods_of(SDL_GetModState());
        return true;
    case SDL_KEYDOWN:
        e.kind = RawEvent::KeyDown;
        e.window = s.key.windowID;
        // A key without a code is still delivered, with vk 0.
        e.vk = virtual_key(s.key.keysym.scancode, s.key.keysym.sym,
                           (s.key.keysym.mod & KMOD_NUM) != 0);
        e.mods = mods_of(s.key.keysym.mod);
        e.repeat = s.key.repeat != 0;
        e.time = s.key.timestamp;
        return true;
    case SDL_TEXTINPUT:
        e.kind = RawEvent::Text;
        e.window = s.text.windowID;
        // Copies no more than the smaller buffer holds; the line after it guarantees the
        // terminator even if the text was cut.
        std::memcpy(e.text, s.text.text, std::min(sizeof e.text, sizeof s.text.text));
        e.text[sizeof e.text - 1] = 0;
        return true;
    case SDL_QUIT:
        e.kind = RawEvent::Quit;
        return true;
    case SDL_WINDOWEVENT:
        e.window = s.window.windowID;
        switch (s.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            e.kind = RawEvent::Close;
            return true;
        case SDL_WINDOWEVENT_EXPOSED:
            e.kind = RawEvent::Exposed;
            return true;
        // SDL sends this event for size changes made by the program as well as by the user, so
        // set_client_size is reported too. SDL's narrower RESIZED event covers only the outside
        // ones.
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            e.kind = RawEvent::Resized;
            e.x = s.window.data1;
            e.y = s.window.data2;
            return true;
        default:
            return false;
        }
    default:
        return false;
    }
}

} // namespace

// Further calls return true at once. The hints come before the initialisation because SDL reads
// some of them while starting up. On failure the reason goes to `why`, which may be null.
bool video(std::string* why) {
    if (g_up) return true;
    // Shared-memory images instead of OpenGL: ten times cheaper to present here.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Keeps SDL from asking an X11 window manager to suspend compositing while a window is open.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // The click that activates a window also arrives as a mouse event instead of being swallowed.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // While a button is held, the mouse stays captured, so a drag that leaves the window still
    // reports its motion and release.
    SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "1");
    // Windows' double-click box is 4 x 4 pixels; SDL's default of 32 suits touch screens.
    SDL_SetHint(SDL_HINT_MOUSE_DOUBLE_CLICK_RADIUS, "2");
    // SDL_QUIT only from signals and log-off: a window's close box is its own close query.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (why) *why = SDL_GetError();
        return false;
    }
    // translate has no case for drops, and a queued one would carry a string that its receiver
    // must free.
    SDL_EventState(SDL_DROPFILE, SDL_DISABLE);
    SDL_EventState(SDL_DROPTEXT, SDL_DISABLE);
    SDL_StartTextInput();
    g_up = true;
    return true;
}

bool video_up() { return g_up; }

// Does nothing unless video succeeded. SDL_Quit closes every subsystem, not just the video one,
// and the windows with it; video can start it again.
void quit() {
    if (!g_up) return;
    g_up = false;
    SDL_Quit();
}

namespace {
std::uint32_t make_window(const std::string& title, int x, int y, int w, int h, Uint32 flags,
                          std::string* why) {
    // Windows start hidden, so they can be placed and titled before show makes them visible. Sizes
    // below 1 are raised to 1.
    SDL_Window* sw = SDL_CreateWindow(utf8_title(title).c_str(), x, y, std::max(w, 1),
                                      std::max(h, 1), SDL_WINDOW_HIDDEN | flags);
    if (!sw) {
        if (why) *why = SDL_GetError();
        return 0;
    }
    return SDL_GetWindowID(sw);
}
} // namespace

std::uint32_t create_window(const std::string& title, int x, int y, int w, int h,
                            std::string* why) {
    return make_window(title, x, y, w, h, SDL_WINDOW_RESIZABLE, why);
}

std::uint32_t create_dialog(const std::string& title, int x, int y, int w, int h,
                            std::uint32_t owner, std::string* why) {
    // Unlike a main window, a dialog is not resizable. With owner 0, an unknown owner or a refused
    // modal request it is kept on top instead; if creation failed, `d` is null and the 0 is passed
    // on.
    const std::uint32_t id = make_window(title, x, y, w, h, SDL_WINDOW_SKIP_TASKBAR, why);
    SDL_Window* d = win(id);
    SDL_Window* o = win(owner);
    // Modal for its owner where the system knows that (X11); on top of everything elsewhere.
    if (d && !(o && SDL_SetWindowModalFor(d, o) == 0)) SDL_SetWindowAlwaysOnTop(d, SDL_TRUE);
    return id;
}

void destroy_window(std::uint32_t id) {
    if (SDL_Window* w = win(id)) SDL_DestroyWindow(w);
}
void set_title(std::uint32_t id, const std::string& t) {
    if (SDL_Window* w = win(id)) SDL_SetWindowTitle(w, utf8_title(t).c_str());
}
void set_position(std::uint32_t id, int x, int y) {
    if (SDL_Window* w = win(id)) SDL_SetWindowPosition(w, x, y);
}
void set_client_size(std::uint32_t id, int cw, int ch) {
    // SDL rejects a size below 1 and would leave the window as it was.
    if (SDL_Window* w = win(id)) SDL_SetWindowSize(w, std::max(cw, 1), std::max(ch, 1));
}
void client_size(std::uint32_t id, int& cw, int& ch) {
    cw = ch = 0;
    if (SDL_Window* w = win(id)) SDL_GetWindowSize(w, &cw, &ch);
}
// All four stay 0 for an unknown window and where the system cannot tell the border sizes.
void borders(std::uint32_t id, int& top, int& left, int& bottom, int& right) {
    top = left = bottom = right = 0;
    if (SDL_Window* w = win(id)) {
        if (SDL_GetWindowBordersSize(w, &top, &left, &bottom, &right) != 0)
            top = left = bottom = right = 0;
    }
}
void show(std::uint32_t id) {
    if (SDL_Window* w = win(id)) SDL_ShowWindow(w);
}
void hide(std::uint32_t id) {
    if (SDL_Window* w = win(id)) SDL_HideWindow(w);
}
void focus(std::uint32_t id) {
    if (SDL_Window* w = win(id)) {
        // Raising a window need not give it the keyboard, so the focus is requested separately.
        SDL_RaiseWindow(w);
        SDL_SetWindowInputFocus(w);
    }
}
bool has_focus(std::uint32_t id) {
    SDL_Window* w = win(id);
    // The test of `w` matters: with no window focused SDL returns null, which would equal the null
    // of an unknown id.
    return w && SDL_GetKeyboardFocus() == w;
}
void maximize(std::uint32_t id) {
    if (SDL_Window* w = win(id)) SDL_MaximizeWindow(w);
}

// False means that the window is unknown, has no surface or could not be updated. `r` is in client
// pixels, the same for image and window.
bool present(std::uint32_t id, const raster::Image& src, raster::Rect r) {
    SDL_Window* w = win(id);
    if (!w) return false;
    // Fetched on each call, since SDL invalidates the surface when the window changes size.
    SDL_Surface* s = SDL_GetWindowSurface(w);
    if (!s) return false;
    // Image and surface can differ in size around a resize, so the rectangle is cut to both. With
    // an 800x600 image and a 640x480 surface, {600, 0, 800, 100} becomes {600, 0, 640, 100} and n
    // is 40.
    r = raster::intersect(r, {0, 0, std::min(src.width, s->w), std::min(src.height, s->h)});
    // Nothing to show counts as success.
    if (r.left >= r.right || r.top >= r.bottom) return true;
    const int n = r.right - r.left;
    if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
    auto* dst = static_cast<std::uint8_t*>(s->pixels);
    // Both formats hold red, green and blue in the same bits as the image, so rows can be copied
    // unconverted.
    if (s->format->format == SDL_PIXELFORMAT_RGB888 ||
        s->format->format == SDL_PIXELFORMAT_ARGB8888) {
        // Row by row, because the two row lengths may differ. The surface's pitch counts bytes and
        // the image's stride counts pixels, hence `r.left * 4` on one side and plain `r.left` on
        // the other.
        for (int y = r.top; y < r.bottom; ++y)
            std::memcpy(dst + static_cast<std::size_t>(y) * s->pitch + r.left * 4,
                        src.pixels + static_cast<std::size_t>(y) * src.stride + r.left,
                        static_cast<std::size_t>(n) * 4);
    } else {
        // Other surface formats are converted. Here the left offset depends on the target's pixel
        // size: column 10 of a 16-bit surface starts at byte 20.
        SDL_ConvertPixels(n, r.bottom - r.top, SDL_PIXELFORMAT_RGB888,
                          src.pixels + static_cast<std::size_t>(r.top) * src.stride + r.left,
                          src.stride * 4, s->format->format,
                          dst + static_cast<std::size_t>(r.top) * s->pitch +
                              r.left * s->format->BytesPerPixel,
                          s->pitch);
    }
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    // Only the clipped part is sent to the screen.
    SDL_Rect sr{r.left, r.top, n, r.bottom - r.top};
    return SDL_UpdateWindowSurfaceRects(w, &sr, 1) == 0;
}

// SDL keeps the message of the latest failure and does not clear it on success, so it means
// something only right after a failed call.
std::string last_error() { return SDL_GetError(); }

void pump() { SDL_PumpEvents(); }

// Takes events already queued and never collects new ones from the system; that is pump's part.
// Events translate refuses are discarded on the way, so false means none was left to deliver.
bool next(RawEvent& e) {
    SDL_Event s;
    while (SDL_PeepEvents(&s, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1)
        if (translate(s, e)) return true;
    return false;
}

// SDL collects new events itself here, so no pump is needed. The timeout applies to each wait for
// an event, and begins again after a discarded one.
bool wait(RawEvent& e, int ms) {
    SDL_Event s;
    while (SDL_WaitEventTimeout(&s, ms) == 1)
        if (translate(s, e)) return true;
    return false;
}

// The clock that also stamps SDL's events, so it can be compared with RawEvent's time.
std::uint32_t now_ms() { return SDL_GetTicks(); }

void drop_text() {
    // Text still waiting in the system has to enter the queue first, or the flush would miss it.
    // Key events stay queued.
    SDL_PumpEvents();
    SDL_FlushEvent(SDL_TEXTINPUT);
}

void display_bounds(int& x, int& y, int& w, int& h) {
    // These values remain if SDL cannot report the display.
    SDL_Rect r{0, 0, 1024, 768};
    SDL_GetDisplayBounds(0, &r);
    x = r.x, y = r.y, w = r.w, h = r.h;
}

void usable_bounds(int& x, int& y, int& w, int& h) {
    SDL_Rect r{0, 0, 0, 0};
    // The usable area leaves out task bars and docks. If it is unknown or empty, the whole display
    // serves.
    if (SDL_GetDisplayUsableBounds(0, &r) != 0 || r.w <= 0 || r.h <= 0) {
        display_bounds(x, y, w, h);
        return;
    }
    x = r.x, y = r.y, w = r.w, h = r.h;
}

// The order of the tests decides. The keypad without Num Lock comes first because kKeys also lists
// those keys, as digits. Letters follow by key code: on AZERTY the key in the place of Q reports
// 'a' and gives 'A', 0x41. A key found nowhere gives 0.
std::uint16_t virtual_key(int scancode, int keycode, bool numlock) {
    if (!numlock)
        for (const KeyRow& k : kKeypadNavigation)
            if (k.scancode == scancode) return k.vk;
    if (keycode >= 'a' && keycode <= 'z') return static_cast<std::uint16_t>(keycode - 'a' + 'A');
    // The digit row gives its digit whatever the layout prints on it (AZERTY: signs), and
    // letter keys of non-Latin layouts (Cyrillic, Greek) the letter of their place, as Windows.
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9)
        return static_cast<std::uint16_t>('1' + (scancode - SDL_SCANCODE_1));
    // SDL numbers the 0 key after the 9, so it lies outside the range above.
    if (scancode == SDL_SCANCODE_0) return '0';
    // Cyrillic U+0444 on the A key is above 0x7F and gives 'A'. Key codes within ASCII are left to
    // the table.
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z && keycode > 0x7F)
        return static_cast<std::uint16_t>('A' + (scancode - SDL_SCANCODE_A));
    for (const KeyRow& k : kKeys)
        if (k.scancode == scancode) return k.vk;
    return 0;
}

std::string program_path() {
#ifdef __linux__
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    // readlink adds no terminator, so the string is built from the returned length. A failure
    // gives -1 and falls through to SDL.
    if (n > 0) return std::string(buf, static_cast<std::size_t>(n));
#endif
    if (char* base = SDL_GetBasePath()) { // directory only; better than nothing
        std::string s = base;
        // SDL hands over ownership of the path, so it is freed once copied.
        SDL_free(base);
        return s;
    }
    return {};
}

} // namespace kb::sdl
