// The window door: windows, their events and presenting them, the part of a platform that
// shows a program to its user. A door includes nothing of the toolkit above this file.
//
// Everything is called from the program's one thread, except where a function says otherwise.
//
// The toolkit's presenter thread (presenter.cpp) shows what was drawn when the program stops
// calling the library. It calls a door's started(), present() and last_error(), and, once the
// program has not called the library for seconds, poll() and pending(); always while it holds
// the toolkit (internal.h: enter_toolkit), so that no other door function runs at the same time
// on any thread, and with every write of the program's thread visible to it. A door must
// allow these calls from a thread that did not create the window (on Windows: drawing through the
// window's DC, no messages sent to it).
#pragma once

#include "keys.h"
#include "raster.h"

#include <cstdint>
#include <string>

namespace kb::platform {

using WindowId = std::uint32_t; // 0 is no window

struct Bounds {
    int x = 0, y = 0, w = 0, h = 0;
};

// One input or window event, already in Win32 terms.
struct Event {
    enum Kind : std::uint8_t {
        MouseDown,
        MouseUp,
        MouseMove,
        KeyDown,
        Text,    // every character a key typed, Return, Backspace, Esc and Ctrl+letter too
        Close,   // the window's close box
        Quit,    // the whole program asked to end: a signal, log-off
        Exposed, // the window must be shown again
        Resized, // x, y: the new client size
        Other
    };
    Kind kind = Other;
    WindowId window = 0;
    int x = 0, y = 0;        // client pixels
    std::uint8_t button = 0; // 0 left, 1 right, 2 middle
    std::uint8_t clicks = 1; // the platform's click count: 2, 4, ... are double-clicks
    std::uint16_t vk = 0;    // Win32 virtual-key code; 0 for keys without one
    std::uint8_t mods = 0;   // TShiftState flags of the modifier keys
    bool repeat = false;
    std::uint32_t time = 0; // now_ms() when the event arose (keys, buttons)
    char text[32] = {};     // UTF-8, for Text
};

class Door {
  public:
    virtual ~Door() = default;

    // Video: started once on first need; false, with the reason, when no display can be opened.
    virtual bool start(std::string* why) = 0;
    virtual bool started() const = 0;
    virtual void stop() = 0; // every window gone; the process ends next

    virtual Bounds display() = 0;   // the primary screen
    virtual Bounds work_area() = 0; // the screen minus task bars

    // Windows are created hidden; 0 on failure, with the reason. Captions are 8-bit strings:
    // UTF-8 when valid with multi-byte sequences, Windows-1252 otherwise.
    virtual WindowId create_window(const std::string& caption, Bounds b, std::string* why) = 0;
    // Fixed size, no minimise or maximise box, kept above `owner` while it exists.
    virtual WindowId create_dialog(const std::string& caption, Bounds b, WindowId owner,
                                   std::string* why) = 0;
    virtual void destroy(WindowId w) = 0;
    virtual void set_caption(WindowId w, const std::string& caption) = 0;
    virtual void move(WindowId w, int x, int y) = 0;            // the client area's top-left
    virtual void resize(WindowId w, int width, int height) = 0; // the client area
    virtual void client_size(WindowId w, int& width, int& height) = 0;
    virtual void borders(WindowId w, int& top, int& left, int& bottom, int& right) = 0;
    virtual void show(WindowId w) = 0;
    virtual void hide(WindowId w) = 0;
    virtual void focus(WindowId w) = 0;
    virtual bool has_focus(WindowId w) = 0; // as last heard: no round trip to the system
    virtual void maximize(WindowId w) = 0;
    // Once a window has been shown: waits, at most a second, until a window manager has framed
    // and sized it, so that client_size answers what the user sees, and moves it so that its
    // frame lies wholly on the screen; at once where no manager runs.
    virtual void settle(WindowId /*w*/) {}
    // Memory for window `w`'s pixels, `stride` x `rows`, that present() shows from where it
    // lies, without a copy; null where the door has none (the caller takes its own). Given back
    // through release_pixels, also after the window or the door has gone.
    virtual std::uint32_t* window_pixels(WindowId /*w*/, int /*stride*/, int /*rows*/) {
        return nullptr;
    }
    virtual void release_pixels(std::uint32_t* /*pixels*/) {}
    // Shows `r` of `image` (the client area's pixels) on the window's screen; once it returns,
    // the image may change. False when the window cannot take it now; the caller keeps `r`
    // dirty and tries again later.
    virtual bool present(WindowId w, const raster::Image& image, raster::Rect r) = 0;
    // The pump's present while the program draws on, at most once a frame: the door may return
    // before the system has read the pixels, so what is drawn next may show in this present
    // already. It is dirty again, and the next present shows it in any case.
    virtual bool present_drawing(WindowId w, const raster::Image& image, raster::Rect r) {
        return present(w, image, r);
    }
    virtual std::string last_error() = 0;

    // Events. poll asks the system (a system call or more); next answers from what poll brought
    // without one; wait blocks up to `ms` for the next event.
    virtual void poll() = 0;
    // The pump's poll, once a poll interval while the program pumps. A door may first ask the
    // system more cheaply whether anything has come, and skip the poll when nothing has, as long
    // as it polls fully now and then, within a few milliseconds of pumping.
    virtual void poll_cheaply() { poll(); }
    virtual bool next(Event& e) = 0;
    virtual bool wait(Event& e, int ms) = 0;
    // True when an event of `kind` for window `w` waits among what poll brought; it stays there
    // for next. The presenter asks this of a program that has stopped calling the library.
    virtual bool pending(Event::Kind /*kind*/, WindowId /*w*/) { return false; }
    virtual void drop_text() = 0;       // forgets typed characters not yet delivered
    virtual std::uint32_t now_ms() = 0; // the clock of Event::time
    // The system's text size over that of 96 dots per inch (Windows at 150%: 1.5): fonts and
    // dialogs are that much larger; the drawing's pixels stay the screen's.
    virtual double text_scale() { return 1; }
    virtual int double_click_ms() = 0; // the user's double-click interval

    // The process end has begun: the exit procedures run next, then stop().
    virtual void process_ending() {}
};

// The door in use, chosen on the first call.
Door& door();

// Provided by the toolkit for the doors: the display is gone. One line on stderr, and the
// process ends with status 1 at once, without a shut-down step that could touch the display.
[[noreturn]] void display_lost(const char* why);
// Provided by the toolkit for the doors: a window of the program was destroyed by another program,
// not closed by the user. One line on stderr, and the process ends with status 1 at once, as for
// a lost display: the program cannot go on without its window.
[[noreturn]] void window_lost(const char* why);

} // namespace kb::platform
