// The writes every figure of the rasterizer is made of, shared by raster_spans.cpp,
// raster_lines.cpp and raster_ellipses.cpp: pixel runs in a pen mode, clipped rows and blocks,
// exact arithmetic. Internal to each, so that every figure's loops are compiled as they were
// in one file.
#pragma once

#include "raster.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#if !defined(__SIZEOF_INT128__) || defined(KB_PORTABLE_INT128)
#include "wide.h"
#endif

// Out of line, as the compiler kept them when one file held every figure: with fewer callers in
// each file it inlined them, and a 16-pixel box got 1.2x slower (bench/README.md).
#if defined(__GNUC__) || defined(__clang__)
#define KB_OUT_OF_LINE __attribute__((noinline))
#else
#define KB_OUT_OF_LINE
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

// Runs aligned first, long ones with the string store as memset, shorter ones with vector stores
// by hand: each the fastest for its length (bench/README.md, "The rasterizer's runs").
[[maybe_unused]] constexpr std::size_t kStringRun = 512; // x86 only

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
inline i128 floor_div(i128 a, i128 b) {
    i128 q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}
inline i128 ceil_div(i128 a, i128 b) {
    i128 q = a / b;
    return (a % b != 0 && a > 0) ? q + 1 : q;
}

// floor(sqrt(n)) for n < 2^127: a floating estimate, then exact correction.
inline u128 isqrt(u128 n) {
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

inline std::uint32_t* row_ptr(const Image& img, i64 y) {
    return img.pixels + static_cast<std::ptrdiff_t>(y) * img.stride;
}

struct Ink {
    std::uint32_t color;
    Mode mode;
    const std::uint8_t* pattern; // 8 rows
    std::uint8_t flip = 0;       // 0xFF: the pattern's clear bits instead
    bool solid() const { return pattern == kPatterns[0] && flip == 0; } // every pixel inked
};

inline Ink ink_of(const Stroke& s) { return {s.color, s.mode, kPatterns[0]}; }
inline Ink ink_of(const Fill& f) {
    auto p = static_cast<unsigned>(f.pattern);
    return {f.color, f.mode, kPatterns[p < 7 ? p : 0]};
}

template <class Op>
KB_OUT_OF_LINE void bits_span(std::uint32_t* row, i64 xa, i64 xb, unsigned bits, const Op& op) {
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
KB_OUT_OF_LINE void span(const Image& img, const Box& c, i64 y, i64 xa, i64 xb, const Ink& ink) {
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
[[maybe_unused]] KB_OUT_OF_LINE void block(const Image& img, const Box& c, i64 ya, i64 yb, i64 xa,
                                           i64 xb, const Ink& ink) {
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
[[maybe_unused]] void sides(const Image& img, const Box& c, i64 ya, i64 yb, i64 xa, i64 xb, i64 xc,
                            i64 xd, const Ink& ink) {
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

// A 1-px outline of a box one pixel wide or high goes there and back: with NotXor every pixel
// but its two ends is passed twice and stays.
inline bool line_there_and_back(const Stroke& s, i64 L, i64 T, i64 R, i64 B) {
    return s.mode == Mode::NotXor && s.width <= 1 && (R - L == 1 || B - T == 1) &&
           R - L + B - T > 3;
}
[[maybe_unused]] KB_OUT_OF_LINE void ends(const Image& img, const Box& c, i64 L, i64 T, i64 R,
                                          i64 B, const Ink& pen) {
    for (auto [x, y] : {std::pair{L, T}, std::pair{R - 1, B - 1}})
        if (y >= c.y0 && y <= c.y1) span(img, c, y, x, x, pen);
}

// A NotXor pen over the brush, as one write: ~(pen ^ brush) in the brush's mode (brush, then
// pen: ~(p ^ ~(b ^ d)) = p ^ b ^ d; over a copied brush the constant ~(p ^ b)).
inline Ink over(const Ink& pen, const Ink& brush) {
    return {~(pen.color ^ brush.color) & kRgb, brush.mode, brush.pattern};
}

inline void sort_box(int l, int t, int r, int b, i64& L, i64& T, i64& R, i64& B) {
    L = std::min(l, r);
    R = std::max(l, r);
    T = std::min(t, b);
    B = std::max(t, b);
}

} // namespace
} // namespace kb::raster
