#include "forms.h"
#include "framebuffer.h"
#include "internal.h"
#include "text.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>

namespace kb {

namespace {

raster::Mode mode_of(TPenMode m) {
    return m == pmNotXor ? raster::Mode::NotXor : raster::Mode::Copy;
}

// The box of a primitive, widened by `grow` and clipped, without overflowing int.
inline raster::Rect box(long long l, long long t, long long r, long long b, int grow,
                        raster::Rect clip) {
    auto clamp = [](long long v, int lo, int hi) {
        return static_cast<int>(std::clamp<long long>(v, lo, hi));
    };
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    return {clamp(l - grow, clip.left, clip.right), clamp(t - grow, clip.top, clip.bottom),
            clamp(r + grow, clip.left, clip.right), clamp(b + grow, clip.top, clip.bottom)};
}

// The raster patterns come in the brush styles' order, bsClear left out.
bool hatch_of(TBrushStyle s, raster::Pattern& p) {
    if (s == bsSolid) {
        p = raster::Pattern::Solid;
        return true;
    }
    if (s < bsHorizontal || s > bsDiagCross) return false; // bsClear and anything unknown
    p = static_cast<raster::Pattern>(s - bsHorizontal + 1);
    return true;
}

} // namespace

void TBrush::SetColor(TColor c) {
    color_ = c;
    if (style_ == bsClear) style_ = bsSolid;
}

void TBrush::SetStyle(TBrushStyle s) {
    style_ = s;
    if (s == bsClear) color_ = clWhite;
}

void TFont::SetName(const std::string& n) {
    if (n == name_) return;
    name_ = n;
    face_.reset();
    tried_ = false;
}

void TFont::SetSize(int points) {
    if (points == size_ || points <= 0) return;
    size_ = points;
    face_.reset();
    tried_ = false;
}

// Points at the system's text size, which the door tells (Windows at 150%: half as large again).
void TFont::Prepare() const { kb::text::preload(name_, size_ * g_toolkit.text_scale); }

kb::text::Face* TFont::Face() {
    if (!face_ && !tried_) {
        tried_ = true;
        std::string why;
        face_ = kb::text::open(name_, size_ * g_toolkit.text_scale, &why);
        static bool warned = false;
        if (!face_ && !warned) {
            warned = true;
            std::fprintf(stderr,
                         "Kritzelbau: keine Schrift gefunden (%s); Texte bleiben unsichtbar.\n",
                         why.c_str());
        }
    }
    return face_.get();
}

void TCanvas::LineTo(int x, int y) {
    InToolkit held;
    const raster::Stroke s{to_pixel(pen_.Color()), mode_of(pen_.Mode()), pen_.Width()};
    raster::Image img = fb_.image();
    raster::line(img, fb_.bounds(), pos_.X, pos_.Y, x, y, s);
    fb_.touch(box(pos_.X, pos_.Y, x + 1LL, y + 1LL, pen_.Width(), fb_.bounds()));
    pos_ = {x, y};
}

void TCanvas::LineToAndSetPixel(int x, int y, TColor c) {
    InToolkit held;
    const raster::Stroke s{to_pixel(pen_.Color()), mode_of(pen_.Mode()), pen_.Width()};
    raster::Image img = fb_.image();
    raster::line(img, fb_.bounds(), pos_.X, pos_.Y, x, y, s);
    if (x >= 0 && y >= 0 && x < fb_.width() && y < fb_.height()) fb_.row(y)[x] = to_pixel(c);
    fb_.touch(box(pos_.X, pos_.Y, x + 1LL, y + 1LL, pen_.Width(), fb_.bounds()));
    pos_ = {x, y};
}

namespace {

using Shape = void (*)(raster::Image&, raster::Rect, int, int, int, int, const raster::Stroke*,
                       const raster::Fill*);

// Outline with the pen, fill with the brush; the pen's mode applies to both, as on Windows.
void shape(Framebuffer& fb, Shape draw, const TPen& pen, const TBrush& brush, int x1, int y1,
           int x2, int y2) {
    const raster::Stroke s{to_pixel(pen.Color()), mode_of(pen.Mode()), pen.Width()};
    raster::Fill f{to_pixel(brush.Color()), raster::Pattern::Solid, mode_of(pen.Mode())};
    const bool filled = hatch_of(brush.Style(), f.pattern);
    raster::Image img = fb.image();
    draw(img, fb.bounds(), x1, y1, x2, y2, &s, filled ? &f : nullptr);
    fb.touch(box(x1, y1, x2, y2, pen.Width(), fb.bounds()));
}

} // namespace

void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
    InToolkit held;
    // A solid fill in the outline's own colour makes, with the outline, the whole box one ink,
    // each pixel written once in the pen's mode: one block instead of bands, sides and fill, the
    // same pixels, one run where its rows follow each other in memory (pen_bench Rechteck/solid/*,
    // window_bench Fill/*). Not for boxes less than 2 pixels wide or high, whose outline has
    // rules of its own.
    const long long l = std::min(x1, x2), r = std::max(x1, x2);
    const long long t = std::min(y1, y2), b = std::max(y1, y2);
    if (brush_.Style() == bsSolid && kb::to_pixel(brush_.Color()) == kb::to_pixel(pen_.Color()) &&
        r - l >= 2 && b - t >= 2) {
        auto out = [](long long v) {
            return static_cast<int>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
        };
        const raster::Fill f{kb::to_pixel(brush_.Color()), raster::Pattern::Solid,
                             mode_of(pen_.Mode())};
        raster::Image img = fb_.image();
        // Without an outline the fill leaves the box's border alone: widen it by one.
        raster::rectangle(img, fb_.bounds(), out(l - 1), out(t - 1), out(r + 1), out(b + 1),
                          nullptr, &f);
        fb_.touch(box(x1, y1, x2, y2, pen_.Width(), fb_.bounds()));
        return;
    }
    shape(fb_, raster::rectangle, pen_, brush_, x1, y1, x2, y2);
}

