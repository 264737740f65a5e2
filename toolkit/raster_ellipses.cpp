// Ellipses: the quadrant's walk, its rows found in closed form, outline and fill from them.
#include "raster_spans.h"

#include <cstdlib>
#include <vector>

namespace kb::raster {
namespace {

struct Span {
    i64 a, b; // inclusive; empty when a > b
    bool empty() const { return a > b; }
};

constexpr Span kNone{1, 0};

u64 isqrt64(u64 n) {
    u64 s = static_cast<u64>(std::sqrt(static_cast<long double>(n)));
    while (s > 0 && static_cast<u128>(s) * s > n) --s;
    while (static_cast<u128>(s + 1) * (s + 1) <= n) ++s;
    return s;
}

// One quadrant of the walk of the rule table, in doubled centre coordinates: u = A, A-2, ...
// down to u0 = A mod 2, v = v0 = B mod 2 up to B. The walk only ever looks at its current
// point, and its first point in a row is that row's span, so it can start at any row whose
// span is known; that span also has a closed form, found by taking the walk apart:
// - up steps: column u reaches row v by stepping up iff v <= G(u), the largest v with
//   A^2 v^2 < B^2 (A^2 - (u-1)^2 - 1) (u >= 1; u = 0: A^2 v^2 < B^2 (A^2 - 4));
// - the other steps enter column u at row h(u) when they can, the largest v that is v0 or
//   has A^2 ((v-1)^2 + 1) <= B^2 (A^2 - u^2), but at most one row above column u+2's top;
// so column u's top is T(u) = max(G(u), clamp(h(u), t, t+2)) with t = G(u+2) (for u+2 = A:
// max(v0, G(A))), T(A) = max(v0, G(A)), each at most B; and a row's span is the largest u
// with T(u) >= v, at most the largest u with G(u) >= v or h(u) >= v. (The walk itself is
// the definition; the differential test holds the two together.)
class Quadrant {
  public:
    Quadrant(u64 a, u64 b)
        : a_(a), b_(b), a2_(static_cast<u128>(a) * a), b2_(static_cast<u128>(b) * b), u0_(a & 1),
          v0_(b & 1) {}

    // The half-spans of rows v = lo, lo+2, ..., hi (parity of B, lo <= hi <= B): s[k] the
    // largest u the walk visits in row lo + 2k, or -1.
    void spans(u64 lo, u64 hi, i64* s) const {
        const std::size_t n = static_cast<std::size_t>((hi - lo) / 2 + 1);
        for (std::size_t k = 0; k < n; ++k) s[k] = -1;
        if (a_ < (1u << 15) && b_ < (1u << 15))
            walk<i64>(lo, hi, s);
        else
            walk<i128>(lo, hi, s);
    }

  private:
    static constexpr int kLeftRun = 16; // a flat stretch longer than this jumps to the next row

    // x, or x - 1 when its parity differs from `like`'s (may give -1).
    static i64 parity_down(u64 x, u64 like) {
        return static_cast<i64>(x) - static_cast<i64>((x ^ like) & 1);
    }

