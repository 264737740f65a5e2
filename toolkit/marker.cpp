#include "marker.h"

#include "forms.h"
#include "framebuffer.h"
#include "internal.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kb {
namespace {

constexpr double kLength = 14, kWidth = 10; // a turtle of 14 by 10 pixels, tip forward
constexpr double kPi = 3.14159265358979323846;
constexpr std::uint32_t kBody = 0x20B040, kRim = 0x105020;

struct Corners {
    double x[3], y[3];
};

Corners corners(const Marker& m) {
    const double a = m.heading * kPi / 180, dx = std::cos(a), dy = -std::sin(a);
    // Tip ahead of the pen, the two back corners behind it.
    return {{m.x + dx * kLength * 0.6, m.x - dx * kLength * 0.4 - dy * kWidth / 2,
             m.x - dx * kLength * 0.4 + dy * kWidth / 2},
            {m.y + dy * kLength * 0.6, m.y - dy * kLength * 0.4 + dx * kWidth / 2,
             m.y - dy * kLength * 0.4 - dx * kWidth / 2}};
}

raster::Rect unite(raster::Rect a, raster::Rect b) {
    if (a.left >= a.right || a.top >= a.bottom) return b;
    if (b.left >= b.right || b.top >= b.bottom) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

} // namespace

raster::Rect marker_box(const Marker& m) {
    // Far off the window or not a number: nothing to show.
    if (!m.shown || !(std::fabs(m.x) < 1e6) || !(std::fabs(m.y) < 1e6) || !std::isfinite(m.heading))
        return {0, 0, 0, 0};
    const Corners c = corners(m);
    const double l = std::min({c.x[0], c.x[1], c.x[2]}), r = std::max({c.x[0], c.x[1], c.x[2]});
    const double t = std::min({c.y[0], c.y[1], c.y[2]}), b = std::max({c.y[0], c.y[1], c.y[2]});
    return {static_cast<int>(std::floor(l)) - 1, static_cast<int>(std::floor(t)) - 1,
            static_cast<int>(std::ceil(r)) + 2, static_cast<int>(std::ceil(b)) + 2};
}

void draw_marker(raster::Image& img, raster::Rect clip, const Marker& m) {
    const raster::Rect box =
        raster::intersect(raster::intersect(marker_box(m), clip), raster::bounds(img));
    if (box.left >= box.right || box.top >= box.bottom) return;
    const Corners c = corners(m);
    // Pixel centres inside the triangle (same side of all three edges) are the body.
    auto side = [&](int i, double px, double py) {
        const int j = (i + 1) % 3;
        return (c.x[j] - c.x[i]) * (py - c.y[i]) - (c.y[j] - c.y[i]) * (px - c.x[i]);
    };
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            const double s0 = side(0, px, py), s1 = side(1, px, py), s2 = side(2, px, py);
            if ((s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0))
                img.pixels[static_cast<std::size_t>(y) * img.stride + x] = kBody;
        }
    const raster::Stroke rim{kRim, raster::Mode::Copy, 1};
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        raster::line(img, box, static_cast<int>(std::lround(c.x[i])),
                     static_cast<int>(std::lround(c.y[i])), static_cast<int>(std::lround(c.x[j])),
                     static_cast<int>(std::lround(c.y[j])), rim);
    }
}

bool present_marked(TForm& f, raster::Rect r) {
    Marker& m = *g_toolkit.marker;
    const raster::Image drawing = f.Framebuffer().image();
    if (&f != m.form) return g_toolkit.door->present(f.WindowId(), drawing, r);
    const raster::Rect now = marker_box(m);
    r = raster::intersect(unite(unite(r, m.drawn), now), raster::bounds(drawing));
    if (r.left >= r.right || r.top >= r.bottom) return true;
    // The marker drawn into the drawing for the present and taken out again once the door has
    // it: the few pixels under it kept aside, not a copy of the window (which would also keep
    // a door that presents the drawing's own memory from doing so).
    const raster::Rect under = raster::intersect(now, r);
    const int w = std::max(under.right - under.left, 0);
    static std::vector<std::uint32_t> kept;
    kept.resize(static_cast<std::size_t>(w) * std::max(under.bottom - under.top, 0));
    for (int y = under.top; y < under.bottom; ++y)
        std::copy_n(drawing.pixels + static_cast<std::size_t>(y) * drawing.stride + under.left, w,
                    kept.begin() + static_cast<std::ptrdiff_t>(y - under.top) * w);
    raster::Image shown = drawing;
    draw_marker(shown, r, m);
    const bool ok = g_toolkit.door->present(f.WindowId(), shown, r);
    for (int y = under.top; y < under.bottom; ++y)
        std::copy_n(kept.begin() + static_cast<std::ptrdiff_t>(y - under.top) * w, w,
                    drawing.pixels + static_cast<std::size_t>(y) * drawing.stride + under.left);
    if (ok) m.drawn = now;
    return ok;
}

} // namespace kb
