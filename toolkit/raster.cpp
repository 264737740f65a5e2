#include "raster.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#if !defined(__SIZEOF_INT128__) || defined(KB_PORTABLE_INT128)
#include "wide.h"
#endif

namespace kb::raster {
namespace {

using i64 = std::int64_t;
using u64 = std::uint64_t;
#if !defined(__SIZEOF_INT128__) || defined(KB_PORTABLE_INT128)
using i128 = wide::I128;
using u128 = wide::U128;
#else
using i128 = __int128; // the fast path
using u128 = unsigned __int128;
#endif

constexpr std::uint32_t kRgb = 0x00FFFFFF;

// Bit 0x80 >> (x & 7) of row y & 7; read as pictures, the leftmost pixel is the top bit.
constexpr std::uint8_t kPatterns[7][8] = {
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, // Solid
    {0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00}, // Horizontal
    {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08}, // Vertical
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01}, // FDiagonal, falling to the right
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80}, // BDiagonal, rising to the right
    {0x08, 0x08, 0x08, 0xFF, 0x08, 0x08, 0x08, 0x08}, // Cross
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81}, // DiagCross
};

// Vector stores that straddle cache lines made a window fill 1.7x slower, so runs are aligned
// first. Long runs use the string store, as memset does: it writes whole cache lines without
// reading them, as fast as memset for a whole window (canvas_bench fill_full_window); shorter
// runs, mostly in the cache, are faster with vector stores, 32-byte ones 1.5x faster than
// 16-byte ones where the processor has them (pen_bench Rechteck/solid/200), but 2x slower for
// 16-pixel runs (Rechteck/solid/16). The compiler does not vectorise these loops at -O2: a
// plain loop took 3x as long for a 200-pixel row.
constexpr std::size_t kStringRun = 512;

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KB_RASTER_AVX 1
__attribute__((target("avx"))) void fill32_avx(std::uint32_t* p, std::size_t n, std::uint32_t v) {
    for (; reinterpret_cast<std::uintptr_t>(p) & 31; --n) *p++ = v;
    const __m256i k = _mm256_set1_epi32(static_cast<int>(v));
    for (; n >= 32; n -= 32, p += 32) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(p), k);
        _mm256_store_si256(reinterpret_cast<__m256i*>(p + 8), k);
        _mm256_store_si256(reinterpret_cast<__m256i*>(p + 16), k);
        _mm256_store_si256(reinterpret_cast<__m256i*>(p + 24), k);
    }
    for (; n >= 8; n -= 8, p += 8) _mm256_store_si256(reinterpret_cast<__m256i*>(p), k);
    for (; n > 0; --n) *p++ = v;
}

bool has_avx() {
    static const bool yes = (__builtin_cpu_init(), __builtin_cpu_supports("avx"));
    return yes;
}
#endif

void fill32(std::uint32_t* p, std::size_t n, std::uint32_t v) {
#if defined(__x86_64__)
    if (n >= kStringRun) {
        asm volatile("rep stosl" : "+D"(p), "+c"(n) : "a"(v) : "memory");
        return;
    }
#endif
#if defined(KB_RASTER_AVX)
    if (n >= 64 && has_avx()) return fill32_avx(p, n, v);
#endif
#if defined(__SSE2__)
    if (n >= 8) {
        for (; reinterpret_cast<std::uintptr_t>(p) & 15; --n) *p++ = v;
        const __m128i k = _mm_set1_epi32(static_cast<int>(v));
        for (; n >= 16; n -= 16, p += 16) {
            _mm_store_si128(reinterpret_cast<__m128i*>(p), k);
            _mm_store_si128(reinterpret_cast<__m128i*>(p + 4), k);
            _mm_store_si128(reinterpret_cast<__m128i*>(p + 8), k);
            _mm_store_si128(reinterpret_cast<__m128i*>(p + 12), k);
        }
        for (; n >= 4; n -= 4, p += 4) _mm_store_si128(reinterpret_cast<__m128i*>(p), k);
    }
#endif
    for (; n > 0; --n) *p++ = v;
}

// dst = (dst ^ k) & kRgb over n pixels.
void xor32(std::uint32_t* p, std::size_t n, std::uint32_t k) {
#if defined(__SSE2__)
    if (n >= 8) {
        for (; reinterpret_cast<std::uintptr_t>(p) & 15; --n, ++p) *p = (*p ^ k) & kRgb;
        const __m128i kk = _mm_set1_epi32(static_cast<int>(k)),
                      rgb = _mm_set1_epi32(static_cast<int>(kRgb));
        for (; n >= 4; n -= 4, p += 4) {
            auto* q = reinterpret_cast<__m128i*>(p);
            _mm_store_si128(q, _mm_and_si128(_mm_xor_si128(_mm_load_si128(q), kk), rgb));
        }
    }
#endif
    for (; n > 0; --n, ++p) *p = (*p ^ k) & kRgb;
}