void TCanvas::Ellipse(int x1, int y1, int x2, int y2) {
    InToolkit held;
    shape(fb_, raster::ellipse, pen_, brush_, x1, y1, x2, y2);
}

void TCanvas::FillRect(int x1, int y1, int x2, int y2) {
    InToolkit held;
    raster::Fill f{to_pixel(brush_.Color()), raster::Pattern::Solid, raster::Mode::Copy};
    if (!hatch_of(brush_.Style(), f.pattern)) return;
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    // The rectangle's fill lies inside its border: widen by one, without overflowing int.
    auto out = [](int v, int d) {
        return static_cast<int>(std::clamp<long long>(0LL + v + d, INT32_MIN, INT32_MAX));
    };
    raster::Image img = fb_.image();
    raster::rectangle(img, fb_.bounds(), out(x1, -1), out(y1, -1), out(x2, 1), out(y2, 1), nullptr,
                      &f);
    fb_.touch(box(x1, y1, x2, y2, 0, fb_.bounds()));
}

int TCanvas::TextOut(int x, int y, std::string_view s) {
    InToolkit held;
    kb::text::Face* face = font_.Face();
    if (!face) return 0;
    const std::uint32_t bg = to_pixel(brush_.Color());
    raster::Image img = fb_.image();
    const int w = kb::text::draw(img, fb_.bounds(), *face, x, y, s, to_pixel(font_.Color()),
                                 brush_.Style() == bsSolid ? &bg : nullptr);
    fb_.touch(box(x, y, static_cast<long long>(x) + w,
                  static_cast<long long>(y) + kb::text::line_height(*face), 0, fb_.bounds()));
    pos_ = {static_cast<int>(
                std::clamp<long long>(static_cast<long long>(x) + w, INT32_MIN, INT32_MAX)),
            y};
    return w;
}

int TCanvas::TextWidth(std::string_view s) {
    kb::text::Face* face = font_.Face();
    return face ? kb::text::width(*face, s) : 0;
}

int TCanvas::TextHeight(std::string_view) {
    kb::text::Face* face = font_.Face();
    return face ? kb::text::line_height(*face) : 0;
}

TColor TCanvas::Pixel(int x, int y) const {
    InToolkit held; // the first read may make the pixels of a buffer that is one colour yet
    if (x < 0 || y < 0 || x >= fb_.width() || y >= fb_.height()) return clInvalid;
    return to_color(fb_.row(y)[x]);
}

void TCanvas::SetPixel(int x, int y, TColor c) {
    InToolkit held;
    if (x < 0 || y < 0 || x >= fb_.width() || y >= fb_.height()) return;
    fb_.row(y)[x] = to_pixel(c);
    fb_.touch({x, y, x + 1, y + 1});
}

} // namespace kb