    // The top row that column u reaches by up steps, or v0 - 2.
    i64 G(u64 u) const {
        const u128 c = u == 0 ? 4 : static_cast<u128>(u - 1) * (u - 1) + 1;
        if (a2_ <= c) return static_cast<i64>(v0_) - 2;
        const u128 r = b2_ * (a2_ - c);
        const i64 v = parity_down(std::min<u64>(isqrt64(static_cast<u64>((r - 1) / a2_)), b_), b_);
        return v >= static_cast<i64>(v0_) ? v : static_cast<i64>(v0_) - 2;
    }
    // The row at which the non-up steps enter column u, unclamped.
    i64 h(u64 u) const {
        const u64 s = static_cast<u64>(b2_ * (a2_ - static_cast<u128>(u) * u) / a2_);
        const u64 v = s >= 1 ? std::min<u64>(1 + isqrt64(s - 1), b_) : v0_;
        return std::max(parity_down(v, b_), static_cast<i64>(v0_));
    }
    i64 top(u64 u) const {
        const i64 t = u + 2 == a_ ? std::max<i64>(v0_, G(a_)) : G(u + 2);
        const i64 v = u == a_ ? std::max<i64>(v0_, G(a_))
                              : std::max(G(u), std::min(std::max(h(u), t), t + 2));
        return std::min<i64>(v, b_);
    }
    // The first point of the walk in row v, or -1.
    i64 span_at(u64 v) const {
        if (v == v0_) return static_cast<i64>(a_);
        i64 u = -1;
        const u128 q = a2_ * (b2_ - static_cast<u128>(v) * v); // G(u) >= v iff B^2 c(u) < q
        if (q > b2_) {
            const u64 k = static_cast<u64>((q - 1) / b2_); // c(u) <= k
            u = parity_down(std::min<u64>(1 + isqrt64(k - 1), a_), a_);
            if (u == 0 && 4 * b2_ >= q) u = -1;
        }
        const u128 c = static_cast<u128>(v - 1) * (v - 1) + 1; // h(u) >= v iff B^2 u^2 <= p
        if (c <= b2_)
            u = std::max(
                u, parity_down(std::min<u64>(isqrt64(static_cast<u64>(a2_ * (b2_ - c) / b2_)), a_),
                               a_));
        while (u >= static_cast<i64>(u0_) && top(static_cast<u64>(u)) < static_cast<i64>(v)) u -= 2;
        return u >= static_cast<i64>(u0_) ? u : -1;
    }
    // F(u, v) at a point of the walk: near the curve, so it is small.
    i128 f(u64 u, u64 v) const {
        const u128 p = b2_ * (static_cast<u128>(u) * u), q = a2_ * (b2_ - static_cast<u128>(v) * v);
        return p >= q ? static_cast<i128>(p - q) : -static_cast<i128>(q - p);
    }

    template <class I> void walk(u64 lo, u64 hi, i64* s) const {
        i64 u, v;
        if (lo <= v0_) {
            u = static_cast<i64>(a_);
            v = static_cast<i64>(v0_);
        } else {
            u = span_at(lo);
            v = static_cast<i64>(lo);
            if (u < 0) return;
        }
        const I a2 = static_cast<I>(a2_), b2 = static_cast<I>(b2_);
        const i64 u0 = static_cast<i64>(u0_), b = static_cast<i64>(b_), vmax = static_cast<i64>(hi);
        const i64 base = static_cast<i64>(lo);
        I fv = static_cast<I>(f(static_cast<u64>(u), static_cast<u64>(v)));
        int run = 0;
        for (;;) {
            if (v >= base && s[(v - base) / 2] < u) s[(v - base) / 2] = u;
            if (v == vmax) return; // its span is its first point
            const I du = b2 * static_cast<I>(4 * u - 4), dv = a2 * static_cast<I>(4 * v + 4);
            const I fd = fv - du + dv;
            if (fd < 0) {
                const I fu = fv + dv;
                if (fu + fd < 0) {
                    v += 2;
                    fv = fu;
                } else {
                    u -= 2;
                    v += 2;
                    fv = fd;
                }
                run = 0;
            } else if (fv - du + fd > 0) {
                u -= 2;
                fv -= du;
                if (++run > kLeftRun && u >= u0) { // a long flat stretch
                    v += 2;
                    u = span_at(static_cast<u64>(v));
                    if (u < 0) return;
                    fv = static_cast<I>(f(static_cast<u64>(u), static_cast<u64>(v)));
                    run = 0;
                }
            } else {
                u -= 2;
                v += 2;
                fv = fd;
                run = 0;
            }
            if (u < u0 || v > b) return;
        }
    }

    u64 a_, b_;
    u128 a2_, b2_;
    u64 u0_, v0_;
};

// The covered pixels of the ellipse in [l, r) x [t, b), for the rows [ya, yb] given: the
// quadrant's half-spans are walked once for both halves.
class EllipseRows {
  public:
    EllipseRows(i64 l, i64 t, i64 r, i64 b, i64 ya, i64 yb)
        : l_(l), t_(t), r_(r), b_(b), cx2_(l + r), cy2_(t + b) {
        if (empty() || r - l <= 2 || b - t <= 2) return;
        ya = std::max(ya, t);
        yb = std::min(yb, b - 1);
        if (ya > yb) return;
        const i64 va = 2 * ya + 1 - cy2_, vb = 2 * yb + 1 - cy2_;
        vlo_ = va <= 0 && vb >= 0 ? (b - t - 1) % 2 : std::min(std::abs(va), std::abs(vb));
        const i64 vhi = std::max(std::abs(va), std::abs(vb));
        const auto n = static_cast<std::size_t>((vhi - vlo_) / 2 + 1);
        half_ = n <= kLocal ? local_ : (heap_.resize(n), heap_.data());
        count_ = n;
        Quadrant(static_cast<u64>(r - l - 1), static_cast<u64>(b - t - 1))
            .spans(static_cast<u64>(vlo_), static_cast<u64>(vhi), half_);
    }
    EllipseRows(const EllipseRows&) = delete;
    EllipseRows& operator=(const EllipseRows&) = delete;