// Short runs (a circle's edge, a rectangle's sides) inline, the rest through the wide loops.
struct CopyOp {
    std::uint32_t k;
    explicit CopyOp(std::uint32_t c) : k(c & kRgb) {}
    void px(std::uint32_t* p) const { *p = k; }
    void run(std::uint32_t* p, std::size_t n) const {
        if (n > 4) return fill32(p, n, k);
        for (std::size_t i = 0; i < n; ++i) p[i] = k;
    }
};

struct NotXorOp {
    std::uint32_t k; // ~src: dst ^ k is ~(src ^ dst)
    explicit NotXorOp(std::uint32_t c) : k(~c & kRgb) {}
    void px(std::uint32_t* p) const { *p = (*p ^ k) & kRgb; }
    void run(std::uint32_t* p, std::size_t n) const {
        if (n > 4) return xor32(p, n, k);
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
    std::uint8_t flip = 0;       // 0xFF: the pattern's clear bits instead
    bool solid() const { return pattern == kPatterns[0] && flip == 0; } // every pixel inked
};

Ink ink_of(const Stroke& s) { return {s.color, s.mode, kPatterns[0]}; }
Ink ink_of(const Fill& f) {
    auto p = static_cast<unsigned>(f.pattern);
    return {f.color, f.mode, kPatterns[p < 7 ? p : 0]};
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

// Row y (inside the clip), pixels [xa, xb] cut to the clip. Solid runs, most of a figure's
// edge, go straight to the writes.
inline void span(const Image& img, const Box& c, i64 y, i64 xa, i64 xb, const Ink& ink) {
    xa = std::max(xa, c.x0);
    xb = std::min(xb, c.x1);
    if (xa > xb) return;
    std::uint32_t* row = row_ptr(img, y);
    const auto n = static_cast<std::size_t>(xb - xa + 1);
    if (ink.solid()) {
        if (ink.mode == Mode::Copy)
            CopyOp(ink.color).run(row + xa, n);
        else
            NotXorOp(ink.color).run(row + xa, n);
        return;
    }
    unsigned bits = ink.pattern[y & 7] ^ ink.flip;
    if (bits == 0) return;
    with_op(ink.mode, ink.color, [&](const auto& op) { bits_span(row, xa, xb, bits, op); });
}

// Rows [ya, yb] x columns [xa, xb], cut to the clip: the mode chosen once for all rows. Rows
// that follow each other in memory (the whole image's width at a stride that is its width) are
// one run; narrow columns, a rectangle's sides, are a loop down the rows.
void block(const Image& img, const Box& c, i64 ya, i64 yb, i64 xa, i64 xb, const Ink& ink) {
    ya = std::max(ya, c.y0);
    yb = std::min(yb, c.y1);
    xa = std::max(xa, c.x0);
    xb = std::min(xb, c.x1);
    if (ya > yb || xa > xb) return;
    const auto n = static_cast<std::size_t>(xb - xa + 1);
    const std::ptrdiff_t stride = img.stride;
    std::uint32_t* p = row_ptr(img, ya) + xa;
    with_op(ink.mode, ink.color, [&](const auto& op) {
        if (!ink.solid()) {
            for (i64 y = ya; y <= yb; ++y, p += stride)
                if (unsigned bits = ink.pattern[y & 7] ^ ink.flip)
                    bits_span(p - xa, xa, xb, bits, op);
        } else if (static_cast<std::ptrdiff_t>(n) == stride) {
            op.run(p, n * static_cast<std::size_t>(yb - ya + 1));
        } else if (n == 1) {
            for (i64 y = ya; y <= yb; ++y, p += stride) op.px(p);
        } else {
            for (i64 y = ya; y <= yb; ++y, p += stride) op.run(p, n);
        }
    });
}

// The two sides of a box, [xa, xb] and [xc, xd] on rows [ya, yb], cut to the clip. Where both
// are seen and as wide, one loop down the rows writes both: twice as fast as one side after the
// other on a 1920-pixel window (its rows fall into few cache sets).
void sides(const Image& img, const Box& c, i64 ya, i64 yb, i64 xa, i64 xb, i64 xc, i64 xd,
           const Ink& ink) {
    ya = std::max(ya, c.y0);
    yb = std::min(yb, c.y1);
    if (ya > yb) return;
    const i64 a = std::max(xa, c.x0), b = std::min(xb, c.x1);
    const i64 e = std::max(xc, c.x0), f = std::min(xd, c.x1);
    if (a > b || e > f || b - a != f - e || !ink.solid()) {
        block(img, c, ya, yb, xa, xb, ink);
        block(img, c, ya, yb, xc, xd, ink);
        return;
    }
    const auto n = static_cast<std::size_t>(b - a + 1);
    const std::ptrdiff_t stride = img.stride, d = e - a;
    std::uint32_t* p = row_ptr(img, ya) + a;
    with_op(ink.mode, ink.color, [&](const auto& op) {
        if (n == 1) {
            for (i64 y = ya; y <= yb; ++y, p += stride) {
                op.px(p);
                op.px(p + d);
            }
            return;
        }
        for (i64 y = ya; y <= yb; ++y, p += stride) {
            op.run(p, n);
            op.run(p + d, n);
        }
    });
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
    } else {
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
            return;
        }
        if (tl > th) return;
        tlo = static_cast<i64>(tl);
        thi = static_cast<i64>(th);
        i128 num = 2 * i128{tlo} * db + da - 1;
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

} // namespace

void line(Image& img, Rect clip, int x0, int y0, int x1, int y1, const Stroke& s) {
    Box c;
    if ((x0 == x1 && y0 == y1) || !clip_box(img, clip, c)) return;
    if (s.width > 1)
        wide_line(img, c, x0, y0, x1, y1, s);
    else
        thin_line(img, c, x0, y0, x1, y1, s);
}

namespace {

// ---- ellipses ----------------------------------------------------------------------------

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

// A 1-px outline of a box one pixel wide or high goes there and back: with NotXor every pixel
// but its two ends is passed twice and stays.
bool line_there_and_back(const Stroke& s, i64 L, i64 T, i64 R, i64 B) {
    return s.mode == Mode::NotXor && s.width <= 1 && (R - L == 1 || B - T == 1) &&
           R - L + B - T > 3;
}
void ends(const Image& img, const Box& c, i64 L, i64 T, i64 R, i64 B, const Ink& pen) {
    for (auto [x, y] : {std::pair{L, T}, std::pair{R - 1, B - 1}})
        if (y >= c.y0 && y <= c.y1) span(img, c, y, x, x, pen);
}

// A NotXor pen over the brush, as one write: ~(pen ^ brush) in the brush's mode (brush, then
// pen: ~(p ^ ~(b ^ d)) = p ^ b ^ d; over a copied brush the constant ~(p ^ b)).
Ink over(const Ink& pen, const Ink& brush) {
    return {~(pen.color ^ brush.color) & kRgb, brush.mode, brush.pattern};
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

void rectangle(Image& img, Rect clip, int l, int t, int r, int b, const Stroke* outline,
               const Fill* fill) {
    Box c;
    if ((!outline && !fill) || !clip_box(img, clip, c)) return;
    i64 L, T, R, B;
    sort_box(l, t, r, b, L, T, R, B);
    if (L == R || T == B || (R - L == 1 && B - T == 1)) return;
    const i64 w = outline ? std::max(outline->width, 1) : 1;
    const Ink pen = outline ? ink_of(*outline) : Ink{};
    const Ink brush = fill ? ink_of(*fill) : Ink{};
    if (outline && line_there_and_back(*outline, L, T, R, B)) {
        ends(img, c, L, T, R, B, pen);
        return;
    }
    // Bands of whole rows at the top and bottom, the sides between them, the fill inside: each
    // pixel in one of them.
    if (outline) {
        block(img, c, T, std::min(T + w, B) - 1, L, R - 1, pen);
        block(img, c, std::max(B - w, T + w), B - 1, L, R - 1, pen);
        sides(img, c, T + w, B - w - 1, L, std::min(L + w, R) - 1, std::max(R - w, L + w), R - 1,
              pen);
    }
    if (fill) block(img, c, T + w, B - w - 1, L + w, R - w - 1, brush);
}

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

void fill_rect(Image& img, Rect clip, Rect r, std::uint32_t color) {
    Box c;
    if (!clip_box(img, intersect(clip, r), c)) return;
    block(img, c, c.y0, c.y1, c.x0, c.x1, Ink{color, Mode::Copy, kPatterns[0]});
}

} // namespace kb::raster
