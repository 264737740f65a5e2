// The browser door. Every window shows on the page's one canvas, whose size is the display's
// and every window's client size; dialogs are the page's own, answered through `answer`.
#include "web.h"

#include "cp1252.h"
#include "interface.h"
#include "platform/system.h"
#include "platform/typed.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <string>

namespace kb::web {
namespace {

using platform::Bounds;
using platform::Dialog;
using platform::Event;
using platform::WindowId;

// How often a wait for an event or for a dialog's end looks, between yields.
constexpr long long kTickNs = 4'000'000;

// 8-bit strings as the contract gives them (UTF-8 when multi-byte, else Windows-1252) in UTF-8.
std::string utf8_of(const std::string& s) {
    if (cp1252::is_multibyte_utf8(s)) return s;
    std::u32string chars;
    for (unsigned char c : s) chars += cp1252::to_unicode(c);
    return cp1252::encode_utf8(chars);
}

struct Window {
    bool dialog = false;
};

class WebDoor final : public platform::Door {
  public:
    bool start(std::string*) override {
        started_ = true;
        return true;
    }
    bool started() const override { return started_; }
    void stop() override {
        started_ = false;
        windows_.clear();
    }
    Bounds display() override {
        int w = 0, h = 0, click = 0;
        kb_web_size(&w, &h, &click);
        return {0, 0, std::max(w, 1), std::max(h, 1)};
    }
    Bounds work_area() override { return display(); }

    WindowId create_window(const std::string& caption, Bounds, std::string*) override {
        const WindowId id = ++last_id_;
        windows_[id] = Window{};
        if (!main_) {
            main_ = id;
            kb_web_caption(utf8_of(caption).c_str());
        }
        return id;
    }
    WindowId create_dialog(const std::string& caption, Bounds b, WindowId,
                           std::string* why) override {
        const WindowId id = create_window(caption, b, why);
        windows_[id].dialog = true;
        return id;
    }
    void destroy(WindowId id) override {
        windows_.erase(id);
        if (focused_ == id) focused_ = 0;
        if (main_ == id) main_ = 0;
    }
    void set_caption(WindowId id, const std::string& caption) override {
        if (id == main_) kb_web_caption(utf8_of(caption).c_str());
    }
    void move(WindowId, int, int) override {}
    // The canvas decides every window's size: a resize is answered with the canvas's own.
    void resize(WindowId id, int, int) override {
        if (!windows_.count(id)) return;
        const Bounds d = display();
        Event e;
        e.kind = Event::Resized;
        e.window = id;
        e.x = d.w;
        e.y = d.h;
        queue_.push_back(e);
    }
    void client_size(WindowId id, int& width, int& height) override {
        const Bounds d = display();
        const bool known = windows_.count(id) != 0;
        width = known ? d.w : 0;
        height = known ? d.h : 0;
    }
    void borders(WindowId, int& top, int& left, int& bottom, int& right) override {
        top = left = bottom = right = 0;
    }
    void show(WindowId) override {}
    void hide(WindowId) override {}
    void focus(WindowId id) override {
        if (windows_.count(id)) focused_ = id;
    }
    bool has_focus(WindowId id) override { return focused_ == id; }
    void maximize(WindowId) override {}

    // The door's own memory, so that a sleep or a wait for console input can show the whole
    // picture without the toolkit's help.
    std::uint32_t* window_pixels(WindowId id, int stride, int rows) override {
        auto it = windows_.find(id);
        if (it == windows_.end() || it->second.dialog) return nullptr;
        auto* p = new std::uint32_t[static_cast<std::size_t>(stride) * rows];
        kb_web_lend(p, stride, rows, static_cast<int>(id));
        return p;
    }
    void release_pixels(std::uint32_t* pixels) override {
        kb_web_unlend(pixels);
        delete[] pixels;
    }