    bool empty() const { return l_ >= r_ || t_ >= b_ || (r_ - l_ == 1 && b_ - t_ == 1); }

    // The half-spans of the rows asked for, by distance from the middle: half(i) for the rows
    // with |2y + 1 - (t + b)| = vlo() + 2i, i < count(); -1 for a row not covered. They never
    // grow with the distance.
    std::size_t count() const { return count_; }
    i64 vlo() const { return vlo_; }
    i64 half(std::size_t i) const { return half_[i]; }

    // Row y: inside the box and within the rows given, or kNone.
    Span row(i64 y) const {
        if (y < t_ || y >= b_ || empty()) return kNone;
        if (!half_) return r_ - l_ <= 2 || b_ - t_ <= 2 ? Span{l_, r_ - 1} : kNone;
        const i64 u = half_[(std::abs(2 * y + 1 - cy2_) - vlo_) >> 1];
        return u >= 0 ? Span{(cx2_ - 1 - u) >> 1, (cx2_ - 1 + u) >> 1} : kNone;
    }

  private:
    static constexpr std::size_t kLocal = 256;
    i64 l_, t_, r_, b_, cx2_, cy2_;
    i64 vlo_ = 0;
    i64* half_ = nullptr;
    std::size_t count_ = 0;
    i64 local_[kLocal];
    std::vector<i64> heap_;
};

// Row y of a figure: its covered span and the part of it that is fill.
Span interior(Span up, Span mid, Span down) {
    if (up.empty() || mid.empty() || down.empty()) return kNone;
    return {std::max({mid.a + 1, up.a, down.a}), std::min({mid.b - 1, up.b, down.b})};
}
} // namespace

void ellipse(Image& img, Rect clip, int l, int t, int r, int b, const Stroke* outline,
             const Fill* fill) {
    Box c;
    if ((!outline && !fill) || !clip_box(img, clip, c)) return;
    i64 L, T, R, B;
    sort_box(l, t, r, b, L, T, R, B);
    if (L >= R || T >= B || (R - L == 1 && B - T == 1)) return;
    const Ink pen = outline ? ink_of(*outline) : Ink{};
    const bool thin = R - L <= 2 || B - T <= 2; // all outline, no fill
    if (outline && line_there_and_back(*outline, L, T, R, B)) {
        ends(img, c, L, T, R, B, pen);
        return;
    }
    if (thin) { // the whole box in the pen, no fill (a circle of radius 1)
        if (outline) block(img, c, T, B - 1, L, R - 1, pen);
        return;
    }
    const i64 k = outline ? std::max(outline->width, 1) - 1 : 0;
    const i64 ya = std::max(T, c.y0), yb = std::min(B - 1, c.y1);
    const EllipseRows outer(L, T, R, B, k ? ya : ya - 1, k ? yb : yb + 1);
    const bool shrunk = k && R - L > 2 * k && B - T > 2 * k;
    const EllipseRows inner_shrunk(shrunk ? L + k : 0, shrunk ? T + k : 0, shrunk ? R - k : 0,
                                   shrunk ? B - k : 0, ya - 1, yb + 1);
    const EllipseRows& inner = k ? inner_shrunk : outer;
    const Ink brush = fill ? ink_of(*fill) : Ink{};
    // A 1-px outline lies over the fill. Its path passes the middle row's pixels but its two
    // ends twice (there and back), which NotXor leaves unchanged; every other pixel once (at
    // the middle column the walk never steps up, so it passes no pixel there twice).
    const bool under = fill && k == 0 && pen.mode == Mode::NotXor; // Copy hides the brush
    const Ink both = under ? over(pen, brush) : pen;
    Ink bare = pen;
    bare.pattern = brush.pattern;
    bare.flip = 0xFF;
    const bool twice_shows = outline && outline->mode == Mode::Copy;
    auto once = [&](i64 y, i64 xa, i64 xb) {
        if (!under) return span(img, c, y, xa, xb, pen);
        span(img, c, y, xa, xb, both);
        span(img, c, y, xa, xb, bare);
    };
    auto twice = [&](i64 y, i64 xa, i64 xb) {
        if (twice_shows) return span(img, c, y, xa, xb, pen);
        if (under) span(img, c, y, xa, xb, brush);
    };
    const i64 mid_row = (B - T) % 2 ? (T + B - 1) / 2 : INT64_MIN;
    auto run = [&](i64 y, i64 xa, i64 xb) {
        if (xa > xb) return;
        if (k || y != mid_row) return once(y, xa, xb);
        if (xa == L) once(y, L, L);
        if (xb == R - 1) once(y, R - 1, R - 1);
        twice(y, std::max(xa, L + 1), std::min(xb, R - 2));
    };

    // The figure is symmetric about its middle row: row y and its mirror T + B - 1 - y have
    // the same spans (each row's depends only on its distance from the middle, and its
    // neighbours swap), so they are found once for both; the middle row has no mirror.
    auto draw = [&](i64 y, Span all, Span in) {
        if (outline) {
            if (!under && y != mid_row) { // most rows: the pen alone, once
                if (in.empty()) {
                    span(img, c, y, all.a, all.b, pen);
                } else {
                    span(img, c, y, all.a, in.a - 1, pen);
                    span(img, c, y, in.b + 1, all.b, pen);
                }
            } else if (in.empty()) {
                run(y, all.a, all.b);
            } else {
                run(y, all.a, in.a - 1);
                run(y, in.b + 1, all.b);
            }
        }
        if (fill && !in.empty()) span(img, c, y, in.a, in.b, brush);
    };
    if (k == 0 && !under) {
        // The usual figure, a 1-px outline or none over the fill: straight from the quadrant's
        // half-spans, each pair of mirrored rows at once. A row's neighbour nearer the middle
        // is at least as wide, so the fill is the row shrunk by one on each side and cut to the
        // neighbour further out.
        const i64 cx2 = L + R, cy2 = T + B;
        with_op(pen.mode, pen.color, [&](const auto& op) {
            auto put = [&](std::uint32_t* row, i64 xa, i64 xb) {
                xa = std::max(xa, c.x0);
                xb = std::min(xb, c.x1);
                if (xa <= xb) op.run(row + xa, static_cast<std::size_t>(xb - xa + 1));
            };
            for (std::size_t i = 0; i < outer.count(); ++i) {
                const i64 u = outer.half(i);
                if (u < 0) continue;
                const i64 v = outer.vlo() + 2 * static_cast<i64>(i);
                const i64 y0 = (cy2 - 1 - v) >> 1, y1 = (cy2 - 1 + v) >> 1;
                const bool top = y0 >= ya && y0 <= yb, bottom = v != 0 && y1 >= ya && y1 <= yb;
                if (!top && !bottom) continue;
                const i64 ui = i + 1 < outer.count() ? std::min(u - 2, outer.half(i + 1)) : -1;
                const Span all{(cx2 - 1 - u) >> 1, (cx2 - 1 + u) >> 1};
                const Span in = ui >= 0 ? Span{(cx2 - 1 - ui) >> 1, (cx2 - 1 + ui) >> 1} : kNone;
                if (v == 0) { // the middle row, which a NotXor pen passes twice
                    draw(y0, all, in);
                    continue;
                }
                for (const i64 y : {top ? y0 : INT64_MIN, bottom ? y1 : INT64_MIN}) {
                    if (y == INT64_MIN) continue;
                    if (outline) {
                        std::uint32_t* row = row_ptr(img, y);
                        if (in.empty()) {
                            put(row, all.a, all.b);
                        } else {
                            put(row, all.a, in.a - 1);
                            put(row, in.b + 1, all.b);
                        }
                    }
                    if (fill && !in.empty()) span(img, c, y, in.a, in.b, brush);
                }
            }
        });
        return;
    }
    for (i64 y = ya; y <= yb; ++y) {
        const i64 m = T + B - 1 - y;
        if (m < y && m >= ya) continue; // drawn with its mirror
        const Span mid = inner.row(y);
        const Span in = interior(inner.row(y - 1), mid, inner.row(y + 1));
        const Span all = k ? outer.row(y) : mid;
        draw(y, all, in);
        if (m > y && m <= yb) draw(m, all, in);
    }
}
} // namespace kb::raster
