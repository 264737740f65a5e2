// The headless door. Its script, dialog log and faults are set by tests through headless.h; a
// program that runs on it unasked sees a display of 1024 x 768 with no input at all, unless
// the environment names a script (KRITZELBAU_SCRIPT) or a folder to record into
// (KRITZELBAU_OUTPUT), as the grading runner does.
#include "headless.h"

#include "picture.h"
#include "platform/typed.h"
#include "recorder.h"
#include "script.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>

namespace kb::headless {
namespace {

using platform::Bounds;
using platform::WindowId;

// An input event waiting for its pump. The pump is an absolute count, not a distance, and the
// order number settles ties, so two events for pump 9 come out as they were put in.
struct Scripted {
    std::uint64_t pump;
    std::uint64_t order;
    Event event;
    WindowId window; // 0: the active form's at delivery
};

struct Window {
    std::string caption;
    Bounds outer;
    bool visible = false;
    int screen_w = 0, screen_h = 0;
    std::vector<std::uint32_t> screen; // what was presented
};

constexpr Bounds kDisplay{0, 0, 1024, 768};

// Input takes two moves: hear_pump() announces a pump and turns script steps that are due into
// scripted events, then repeated next() calls hand out what the pump holds. Output goes the other
// way, from present() into the window's screen and on to the recorder when there is one.
class HeadlessDoor final : public platform::Door, public platform::StandIn {
  public:
    // Runs at the first call of the_door(), so the environment is read once, at that moment. A
    // script that cannot be read or parsed ends the process with code 2; _Exit skips atexit
    // handlers and static destructors, which would otherwise meet a door still under construction.
    HeadlessDoor() {
        const char* script = std::getenv(kScriptVariable);
        if (script && *script) {
            std::ifstream in(script);
            std::string why = "die Datei lässt sich nicht lesen";
            if (!in || !parse_script(in, steps_, &why)) {
                std::fprintf(stderr, "Kritzelbau: Das Skript %s ist fehlerhaft: %s\n", script,
                             why.c_str());
                std::fflush(stderr);
                std::_Exit(2);
            }
        }
        const char* output = std::getenv(kOutputVariable);
        if (output && *output) recorder_ = std::make_unique<Recorder>(output);
    }

    bool start(std::string*) override {
        started_ = true;
        return true;
    }
    bool started() const override { return started_; }
    void stop() override {
        started_ = false;
        windows_.clear();
    }
    Bounds display() override { return kDisplay; }
    Bounds work_area() override { return kDisplay; }

    // Ids start at 1 and only rise, even across stop(), so a stale id finds nothing and a greater
    // id means a newer window, which the recorder relies on. 0 is the failure result. An injected
    // fault is used up by one call.
    WindowId create_window(const std::string& caption, Bounds b, std::string* why) override {
        if (fail_window_) {
            fail_window_ = false;
            if (why) *why = "injected fault";
            return 0;
        }
        const WindowId id = ++last_id_;
        Window& w = windows_[id];
        w.caption = caption;
        w.outer = {b.x, b.y, std::max(b.w, 1), std::max(b.h, 1)};
        return id;
    }
    WindowId create_dialog(const std::string& caption, Bounds b, WindowId,
                           std::string* why) override {
        return create_window(caption, b, why);
    }
    void destroy(WindowId id) override {
        windows_.erase(id);
        if (focused_ == id) focused_ = 0;
    }
    void set_caption(WindowId id, const std::string& caption) override {
        if (Window* w = find(id)) w->caption = caption;
    }
    void move(WindowId id, int x, int y) override {
        if (Window* w = find(id)) w->outer.x = x, w->outer.y = y;
    }
    // No window system reports the new size, so the door queues the Resized event itself, with the
    // size after clamping: resize(id, 0, 40) reports 1 x 40. An unknown id raises nothing.
    void resize(WindowId id, int width, int height) override {
        Window* w = find(id);
        if (!w) return;
        w->outer.w = std::max(width, 1);
        w->outer.h = std::max(height, 1);
        Event e;
        e.kind = Event::Resized;
        e.window = id;
        e.x = w->outer.w;
        e.y = w->outer.h;
        queue_.push_back(e);
    }
    void client_size(WindowId id, int& width, int& height) override {
        const Window* w = find(id);
        width = w ? w->outer.w : 0;
        height = w ? w->outer.h : 0;
    }
    void borders(WindowId, int& top, int& left, int& bottom, int& right) override {
        top = left = bottom = right = 0;
    }
    void show(WindowId id) override {
        if (Window* w = find(id)) w->visible = true;
    }
    void hide(WindowId id) override {
        if (Window* w = find(id)) w->visible = false;
    }
    void focus(WindowId id) override {
        if (find(id)) focused_ = id;
    }
    bool has_focus(WindowId id) override { return focused_ == id; }
    void maximize(WindowId) override {}

