#include "raster.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>
#include <utility>

#ifndef __SIZEOF_INT128__
#error "raster.cpp needs 128-bit integers (GCC or Clang on a 64-bit target)"
#endif

namespace kb::raster {
namespace {

using i64 = std::int64_t;
using u64 = std::uint64_t;
using i128 = __int128;
using u128 = unsigned __int128;

constexpr std::uint32_t kRgb = 0x00FFFFFF;

// Bit 0x80 >> (x & 7) of row y & 7; read as pictures, the leftmost pixel is the top bit.
constexpr std::uint8_t kPatterns[4][8] = {
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, // Solid
    {0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, // Horizontal
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80}, // BDiagonal '/'
    {0xFF, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}, // Cross
};

// Vector stores that straddle cache lines made a window fill 1.7x slower, so runs are aligned
// first. Long runs use the string store, as memset does: it writes whole cache lines without
// reading them, 1.3x faster than vector stores for window rows here (in-cache runs of fewer
// than 256 pixels are faster with vector stores).
void fill32(std::uint32_t* p, std::size_t n, std::uint32_t v) {
#if defined(__x86_64__)
    if (n >= 256) {
        asm volatile("rep stosl" : "+D"(p), "+c"(n) : "a"(v) : "memory");
        return;
    }
#endif
    if (n < 16) {
        for (std::size_t i = 0; i < n; ++i) p[i] = v;
        return;
    }
    for (; reinterpret_cast<std::uintptr_t>(p) & 15; --n) *p++ = v;
    std::fill_n(p, n, v);
}

struct CopyOp {
    std::uint32_t k;
    explicit CopyOp(std::uint32_t c) : k(c & kRgb) {}
    void px(std::uint32_t* p) const { *p = k; }
    void run(std::uint32_t* p, std::size_t n) const { fill32(p, n, k); }
};

struct NotXorOp {
    std::uint32_t k; // ~src: dst ^ k is ~(src ^ dst)
    explicit NotXorOp(std::uint32_t c) : k(~c & kRgb) {}
    void px(std::uint32_t* p) const { *p = (*p ^ k) & kRgb; }
    void run(std::uint32_t* p, std::size_t n) const {
        for (std::size_t i = 0; i < n; ++i) p[i] = (p[i] ^ k) & kRgb;
    }
};

template <class F> void with_op(Mode m, std::uint32_t color, F&& f) {
    if (m == Mode::NotXor)
        f(NotXorOp(color));
    else
        f(CopyOp(color));
}

// Exact rounding divisions; the divisor is positive.
i128 floor_div(i128 a, i128 b) {
    i128 q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}
i128 ceil_div(i128 a, i128 b) {
    i128 q = a / b;
    return (a % b != 0 && a > 0) ? q + 1 : q;
}

// floor(sqrt(n)) for n < 2^127: a floating estimate, then exact correction.
u128 isqrt(u128 n) {
    u128 s = static_cast<u128>(std::sqrt(static_cast<long double>(n)));
    while (s * s > n) --s;
    while ((s + 1) * (s + 1) <= n) ++s;
    return s;
}

// The clip as inclusive 64-bit bounds, so that neighbours of int32 extremes do not overflow.
struct Box {
    i64 x0, y0, x1, y1;
};

bool clip_box(const Image& img, Rect clip, Box& out) {
    Rect c = intersect(clip, bounds(img));
    if (img.pixels == nullptr || c.left >= c.right || c.top >= c.bottom) return false;
    out = {c.left, c.top, i64{c.right} - 1, i64{c.bottom} - 1};
    return true;
}

std::uint32_t* row_ptr(const Image& img, i64 y) {
    return img.pixels + static_cast<std::ptrdiff_t>(y) * img.stride;
}

struct Ink {
    std::uint32_t color;
    Mode mode;
    const std::uint8_t* pattern; // 8 rows
};

Ink ink_of(const Stroke& s) { return {s.color, s.mode, kPatterns[0]}; }
Ink ink_of(const Fill& f) {
    auto p = static_cast<unsigned>(f.pattern);
    return {f.color, f.mode, kPatterns[p < 4 ? p : 0]};
}

template <class Op>
void bits_span(std::uint32_t* row, i64 xa, i64 xb, unsigned bits, const Op& op) {
    if (bits == 0xFF) {
        op.run(row + xa, static_cast<std::size_t>(xb - xa + 1));
        return;
    }
    for (int k = 0; k < 8; ++k) {
        if (!(bits & (0x80u >> k))) continue;
        for (i64 x = xa + ((k - xa) & 7); x <= xb; x += 8) op.px(row + x);
    }
}

// Row y (inside the clip), pixels [xa, xb] cut to the clip.
void span(const Image& img, const Box& c, i64 y, i64 xa, i64 xb, const Ink& ink) {
    xa = std::max(xa, c.x0);
    xb = std::min(xb, c.x1);
    if (xa > xb) return;
    unsigned bits = ink.pattern[y & 7];
    if (bits == 0) return;
    std::uint32_t* row = row_ptr(img, y);
    with_op(ink.mode, ink.color, [&](const auto& op) { bits_span(row, xa, xb, bits, op); });
}

// ---- one-pixel lines ---------------------------------------------------------------------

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

// Major coordinate a, minor b: b(t) = b0 + floor((2 t db + da) / (2 da)) at t = a - a0, the
// exact line rounded half up. A line that leaves the clip gets its visible t range solved in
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
        i64 num = 2 * tlo * db + da; // in [-da, 3da)
        boff = num >= 2 * da ? 1 : (num < 0 ? -1 : 0);
        r = num - boff * 2 * da;
    } else {
        tlo = std::max(tlo, amin - a0);
        thi = std::min(thi, amax - a0);
        // bmin <= b(t) <= bmax  <=>  da (2L - 1) <= 2 t db <= da (2U + 1) - 1
        i128 lo = i128{da} * (2 * (bmin - b0) - 1), hi = i128{da} * (2 * (bmax - b0) + 1) - 1;
        i128 tl = tlo, th = thi;
        if (db > 0) {
            tl = std::max(tl, ceil_div(lo, 2 * i128{db}));
            th = std::min(th, floor_div(hi, 2 * i128{db}));
        } else if (db < 0) {
            tl = std::max(tl, ceil_div(-hi, -2 * i128{db}));
            th = std::min(th, floor_div(-lo, -2 * i128{db}));
        } else if (lo > 0 || hi < 0) {
            return;
        }
        if (tl > th) return;
        tlo = static_cast<i64>(tl);
        thi = static_cast<i64>(th);
        i128 num = 2 * i128{tlo} * db + da;
        boff = static_cast<i64>(floor_div(num, 2 * i128{da}));
        r = static_cast<i64>(num - i128{boff} * 2 * da);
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

void wide_line(const Image& img, const Box& c, i64 x0, i64 y0, i64 x1, i64 y1, const Stroke& s) {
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

// ---- ellipses ----------------------------------------------------------------------------

struct Span {
    i64 a, b; // inclusive; empty when a > b
    bool empty() const { return a > b; }
};

constexpr Span kNone{1, 0};

// The covered pixels of the ellipse in [l, r) x [t, b), one row at a time.
class EllipseRows {
  public:
    EllipseRows(i64 l, i64 t, i64 r, i64 b)
        : t_(t), b_(b), cx2_(l + r), cy2_(t + b), w_(static_cast<u64>(r - l)),
          h_(static_cast<u64>(b - t)), ww_(w_ * w_),
          ratio_(h_ ? static_cast<double>(w_) / static_cast<double>(h_) : 0) {}

    bool empty() const { return w_ == 0 || h_ == 0 || t_ >= b_; }

    Span row(i64 y) const {
        if (empty() || y < t_ || y >= b_) return kNone;
        i64 v = 2 * y + 1 - cy2_;
        u64 av = static_cast<u64>(v < 0 ? -v : v);
        i64 u = static_cast<i64>(w_) - 1; // middle rows span the box
        if (av > 1) {
            u64 q = (h_ - av) * (h_ + av);         // H^2 - v^2
            u128 lim = static_cast<u128>(ww_) * q; // u^2 H^2 <= W^2 (H^2 - v^2)
            auto fits = [&](i64 c) {
                u128 uh = static_cast<u128>(static_cast<u64>(c) * h_);
                return uh * uh <= lim;
            };
            i64 top = static_cast<i64>(w_) - 1;
            double dq = static_cast<double>(static_cast<i64>(h_ - av)) *
                        static_cast<double>(static_cast<i64>(h_ + av));
            u = std::min(top, static_cast<i64>(ratio_ * std::sqrt(dq)));
            if ((u ^ top) & 1) --u; // u has the parity of W - 1
            while (u + 2 <= top && fits(u + 2)) u += 2;
            while (u >= 0 && !fits(u)) u -= 2;
            u = std::max(u, static_cast<i64>(1 - (w_ & 1))); // middle columns span the box
        }
        return {(cx2_ - 1 - u) / 2, (cx2_ - 1 + u) / 2};
    }

  private:
    i64 t_, b_, cx2_, cy2_;
    u64 w_, h_, ww_;
    double ratio_;
};

// Row y of a figure: its covered span and the part of it that is fill.
Span interior(Span up, Span mid, Span down) {
    if (up.empty() || mid.empty() || down.empty()) return kNone;
    return {std::max({mid.a + 1, up.a, down.a}), std::min({mid.b - 1, up.b, down.b})};
}

void sort_box(int l, int t, int r, int b, i64& L, i64& T, i64& R, i64& B) {
    L = std::min(l, r);
    R = std::max(l, r);
    T = std::min(t, b);
    B = std::max(t, b);
}

} // namespace

Rect intersect(Rect a, Rect b) {
    int l = std::max(a.left, b.left), t = std::max(a.top, b.top);
    int r = std::min(a.right, b.right), bt = std::min(a.bottom, b.bottom);
    return {l, t, std::max(l, r), std::max(t, bt)};
}

Rect bounds(const Image& img) { return {0, 0, std::max(img.width, 0), std::max(img.height, 0)}; }

void line(Image& img, Rect clip, int x0, int y0, int x1, int y1, const Stroke& s) {
    Box c;
    if ((x0 == x1 && y0 == y1) || !clip_box(img, clip, c)) return;
    if (s.width > 1)
        wide_line(img, c, x0, y0, x1, y1, s);
    else
        thin_line(img, c, x0, y0, x1, y1, s);
}

void rectangle(Image& img, Rect clip, int l, int t, int r, int b, const Stroke* outline,
               const Fill* fill) {
    Box c;
    if ((!outline && !fill) || !clip_box(img, clip, c)) return;
    i64 L, T, R, B;
    sort_box(l, t, r, b, L, T, R, B);
    if (L == R || T == B) return;
    const i64 w = outline ? std::max(outline->width, 1) : 1;
    const Ink pen = outline ? ink_of(*outline) : Ink{};
    const Ink brush = fill ? ink_of(*fill) : Ink{};
    const i64 ya = std::max(T, c.y0), yb = std::min(B - 1, c.y1);
    for (i64 y = ya; y <= yb; ++y) {
        if (y < T + w || y >= B - w) {
            if (outline) span(img, c, y, L, R - 1, pen);
            continue;
        }
        if (outline) {
            span(img, c, y, L, std::min(L + w, R) - 1, pen);
            span(img, c, y, std::max(R - w, L + w), R - 1, pen);
        }
        if (fill) span(img, c, y, L + w, R - w - 1, brush);
    }
}

void ellipse(Image& img, Rect clip, int l, int t, int r, int b, const Stroke* outline,
             const Fill* fill) {
    Box c;
    if ((!outline && !fill) || !clip_box(img, clip, c)) return;
    i64 L, T, R, B;
    sort_box(l, t, r, b, L, T, R, B);
    const EllipseRows outer(L, T, R, B);
    if (outer.empty()) return;
    const i64 k = outline ? std::max(outline->width, 1) - 1 : 0;
    const EllipseRows inner =
        k ? (R - L > 2 * k && B - T > 2 * k ? EllipseRows(L + k, T + k, R - k, B - k)
                                            : EllipseRows(0, 0, 0, 0))
          : outer;
    const Ink pen = outline ? ink_of(*outline) : Ink{};
    const Ink brush = fill ? ink_of(*fill) : Ink{};

    const i64 ya = std::max(T, c.y0), yb = std::min(B - 1, c.y1);
    // The spans of a batch of rows first, then the pixels: the row steps are independent and
    // overlap in the processor (5-10% on large circles).
    constexpr int kBatch = 64;
    Span inside[kBatch + 2], all[kBatch];
    for (i64 y0 = ya; y0 <= yb; y0 += kBatch) {
        const int n = static_cast<int>(std::min<i64>(kBatch, yb - y0 + 1));
        for (int i = 0; i < n + 2; ++i) inside[i] = inner.row(y0 - 1 + i);
        for (int i = 0; i < n && outline; ++i) all[i] = k ? outer.row(y0 + i) : inside[i + 1];
        for (int i = 0; i < n; ++i) {
            const i64 y = y0 + i;
            const Span in = interior(inside[i], inside[i + 1], inside[i + 2]);
            if (outline) {
                if (in.empty()) {
                    span(img, c, y, all[i].a, all[i].b, pen);
                } else {
                    span(img, c, y, all[i].a, in.a - 1, pen);
                    span(img, c, y, in.b + 1, all[i].b, pen);
                }
            }
            if (fill && !in.empty()) span(img, c, y, in.a, in.b, brush);
        }
    }
}

void fill_rect(Image& img, Rect clip, Rect r, std::uint32_t color) {
    Box c;
    if (!clip_box(img, intersect(clip, r), c)) return;
    const std::uint32_t k = color & kRgb;
    const auto n = static_cast<std::size_t>(c.x1 - c.x0 + 1);
    for (i64 y = c.y0; y <= c.y1; ++y) fill32(row_ptr(img, y) + c.x0, n, k);
}

} // namespace kb::raster
