// Lines: one pixel wide, walked exactly; wide, as capsules row by row.
#include "raster_spans.h"

#include <type_traits>

namespace kb::raster {
namespace {

// n >= 1 pixels along the major axis from p; the minor error r lives in [0, 2da). The pointer
// only ever steps between pixels of the line, never past its last one.
template <class Op, bool kUp>
void walk(std::uint32_t* p, i64 n, std::ptrdiff_t major, std::ptrdiff_t minor, i64 r, i64 db2,
          i64 da2, const Op& op) {
    for (;;) {
        op.px(p);
        if (--n == 0) return;
        p += major;
        r += db2;
        if (kUp) {
            if (r >= da2) {
                r -= da2;
                p += minor;
            }
        } else if (r < 0) {
            r += da2;
            p -= minor;
        }
    }
}

// The visible t range [tlo, thi] of a line that leaves the clip, solved in 128-bit arithmetic,
// and the minor offset and error at tlo; false where none of it is visible. Out of line: a short
// line inside the window, most of a turtle's, then sets up no frame for it.
KB_OUT_OF_LINE bool clipped(i64 a0, i64 b0, i64 da, i64 db, i64 amin, i64 amax, i64 bmin, i64 bmax,
                            i64& tlo, i64& thi, i64& boff, i64& r) {
    tlo = std::max(tlo, amin - a0);
    thi = std::min(thi, amax - a0);
    // bmin <= b(t) <= bmax  <=>  da (2L - 1) + 1 <= 2 t db <= da (2U + 1)
    i128 lo = i128{da} * (2 * (bmin - b0) - 1) + 1, hi = i128{da} * (2 * (bmax - b0) + 1);
    i128 tl = tlo, th = thi;
    if (db > 0) {
        tl = std::max(tl, ceil_div(lo, 2 * i128{db}));
        th = std::min(th, floor_div(hi, 2 * i128{db}));
    } else if (db < 0) {
        tl = std::max(tl, ceil_div(-hi, -2 * i128{db}));
        th = std::min(th, floor_div(-lo, -2 * i128{db}));
    } else if (lo > 0 || hi < 0) {
        return false;
    }
    if (tl > th) return false;
    tlo = static_cast<i64>(tl);
    thi = static_cast<i64>(th);
    i128 num = 2 * i128{tlo} * db + da - 1;
    boff = static_cast<i64>(floor_div(num, 2 * i128{da}));
    r = static_cast<i64>(num - i128{boff} * 2 * da);
    return true;
}

// Major coordinate a, minor b: b(t) = b0 + floor((2 t db + da - 1) / (2 da)) at t = a - a0,
// the exact line rounded half down. A line that leaves the clip gets its visible t range solved in
// 128-bit arithmetic; the walk then touches only visible pixels.
void thin_line(const Image& img, const Box& c, i64 x0, i64 y0, i64 x1, i64 y1, const Stroke& s) {
    i64 dx = x1 - x0, dy = y1 - y0;
    bool xmajor = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
    i64 a0 = xmajor ? x0 : y0, b0 = xmajor ? y0 : x0;
    i64 a1 = xmajor ? x1 : y1, b1 = xmajor ? y1 : x1;
    i64 amin = xmajor ? c.x0 : c.y0, amax = xmajor ? c.x1 : c.y1;
    i64 bmin = xmajor ? c.y0 : c.x0, bmax = xmajor ? c.y1 : c.x1;
    std::ptrdiff_t sa = xmajor ? 1 : img.stride, sb = xmajor ? img.stride : 1;

    // Walk towards growing a; when that is backwards, the left-out end point sits at t = 0.
    i64 tlo = 0;
    if (a1 < a0) {
        std::swap(a0, a1);
        std::swap(b0, b1);
        tlo = 1;
    }
    i64 da = a1 - a0, db = b1 - b0;
    i64 thi = tlo ? da : da - 1;
    i64 boff, r; // minor offset and error at t = tlo

    if (a0 >= amin && a1 <= amax && std::min(b0, b1) >= bmin && std::max(b0, b1) <= bmax) {
        i64 num = 2 * tlo * db + da - 1; // in [-da - 1, 3da - 1)
        boff = num >= 2 * da ? 1 : (num < 0 ? -1 : 0);
        r = num - boff * 2 * da;
    } else if (!clipped(a0, b0, da, db, amin, amax, bmin, bmax, tlo, thi, boff, r)) {
        return;
    }
    if (tlo > thi) return;

    i64 a = a0 + tlo, b = b0 + boff;
    i64 x = xmajor ? a : b, y = xmajor ? b : a;
    std::uint32_t* p = row_ptr(img, y) + x;
    with_op(s.mode, s.color, [&](const auto& op) {
        using Op = std::decay_t<decltype(op)>;
        if (db >= 0)
            walk<Op, true>(p, thi - tlo + 1, sa, sb, r, 2 * db, 2 * da, op);
        else
            walk<Op, false>(p, thi - tlo + 1, sa, sb, r, 2 * db, 2 * da, op);
    });
}

// ---- wide lines --------------------------------------------------------------------------

// In doubled coordinates a pixel centre is (2x+1, 2y+1) and the radius is w. Per row the
// capsule is the union of the two end discs and the strip beside the segment; each gives an
// x interval, and their union is one interval because the capsule is convex.
struct Interval {
    i128 lo, hi;
    void merge(i128 a, i128 b) {
        if (a > b) return;
        lo = std::min(lo, a);
        hi = std::max(hi, b);
    }
};

constexpr i128 kFar = i128{1} << 100;

// Narrows [lo, hi] of X to those with c X in [a, b].
bool solve(i128 coef, i128 a, i128 b, i128& lo, i128& hi) {
    if (coef > 0) {
        lo = std::max(lo, ceil_div(a, coef));
        hi = std::min(hi, floor_div(b, coef));
    } else if (coef < 0) {
        lo = std::max(lo, ceil_div(-b, -coef));
        hi = std::min(hi, floor_div(-a, -coef));
    } else if (a > 0 || b < 0) {
        return false;
    }
    return lo <= hi;
}

KB_OUT_OF_LINE void wide_line(const Image& img, const Box& c, i64 x0, i64 y0, i64 x1, i64 y1,
                              const Stroke& s) {
    const i64 w = s.width, o = w & 1;
    const i64 ax = 2 * x0 + o, ay = 2 * y0 + o, bx = 2 * x1 + o, by = 2 * y1 + o;
    const i64 dx = x1 - x0, dy = y1 - y0;
    const i128 d2 = i128{dx} * dx + i128{dy} * dy;
    const i128 w2 = i128{w} * w;
    const i128 k = static_cast<i128>(isqrt(static_cast<u128>(w2 * d2))); // floor(w |d|)
    const Ink ink = ink_of(s);

    i64 ya = std::max(c.y0, std::min(y0, y1) - w / 2 - 1);
    i64 yb = std::min(c.y1, std::max(y0, y1) + w / 2 + 1);
    for (i64 y = ya; y <= yb; ++y) {
        Interval x{kFar, -kFar};
        auto disc = [&](i64 px, i64 py) {
            i128 v = 2 * i128{y} + 1 - py, q = w2 - v * v;
            if (q < 0) return;
            i128 r = static_cast<i128>(isqrt(static_cast<u128>(q)));
            x.merge(ceil_div(px - r - 1, 2), floor_div(px + r - 1, 2));
        };
        disc(ax, ay);
        disc(bx, by);
        // X = 2x+1-ax, Y = 2y+1-ay: 0 <= X dx + Y dy <= 2 |d|^2 and |X dy - Y dx| <= k.
        i128 yy = 2 * i128{y} + 1 - ay, lo = -kFar, hi = kFar;
        if (solve(dx, -yy * dy, 2 * d2 - yy * dy, lo, hi) &&
            solve(dy, yy * dx - k, yy * dx + k, lo, hi))
            x.merge(ceil_div(lo + ax - 1, 2), floor_div(hi + ax - 1, 2));
        if (x.lo > x.hi) continue;
        i64 xa = static_cast<i64>(std::max<i128>(x.lo, c.x0));
        i64 xb = static_cast<i64>(std::min<i128>(x.hi, c.x1));
        span(img, c, y, xa, xb, ink);
    }
}

} // namespace

void line(Image& img, Rect clip, int x0, int y0, int x1, int y1, const Stroke& s) {
    Box c;
    if ((x0 == x1 && y0 == y1) || !clip_box(img, clip, c)) return;
    if (s.width > 1)
        wide_line(img, c, x0, y0, x1, y1, s);
    else
        thin_line(img, c, x0, y0, x1, y1, s);
}

} // namespace kb::raster