    std::uint32_t* window_pixels(WindowId id, int stride, int rows) override {
        return recorder_ && find(id) ? recorder_->lend(id, stride, rows) : nullptr;
    }
    void release_pixels(std::uint32_t* pixels) override {
        if (recorder_) recorder_->give_back(pixels);
    }

    // Copies the changed rectangle into the window's own packed screen before telling the
    // recorder, which reads that screen. A missing window or an injected surface fault returns
    // false with nothing touched; unlike the window fault, this one stays set.
    bool present(WindowId id, const raster::Image& image, raster::Rect r) override {
        Window* w = find(id);
        if (!w || fail_surface_) return false;
        if (w->screen_w != image.width || w->screen_h != image.height) {
            w->screen_w = image.width;
            w->screen_h = image.height;
            w->screen.assign(static_cast<std::size_t>(image.width) * image.height, 0);
        }
        // Clipped so that the row copies stay inside both buffers: a right edge of 500 on an image
        // 400 wide becomes 400.
        r = raster::intersect(r, {0, 0, image.width, image.height});
        for (int y = r.top; y < r.bottom; ++y)
            std::memcpy(&w->screen[static_cast<std::size_t>(y) * image.width + r.left],
                        image.pixels + static_cast<std::size_t>(y) * image.stride + r.left,
                        static_cast<std::size_t>(r.right - r.left) * 4);
        if (recorder_) recorder_->presented(id, w->screen, w->screen_w, w->screen_h, r);
        return true;
    }
    std::string last_error() override { return fail_surface_ ? "injected fault" : ""; }

