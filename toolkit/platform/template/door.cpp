// The template door: every function of the window door's contract (platform/door.h), each with
// its contract, none of them done. It opens no display, so a program on it ends at its first
// window with the toolkit's message, and the conformance table fails on it in every case.
#include "template.h"

#include <string>

namespace kb::template_door {
namespace {

using platform::Bounds;
using platform::Event;
using platform::WindowId;

class TemplateDoor final : public platform::Door {
  public:
    // Video: started once on first need; false, with the reason, when no display can be opened.
    bool start(std::string* why) override {
        if (why) *why = "the template door opens no display";
        return false;
    }
    bool started() const override { return false; }
    void stop() override {} // every window gone; the process ends next

    Bounds display() override { return {}; }   // the primary screen
    Bounds work_area() override { return {}; } // the screen minus task bars

    // Windows are created hidden; 0 on failure, with the reason. Captions are 8-bit strings:
    // UTF-8 when valid with multi-byte sequences, Windows-1252 otherwise.
    WindowId create_window(const std::string&, Bounds, std::string* why) override {
        if (why) *why = "the template door makes no windows";
        return 0;
    }
    // Fixed size, no minimise or maximise box, kept above `owner` while it exists.
    WindowId create_dialog(const std::string&, Bounds, WindowId, std::string* why) override {
        if (why) *why = "the template door makes no windows";
        return 0;
    }
    void destroy(WindowId) override {}
    void set_caption(WindowId, const std::string&) override {}
    void move(WindowId, int, int) override {}   // the client area's top-left
    void resize(WindowId, int, int) override {} // the client area
    void client_size(WindowId, int& width, int& height) override { width = height = 0; }
    void borders(WindowId, int& top, int& left, int& bottom, int& right) override {
        top = left = bottom = right = 0;
    }
    void show(WindowId) override {}
    void hide(WindowId) override {}
    void focus(WindowId) override {}
    bool has_focus(WindowId) override { return false; } // as last heard: no round trip
    void maximize(WindowId) override {}
    // Once a window has been shown: waits, at most a second, until a window manager has framed
    // and sized it, so that client_size answers what the user sees, and moves it so that its
    // frame lies wholly on the screen; at once where no manager runs.
    void settle(WindowId) override {}
    // Memory for window `w`'s pixels, `stride` x `rows`, that present() shows from where it
    // lies, without a copy; null where the door has none (the caller takes its own). Given back
    // through release_pixels, also after the window or the door has gone.
    std::uint32_t* window_pixels(WindowId, int, int) override { return nullptr; }
    void release_pixels(std::uint32_t*) override {}
    // Shows `r` of `image` (the client area's pixels) on the window's screen; once it returns,
    // the image may change. False when the window cannot take it now; the caller keeps `r`
    // dirty and tries again later.
    bool present(WindowId, const raster::Image&, raster::Rect) override { return false; }
    // The pump's present while the program draws on, at most once a frame: the door may return
    // before the system has read the pixels, so what is drawn next may show in this present
    // already. It is dirty again, and the next present shows it in any case.
    bool present_drawing(WindowId w, const raster::Image& image, raster::Rect r) override {
        return present(w, image, r);
    }
    std::string last_error() override { return "the template door shows nothing"; }

    // Events. poll asks the system (a system call or more); next answers from what poll brought
    // without one; wait blocks up to `ms` for the next event.
    void poll() override {}
    // The pump's poll, once a poll interval while the program pumps. A door may first ask the
    // system more cheaply whether anything has come, and skip the poll when nothing has, as long
    // as it polls fully now and then, within a few milliseconds of pumping.
    void poll_cheaply() override { poll(); }
    // Text events carry every character the system types, Return, Backspace, Esc and
    // Ctrl+letter too; where it types none for those, platform/typed.h makes them.
    bool next(Event&) override { return false; }
    bool wait(Event&, int) override { return false; }
    // True when an event of `kind` for window `w` waits among what poll brought; it stays there
    // for next. The presenter asks this of a program that has stopped calling the library.
    bool pending(Event::Kind, WindowId) override { return false; }
    void drop_text() override {}                  // forgets typed characters not yet delivered
    std::uint32_t now_ms() override { return 0; } // the clock of Event::time
    // The system's text size over that of 96 dots per inch (Windows at 150%: 1.5): fonts and
    // dialogs are that much larger; the drawing's pixels stay the screen's.
    double text_scale() override { return 1; }
    int double_click_ms() override { return 500; } // the user's double-click interval

    // The process end has begun: the exit procedures run next, then stop().
    void process_ending() override {}
};

} // namespace

platform::Door& door() {
    static TemplateDoor d;
    return d;
}

} // namespace kb::template_door
