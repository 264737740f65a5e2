#include "forms.h"
#include "framebuffer.h"
#include "internal.h"
#include "marker.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kb {

namespace {
// The client extent inside an outer one: at least a pixel, without overflowing int.
int inner(int outer, int borders) {
    return static_cast<int>(std::clamp<long long>(0LL + outer - borders, 1, INT32_MAX));
}
} // namespace

TForm::TForm(TObject*) {
    InToolkit held;
    need_video();
    std::string why;
    window_id_ = g_toolkit.door->create_window(caption_, {left_, top_, width_, height_}, &why);
    if (!window_id_) {
        std::fprintf(stderr, "Kritzelbau: Das Fenster konnte nicht angelegt werden (%s).\n",
                     why.c_str());
        Halt(1);
    }
    int w, h;
    g_toolkit.door->client_size(window_id_, w, h);
    fb_ = std::make_unique<kb::Framebuffer>(w, h, to_pixel(color_), window_id_);
    canvas_ = std::make_unique<TCanvas>(*fb_);
    if (g_toolkit.form_font_points) canvas_->Font()->SetSize(g_toolkit.form_font_points);
}

TForm::~TForm() {
    InToolkit held;
    if (Application) Application->Forget(this);
    g_toolkit.door->destroy(window_id_);
}

void TForm::SetCaption(const std::string& s) {
    InToolkit held;
    caption_ = s;
    g_toolkit.door->set_caption(window_id_, s);
}

int TForm::Left() const { return left_; }
int TForm::Top() const { return top_; }
int TForm::Width() const { return width_; }
int TForm::Height() const { return height_; }

void TForm::SetLeft(int v) {
    InToolkit held;
    left_ = v;
    g_toolkit.door->move(window_id_, left_, top_);
}

void TForm::SetTop(int v) {
    InToolkit held;
    top_ = v;
    g_toolkit.door->move(window_id_, left_, top_);
}

void TForm::SetWidth(int v) {
    InToolkit held;
    width_ = v;
    int t, l, b, r;
    g_toolkit.door->borders(window_id_, t, l, b, r);
    const int client = inner(width_, l + r);
    g_toolkit.door->resize(window_id_, client, ClientHeight());
    ClientResized(client, ClientHeight());
}

void TForm::SetHeight(int v) {
    InToolkit held;
    height_ = v;
    int t, l, b, r;
    g_toolkit.door->borders(window_id_, t, l, b, r);
    const int client = inner(height_, t + b);
    g_toolkit.door->resize(window_id_, ClientWidth(), client);
    ClientResized(ClientWidth(), client);
}

int TForm::ClientWidth() const { return fb_->width(); }
int TForm::ClientHeight() const { return fb_->height(); }

void TForm::SetWindowState(TWindowState s) {
    InToolkit held;
    state_ = s;
    Fit();
}

void TForm::SetAlign(TAlign a) {
    InToolkit held;
    align_ = a;
    Fit();
}

void TForm::SetColor(TColor c) {
    InToolkit held;
    color_ = c;
    fb_->fill(to_pixel(c));
}

void TForm::Fit() {
    if (!visible_ || state_ != wsMaximized) return;
    if (align_ == alClient) {
        // Without a window manager maximizing only sets a flag: cover the work area ourselves.
        const platform::Bounds area = g_toolkit.door->work_area();
        const int x = area.x, y = area.y, w = area.w, h = area.h;
        int t, l, b, r;
        g_toolkit.door->borders(window_id_, t, l, b, r);
        left_ = x;
        top_ = y;
        width_ = w;
        height_ = h;
        g_toolkit.door->move(window_id_, x + l, y + t);
        g_toolkit.door->resize(window_id_, w - l - r, h - t - b);
        ClientResized(std::max(w - l - r, 1), std::max(h - t - b, 1));
    }
    g_toolkit.door->maximize(window_id_);
}

void TForm::Show() {
    InToolkit held;
    visible_ = true;
    Fit(); // before mapping, so the window appears at its final size
    g_toolkit.door->show(window_id_);
    // The font is found while the window is first presented: neither the first text nor the
    // mapping waits for it (bench/README.md, "What start-up cost").
    canvas_->Font()->Prepare();
    // A window manager frames and sizes the window as it maps it: the client size below is its
    // answer.
    g_toolkit.door->settle(window_id_);
    g_toolkit.door->focus(window_id_);
    Screen->SetActiveForm(this);
    // A door may hear of the window's new size only from the system's events and make its
    // window surface anew when it does (SDL's does): let it hear now, before that surface is
    // first made, not at the first pump, which made it twice (Startup/kritzelbau). The events
    // stay queued for that pump.
    g_toolkit.door->poll();
    // Windows sizes a maximized window as it shows it (without its side borders): the client
    // area as it is now, so that Innenbreite and Innenhoehe tell it before the first pump.
    int w = 0, h = 0;
    g_toolkit.door->client_size(window_id_, w, h);
    if (w > 0 && h > 0) ClientResized(w, h);
    Present(Presenting::Whole);
}

void TForm::Hide() {
    InToolkit held;
    visible_ = false;
    shows_all_ = false;
    g_toolkit.door->hide(window_id_);
    if (Screen->ActiveForm() == this) Screen->SetActiveForm(Application->MainForm());
}

// A window that shows everything already (a whole present, nothing drawn since) is not
// presented again: the window's start-up did that twice. Damage comes as an expose event,
// which presents in any case.
void TForm::Repaint() {
    InToolkit held;
    if (!(shows_all_ && !fb_->dirty())) Present(Presenting::Whole);
}

void TForm::Update() {
    InToolkit held;
    Present(Presenting::Dirty);
}

void TForm::Present(Presenting what) {
    if (!visible_) return;
    const bool whole = what == Presenting::Whole;
    const kb::raster::Rect dirty = fb_->take_dirty();
    const kb::raster::Rect r = whole ? fb_->bounds() : dirty;
    platform::Door& door = *g_toolkit.door;
    const bool shown = g_toolkit.marker ? present_marked(*this, r)
                       : what == Presenting::Drawing
                           ? door.present_drawing(window_id_, fb_->image(), r)
                           : door.present(window_id_, fb_->image(), r);
    if (whole) shows_all_ = shown;
    if (shown) {
        // With no window left holding drawing, nothing waits: otherwise the pump's next present
        // presents nothing and still counts, and the first text after the window is shown
        // waited a frame for the one after (Startup/kritzelbau, drawn_ms).
        if (kb::g_pump.any_dirty) {
            bool any = false;
            for (TForm* f : Application->Forms()) any = any || f->Framebuffer().dirty();
            kb::g_pump.any_dirty = any;
        }
        return;
    }
    // Drawing goes on into the buffer and shows once the window can take it again.
    fb_->touch(whole ? fb_->bounds() : dirty);
    static bool warned = false;
    if (!warned) {
        warned = true;
        std::fprintf(stderr, "Kritzelbau: Das Fenster lässt sich gerade nicht zeichnen (%s).\n",
                     g_toolkit.door->last_error().c_str());
    }
}

void TForm::ClientResized(int w, int h) {
    InToolkit held;
    if (w == fb_->width() && h == fb_->height()) return;
    // The drawing stays; new area gets the form colour.
    fb_->resize(w, h, to_pixel(color_));
}

} // namespace kb