    void poll() override {}
    // False means the pump has nothing more to give. The door's own events go before scripted
    // ones, so a resize caused by one scripted event is heard before the next is delivered.
    bool next(Event& e) override {
        if (!queue_.empty()) {
            e = queue_.front();
            queue_.pop_front();
            return true;
        }
        // Scripted events of this pump one at a time: each may end the process or add more.
        while (!script_.empty() && script_.front().pump <= pump_) {
            Scripted s = script_.front();
            script_.erase(script_.begin());
            // A named window that is gone gets nothing: the id is never found again.
            const WindowId to = s.window ? s.window : platform::active_window();
            // With no window to go to, the event is dropped rather than kept for later; only Quit
            // passes with window 0.
            if (!to && s.event.kind != Event::Quit) continue;
            e = s.event;
            e.window = to;
            // A script names keys; what Windows types for them follows, before anything else.
            Event typed;
            if (platform::typed_text(e, typed)) queue_.push_front(typed);
            return true;
        }
        if (hook_due_) {
            // Cleared before the call, so the next() below does not run the hook again for the
            // same pump. That second look picks up what the hook queued, such as a Resized event;
            // what it adds with at_pump() is due one pump later at the earliest.
            hook_due_ = false;
            if (pump_hook_) pump_hook_(pump_);
            return next(e);
        }
        return false;
    }
    bool wait(Event& e, int) override { return next(e); }
    void drop_text() override {}
    // Only differences mean anything, since the steady clock's zero is arbitrary. The 32 bits wrap
    // after about 49.7 days; the unsigned subtraction in feed() stays right across a wrap.
    std::uint32_t now_ms() override {
        using namespace std::chrono;
        return static_cast<std::uint32_t>(
            duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
    int double_click_ms() override { return 500; }

    void hear_pump(std::uint64_t count) override {
        pump_ = count;
        hook_due_ = true;
        if (next_step_ < steps_.size()) feed();
    }
    bool answer_dialog(const Dialog& d) override {
        // Logged before the hook is called, so a hook that reads dialogs() finds this one as the
        // last entry.
        dialogs_.push_back(d);
        if (recorder_) recorder_->dialog(d);
        if (dialog_hook_) dialog_hook_(d);
        return true;
    }
    void hear_ending(const char* step) override {
        if (recorder_ && std::strcmp(step, "toolkit shut-down") == 0) recorder_->ended();
        if (trace_hook_) trace_hook_(step);
    }

    // The script's steps that are due at this pump. Its clock starts at the first pump with a
    // window open: before that, events would reach no form.
    void feed() {
        if (!script_started_) {
            if (!platform::active_window()) return;
            script_started_ = true;
            step_pump_ = pump_;
            step_ms_ = now_ms();
        }
        // Several steps can become due in one pump, so the loop runs until one is not. With the
        // clock started at pump 5, a step with wait 3 is due at pump 8; if its last event lies 2
        // pumps on, step_pump_ becomes 10, and a following step with wait 0 is due at pump 10, not
        // 8.
        while (next_step_ < steps_.size()) {
            const Step& s = steps_[next_step_];
            // Pump waits count from the last event of the step before, millisecond waits from the
            // moment that step was found due.
            const bool due = s.ms ? now_ms() - step_ms_ >= s.wait : pump_ >= step_pump_ + s.wait;
            if (!due) return;
            std::uint64_t last = 0;
            for (const Step::Timed& t : s.events) {
                insert({pump_ + t.pump, next_order_++, t.event, 0});
                last = std::max(last, t.pump);
            }
            step_pump_ = pump_ + last;
            step_ms_ = now_ms();
            ++next_step_;
        }
    }

    // A binary search keeps the list sorted, so next() need look only at the front. With (5,0) and
    // (7,1) present, adding (5,2) puts it between them.
    void insert(const Scripted& s) {
        auto pos = std::upper_bound(
            script_.begin(), script_.end(), s, [](const Scripted& a, const Scripted& b) {
                return a.pump != b.pump ? a.pump < b.pump : a.order < b.order;
            });
        script_.insert(pos, s);
    }

    Window* find(WindowId id) {
        auto it = windows_.find(id);
        return it == windows_.end() ? nullptr : &it->second;
    }

    bool started_ = false;
    WindowId last_id_ = 0, focused_ = 0;
    std::map<WindowId, Window> windows_;
    std::deque<Event> queue_;      // what the door itself raised: sizes, typed characters
    std::vector<Scripted> script_; // sorted by (pump, order)
    std::uint64_t next_order_ = 0, pump_ = 0;
    bool hook_due_ = false;
    std::function<void(std::uint64_t)> pump_hook_;
    std::function<void(const Dialog&)> dialog_hook_;
    std::vector<Dialog> dialogs_;
    std::function<void(const char*)> trace_hook_;
    bool fail_window_ = false, fail_surface_ = false;
    // From the environment: the script's steps, and where the run is recorded.
    std::vector<Step> steps_;
    std::size_t next_step_ = 0;
    bool script_started_ = false;
    std::uint64_t step_pump_ = 0; // when the last step's events end
    std::uint32_t step_ms_ = 0;   // when the last step was due
    std::unique_ptr<Recorder> recorder_;
};

// Made on first use, from whichever static initialiser comes first, and never destroyed: the
// shut-downs run from atexit and still trace, after static destructors.
HeadlessDoor& the_door() {
    static HeadlessDoor* d = new HeadlessDoor;
    return *d;
}

} // namespace

platform::Door& door() { return the_door(); }
platform::StandIn& stand_in() { return the_door(); }

// A count of 0 is treated as 1, so nothing lands in the current pump: called during pump 7, both 0
// and 1 give pump 8. The order number comes from the counter feed() also uses, so events from both
// mix as they were added.
void at_pump(std::uint64_t n, Event e, WindowId window) {
    the_door().insert(
        {the_door().pump_ + std::max<std::uint64_t>(n, 1), the_door().next_order_++, e, window});
}

// Drops the events still waiting, but not the door's own queue nor the environment script's steps
// not yet fed.
void clear_script() { the_door().script_.clear(); }
std::uint64_t pumps() { return the_door().pump_; }
void on_pump(std::function<void(std::uint64_t)> hook) { the_door().pump_hook_ = std::move(hook); }
void on_dialog(std::function<void(const Dialog&)> hook) {
    the_door().dialog_hook_ = std::move(hook);
}
const std::vector<Dialog>& dialogs() { return the_door().dialogs_; }
void on_trace(std::function<void(const char*)> hook) { the_door().trace_hook_ = std::move(hook); }

void inject(Fault f) {
    if (f == Fault::Window)
        the_door().fail_window_ = true;
    else
        the_door().fail_surface_ = true;
}

// The reference points at the window's live buffer, so later presents change it and destroying the
// window ends it. An unknown id gets the static empty vector, which outlives the call, and a size
// of 0 x 0.
const std::vector<std::uint32_t>& screen(WindowId id, int& width, int& height) {
    static const std::vector<std::uint32_t> none;
    const Window* w = the_door().find(id);
    width = w ? w->screen_w : 0;
    height = w ? w->screen_h : 0;
    return w ? w->screen : none;
}

Event mouse_down(int x, int y, int button, int clicks) {
    return mouse_event(Event::MouseDown, x, y, button, clicks);
}
Event mouse_up(int x, int y, int button, int clicks) {
    return mouse_event(Event::MouseUp, x, y, button, clicks);
}
Event mouse_move(int x, int y) { return mouse_event(Event::MouseMove, x, y, 0, 0); }

Event key_down(std::uint16_t vk, std::uint8_t mods, bool repeat) {
    Event e;
    e.kind = Event::KeyDown;
    e.vk = vk;
    e.mods = mods;
    e.repeat = repeat;
    return e;
}

Event text(const char* utf8) {
    Event e;
    e.kind = Event::Text;
    std::strncpy(e.text, utf8, sizeof e.text - 1);
    return e;
}

Event close() {
    Event e;
    e.kind = Event::Close;
    return e;
}

} // namespace kb::headless