    bool present(WindowId id, const raster::Image& image, raster::Rect r) override {
        auto it = windows_.find(id);
        if (it == windows_.end()) return false;
        if (it->second.dialog) return true; // dialogs are the page's own
        r = raster::intersect(r, {0, 0, image.width, image.height});
        if (r.left >= r.right || r.top >= r.bottom) return true;
        kb_web_present(static_cast<int>(id), image.pixels, image.stride, image.width, image.height,
                       r.left, r.top, r.right - r.left, r.bottom - r.top);
        return true;
    }
    std::string last_error() override { return ""; }

    // What came in the worker's last turns (the system's yield): the poll itself never yields.
    void poll() override { take(); }
    bool next(Event& e) override {
        if (queue_.empty()) return false;
        e = queue_.front();
        queue_.pop_front();
        return true;
    }
    bool wait(Event& e, int ms) override {
        const double until = kb_web_now() + ms;
        for (;;) {
            if (next(e)) return true;
            take();
            if (!queue_.empty()) continue;
            if (kb_web_now() >= until) return false;
            platform::yield(kTickNs);
        }
    }
    void drop_text() override {
        queue_.erase(std::remove_if(queue_.begin(), queue_.end(),
                                    [](const Event& e) { return e.kind == Event::Text; }),
                     queue_.end());
    }
    std::uint32_t now_ms() override {
        return static_cast<std::uint32_t>(std::fmod(kb_web_now(), 4294967296.0));
    }
    int double_click_ms() override {
        int w = 0, h = 0, click = 0;
        kb_web_size(&w, &h, &click);
        return click > 0 ? click : 500;
    }

    // The page's dialog, shown and dismissed; what came meanwhile follows it, as on the desktop.
    void dialog(const Dialog& d) {
        kb_web_dialog(d.type.c_str(), utf8_of(d.caption).c_str(), utf8_of(d.text).c_str(), d.left,
                      d.top, d.width, d.height);
        while (kb_web_dialog_open()) platform::yield(kTickNs);
        take();
    }

  private:
    // Moves what the page sent into the queue, each key-down followed by what it types where
    // the browser types nothing; the page's one canvas is the main window's.
    void take() {
        kb_web_event raw[64];
        for (;;) {
            const int n = kb_web_take(raw, 64);
            for (int i = 0; i < n; ++i) {
                const Event e = translate(raw[i]);
                queue_.push_back(e);
                // The browser composes no text for Return, Backspace, Esc or Ctrl+letter.
                Event typed;
                if (platform::typed_text(e, typed)) queue_.push_back(typed);
            }
            if (n < 64) return;
        }
    }

    Event translate(const kb_web_event& r) const {
        Event e;
        e.kind = static_cast<Event::Kind>(std::clamp(r.kind, 0, int(Event::Other)));
        e.window = r.window ? static_cast<WindowId>(r.window) : focused_ ? focused_ : main_;
        e.x = r.x;
        e.y = r.y;
        e.button = static_cast<std::uint8_t>(std::clamp(r.button, 0, 2));
        e.clicks = static_cast<std::uint8_t>(std::clamp(r.clicks, 0, 255));
        e.vk = static_cast<std::uint16_t>(r.vk);
        e.mods = static_cast<std::uint8_t>(r.mods);
        e.repeat = r.repeat != 0;
        e.time = r.time;
        static_assert(sizeof e.text > sizeof r.text, "a record's text fits an event's");
        std::memcpy(e.text, r.text, sizeof r.text);
        e.text[sizeof r.text] = 0;
        return e;
    }

    bool started_ = false;
    WindowId last_id_ = 0, focused_ = 0, main_ = 0;
    std::map<WindowId, Window> windows_;
    std::deque<Event> queue_;
};

// Never destroyed: the shut-downs run after static destructors.
WebDoor& the_door() {
    static WebDoor* d = new WebDoor;
    return *d;
}

class WebStandIn final : public platform::StandIn {
  public:
    void hear_pump(std::uint64_t) override {}
    bool answer_dialog(const Dialog& d) override {
        the_door().dialog(d);
        return true;
    }
    void hear_ending(const char*) override {}
};

} // namespace

platform::Door& door() { return the_door(); }

platform::StandIn& stand_in() {
    static WebStandIn s;
    return s;
}

} // namespace kb::web
