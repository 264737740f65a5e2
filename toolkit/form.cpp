#include "forms.h"
#include "framebuffer.h"
#include "internal.h"
#include "marker.h"

#include <algorithm>
#ifdef _WIN32
#include <malloc.h>
#else
#include <sys/mman.h>
#endif
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kb {

namespace {
constexpr std::size_t kHugePage = 2 << 20;
} // namespace

std::uint32_t* Framebuffer::allocate(int width, int height) {
    const std::size_t size = static_cast<std::size_t>(std::max(width, 1)) * std::max(height, 1) * 4;
#ifdef _WIN32
    auto* p = static_cast<std::uint32_t*>(_aligned_malloc((size + 4095) / 4096 * 4096, 4096));
#else
    // A window's buffer in 2 MB pages where the system has them: filling it first took 6 ms of
    // page faults in 4 KB pages at 1920x1080 (Startup/kritzelbau).
    const std::size_t page = size >= kHugePage ? kHugePage : 4096;
    const std::size_t bytes = (size + page - 1) / page * page;
    auto* p = static_cast<std::uint32_t*>(std::aligned_alloc(page, bytes));
#ifdef MADV_HUGEPAGE
    if (p && page == kHugePage) madvise(p, bytes, MADV_HUGEPAGE);
#endif
#endif
    if (!p) {
        std::fprintf(stderr, "Kritzelbau: kein Speicher für ein Bild von %d x %d Pixeln.\n", width,
                     height);
        Halt(1);
    }
    return p;
}

Framebuffer::Framebuffer(int width, int height, std::uint32_t fill_color)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), color_(fill_color) {
    touch(bounds());
}

void Framebuffer::release(std::uint32_t* p) {
#ifdef _WIN32
    _aligned_free(p);
#else
    std::free(p);
#endif
}

Framebuffer::~Framebuffer() { release(pixels_); }

void Framebuffer::realize() const {
    const int stride = std::max({width_, stride_, 1}), rows = std::max({height_, rows_, 1});
    if (stride != stride_ || rows != rows_) {
        release(pixels_); // it held the one colour only
        pixels_ = allocate(stride, rows);
        stride_ = stride;
        rows_ = rows;
    }
    std::fill_n(pixels_, static_cast<std::size_t>(stride_) * rows_, color_);
    uniform_ = false;
}

// Beyond the client area too: a window that grows again shows this colour there.
void Framebuffer::fill(std::uint32_t color) {
    uniform_ = true;
    color_ = color;
    touch(bounds());
}

void Framebuffer::resize(int width, int height, std::uint32_t fill_color) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == width_ && height == height_) return;
    if (uniform_ && fill_color == color_) {
        // Still one colour, which the new area gets too: the memory waits for its final size.
    } else if (uniform_) {
        realize(); // the old area keeps its colour, the new one gets another
        resize_storage(width, height, fill_color);
    } else if (width > stride_ || height > rows_) {
        resize_storage(width, height, fill_color);
    }
    width_ = width;
    height_ = height;
    dirty_ = {0, 0, 0, 0};
    touch(bounds());
}

void Framebuffer::resize_storage(int width, int height, std::uint32_t fill_color) {
    if (width > stride_ || height > rows_) {
        const int stride = std::max(width, stride_), rows = std::max(height, rows_);
        std::uint32_t* p = allocate(stride, rows);
        std::fill_n(p, static_cast<std::size_t>(stride) * rows, fill_color);
        for (int y = 0; y < rows_; ++y)
            std::memcpy(p + static_cast<std::size_t>(y) * stride, row(y),
                        static_cast<std::size_t>(stride_) * 4);
        release(pixels_);
        pixels_ = p;
        stride_ = stride;
        rows_ = rows;
    }
}

// Runs after every primitive: the clipping by hand, not through the rasterizer's out-of-line
// intersect (a tenth of a short line's time through the pen, pen_bench Gehe/short/pen).
void Framebuffer::touch(raster::Rect r) {
    r = {std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, width_),
         std::min(r.bottom, height_)};
    if (r.left >= r.right || r.top >= r.bottom) return;
    if (!dirty())
        dirty_ = r;
    else
        dirty_ = {std::min(dirty_.left, r.left), std::min(dirty_.top, r.top),
                  std::max(dirty_.right, r.right), std::max(dirty_.bottom, r.bottom)};
    ToolkitState& g = g_toolkit;
    if (g.any_dirty.load(std::memory_order_relaxed)) return;
    g.any_dirty.store(true, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (g.presenter_idle.load(std::memory_order_relaxed)) wake_presenter();
}

raster::Rect Framebuffer::take_dirty() {
    const raster::Rect r = dirty_;
    dirty_ = {0, 0, 0, 0};
    return r;
}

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
    fb_ = std::make_unique<kb::Framebuffer>(w, h, to_pixel(color_));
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
    // Its font is found while the window is first presented (18 ms at 1920x1080), not when the
    // first text is written, which waited 6-8 ms for it; started before the window is mapped,
    // the lookup delayed that by 4 ms (Startup/kritzelbau).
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
    Present(true);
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
    if (!(shows_all_ && !fb_->dirty())) Present(true);
}

void TForm::Update() {
    InToolkit held;
    Present(false);
}

void TForm::Present(bool whole) {
    if (!visible_) return;
    const kb::raster::Rect dirty = fb_->take_dirty();
    const bool shown = g_toolkit.marker ? present_marked(*this, whole ? fb_->bounds() : dirty)
                                        : g_toolkit.door->present(window_id_, fb_->image(),
                                                                  whole ? fb_->bounds() : dirty);
    if (whole) shows_all_ = shown;
    if (shown) {
        // With no window left holding drawing, nothing waits: otherwise the pump's next present
        // presents nothing and still counts, and the first text after the window is shown
        // waited a frame for the one after (Startup/kritzelbau, drawn_ms).
        if (kb::g_toolkit.any_dirty) {
            bool any = false;
            for (TForm* f : Application->Forms()) any = any || f->Framebuffer().dirty();
            kb::g_toolkit.any_dirty = any;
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
