#include "penmath.h"

#include <cmath>
#include <cstring>
#include <limits>

// KB_PORTABLE_INT128: the 128-bit classes of wide.h instead of the compiler's own type, which
// MSVC lacks; a test builds the reference table's check that way too.
#if !defined(__SIZEOF_INT128__) || defined(KB_PORTABLE_INT128)
#include "wide.h"
#endif
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif

#if defined(__GNUC__) || defined(__clang__)
#define KB_IMMER_INLINE [[gnu::always_inline]] inline
#define KB_NIE_INLINE [[gnu::noinline]]
#else
#define KB_IMMER_INLINE inline
#define KB_NIE_INLINE
#endif

namespace kb {

namespace {

using u64 = std::uint64_t;
#if !defined(__SIZEOF_INT128__) || defined(KB_PORTABLE_INT128)
using u128 = wide::U128;
using i128 = wide::I128;
#else
using u128 = unsigned __int128;
using i128 = __int128;
#endif
using X = SoftExtended;

constexpr u64 kTop = 1ull << 63;
constexpr u64 kQuiet = 1ull << 62;

int clz64(u64 v) { // v != 0
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_clzll(v);
#elif defined(_MSC_VER) && (defined(_M_X64) || defined(_M_ARM64))
    unsigned long i;
    _BitScanReverse64(&i, v);
    return 63 - static_cast<int>(i);
#else
    int n = 0;
    for (int s = 32; s > 0; s /= 2)
        if (!(v >> (64 - s))) {
            n += s;
            v <<= s;
        }
    return n;
#endif
}

// The full product of two 64-bit numbers. WebAssembly has no 64-bit high product: there the
// four 32-bit ones, not the library's 128-bit multiplication.
constexpr u128 voll(u64 a, u64 b) {
#if defined(__wasm__)
    const u64 m = 0xFFFFFFFFu, a0 = a & m, a1 = a >> 32, b0 = b & m, b1 = b >> 32;
    const u64 p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const u64 mitte = (p00 >> 32) + (p01 & m) + (p10 & m);
    return static_cast<u128>(p11 + (p01 >> 32) + (p10 >> 32) + (mitte >> 32)) << 64 |
           (mitte << 32 | (p00 & m));
#else
    return static_cast<u128>(a) * b;
#endif
}

int ctz64(u64 v) { // v != 0
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_ctzll(v);
#else
    int n = 0;
    for (; !(v & 1); v >>= 1) ++n;
    return n;
#endif
}

int clz128(u128 v) { // v != 0
    const u64 hi = static_cast<u64>(v >> 64);
    return hi ? clz64(hi) : 64 + clz64(static_cast<u64>(v));
}

// Shifts of a 128-bit value by 0 to 127 in 64-bit words: WebAssembly has no 128-bit shift, and
// its library call made the soft type's sum four times its native cost.
u128 links(u128 v, int n) {
    const u64 hi = static_cast<u64>(v >> 64), lo = static_cast<u64>(v);
    if (n == 0) return v;
    if (n >= 64) return static_cast<u128>(lo << (n - 64)) << 64;
    return static_cast<u128>(hi << n | lo >> (64 - n)) << 64 | static_cast<u64>(lo << n);
}
u128 rechts(u128 v, int n) {
    const u64 hi = static_cast<u64>(v >> 64), lo = static_cast<u64>(v);
    if (n == 0) return v;
    if (n >= 64) return hi >> (n - 64);
    return static_cast<u128>(hi >> n) << 64 | (lo >> n | hi << (64 - n));
}

X endlich(bool negativ, std::int32_t exponent, u64 mantisse) {
    X r;
    r.art = X::kEndlich;
    r.negativ = negativ;
    r.exponent = exponent;
    r.mantisse = mantisse;
    return r;
}
X null(bool negativ) {
    X r;
    r.negativ = negativ;
    return r;
}
X unendlich(bool negativ) {
    X r;
    r.art = X::kUnendlich;
    r.negativ = negativ;
    r.mantisse = kTop;
    return r;
}
X indefinite() {
    X r;
    r.art = X::kNaN;
    r.negativ = true;
    r.mantisse = kTop | kQuiet;
    return r;
}
X quiet(X v) {
    v.mantisse |= kQuiet;
    return v;
}
// The x87's choice between two NaN operands: the larger payload, the first on a tie.
X nan_of(X a, X b) {
    if (a.art == X::kNaN && b.art == X::kNaN)
        return quiet((b.mantisse | kQuiet) > (a.mantisse | kQuiet) ? b : a);
    return quiet(a.art == X::kNaN ? a : b);
}

// m * 2^(e - 127), m normalized (top bit set), plus whatever lies below m (sticky), rounded to
// 64 bits, halves to even.
X gerundet(bool negativ, std::int32_t e, u128 m, bool sticky) {
    const u64 hi = static_cast<u64>(m >> 64), lo = static_cast<u64>(m);
    // Without a branch: whether it rounds up is as good as random.
    const u64 auf = lo >> 63 & (static_cast<u64>((lo << 1) != 0 || sticky) | hi);
    const u64 r = hi + auf;
    const bool uebertrag = r == 0; // all ones rounded up: the next power of two
    return endlich(negativ, e + uebertrag, r | static_cast<u64>(uebertrag) << 63);
}

X summe(X a, X b, bool minus) {
    if (a.art == X::kNaN || b.art == X::kNaN) return nan_of(a, b);
    if (minus) b.negativ = !b.negativ;
    if (a.art == X::kUnendlich || b.art == X::kUnendlich) {
        if (a.art == X::kUnendlich && b.art == X::kUnendlich && a.negativ != b.negativ)
            return indefinite();
        return a.art == X::kUnendlich ? a : b;
    }
    if (a.art == X::kNull) return b.art == X::kNull ? null(a.negativ && b.negativ) : b;
    if (b.art == X::kNull) return a;
    // a the larger in magnitude.
    if (b.exponent > a.exponent || (b.exponent == a.exponent && b.mantisse > a.mantisse)) {
        const X t = a;
        a = b;
        b = t;
    }
    const u128 A = static_cast<u128>(a.mantisse) << 62;
    u128 B = static_cast<u128>(b.mantisse) << 62;
    bool sticky = false;
    const std::int64_t d = static_cast<std::int64_t>(a.exponent) - b.exponent;
    if (d > 126) {
        B = 0;
        sticky = true;
    } else if (d > 0) {
        sticky = links(B, static_cast<int>(128 - d)) != 0;
        B = rechts(B, static_cast<int>(d));
    }
    u128 s;
    if (a.negativ == b.negativ) {
        s = A + B;
    } else {
        s = A - B - (sticky ? 1 : 0);
        if (s == 0 && !sticky) return null(false);
    }
    const int z = clz128(s);
    return gerundet(a.negativ, a.exponent + 2 - z, links(s, z), sticky);
}

} // namespace

SoftExtended::SoftExtended(double v) {
    u64 bits;
    std::memcpy(&bits, &v, sizeof bits);
    negativ = bits >> 63;
    const int e = static_cast<int>(bits >> 52 & 0x7ff);
    const u64 f = bits & ((1ull << 52) - 1);
    if (e == 0x7ff) {
        art = f ? kNaN : kUnendlich;
        mantisse = kTop | f << 11 | (f ? kQuiet : 0);
    } else if (e == 0) {
        if (f == 0) return;
        art = kEndlich;
        const int z = clz64(f);
        mantisse = f << z;
        exponent = -1022 - (z - 11);
    } else {
        art = kEndlich;
        mantisse = kTop | f << 11;
        exponent = e - 1023;
    }
}

SoftExtended::operator double() const {
    u64 bits = static_cast<u64>(negativ) << 63;
    switch (art) {
    case kNull:
        break;
    case kUnendlich:
        bits |= 0x7ffull << 52;
        break;
    case kNaN:
        bits |= 0x7ffull << 52 | 1ull << 51 | (mantisse >> 11 & ((1ull << 52) - 1));
        break;
    case kEndlich: {
        // Below the smallest normal exponent the mantissa loses further bits.
        const int unter = exponent < -1022 ? -1022 - exponent : 0;
        const int shift = 11 + unter;
        u64 keep = 0;
        bool halb = false, rest = false;
        if (shift < 64) {
            keep = mantisse >> shift;
            halb = mantisse >> (shift - 1) & 1;
            rest = (mantisse & ((1ull << (shift - 1)) - 1)) != 0;
        } else if (shift == 64) {
            halb = mantisse >> 63;
            rest = (mantisse << 1) != 0;
        }
        if (halb && (rest || (keep & 1))) ++keep;
        if (unter) {
            bits |= keep; // a carry into bit 52 makes it the smallest normal, as it should
        } else {
            int e = exponent;
            if (keep >> 53) {
                keep >>= 1;
                ++e;
            }
            if (e > 1023)
                bits |= 0x7ffull << 52;
            else
                bits |= static_cast<u64>(e + 1023) << 52 | (keep & ((1ull << 52) - 1));
        }
        break;
    }
    }
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

SoftExtended operator+(SoftExtended a, SoftExtended b) { return summe(a, b, false); }
SoftExtended operator-(SoftExtended a, SoftExtended b) { return summe(a, b, true); }

SoftExtended operator*(SoftExtended a, SoftExtended b) {
    if (a.art == X::kNaN || b.art == X::kNaN) return nan_of(a, b);
    const bool n = a.negativ != b.negativ;
    if (a.art == X::kUnendlich || b.art == X::kUnendlich)
        return a.art == X::kNull || b.art == X::kNull ? indefinite() : unendlich(n);
    if (a.art == X::kNull || b.art == X::kNull) return null(n);
    const u128 p = voll(a.mantisse, b.mantisse);
    const int z = clz128(p);
    return gerundet(n, a.exponent + b.exponent + 1 - z, links(p, z), false);
}

SoftExtended operator/(SoftExtended a, SoftExtended b) {
    if (a.art == X::kNaN || b.art == X::kNaN) return nan_of(a, b);
    const bool n = a.negativ != b.negativ;
    if (a.art == X::kUnendlich) return b.art == X::kUnendlich ? indefinite() : unendlich(n);
    if (b.art == X::kUnendlich) return null(n);
    if (b.art == X::kNull) return a.art == X::kNull ? indefinite() : unendlich(n);
    if (a.art == X::kNull) return null(n);
    // a/b * 2^66 to 66 or 67 bits, the remainder as sticky.
    u128 q;
    bool rest;
    const int tz = ctz64(b.mantisse);
    if (tz >= 32) {
        // A divisor of 32 significant bits at most (Gehe's 180): a * 2^(66 - tz) by its odd part
        // in three 32-bit digits, by the processor's own 64-bit division (WebAssembly's 128-bit
        // one is a library call, half the angle's time).
        const u64 d = b.mantisse >> tz;
        const int s = 66 - tz; // 3 to 34
        const u64 oben = a.mantisse >> (64 - s), unten = a.mantisse << s;
        const u64 q2 = oben / d;
        u64 x = (oben % d) << 32 | unten >> 32;
        const u64 q1 = x / d;
        x = (x % d) << 32 | (unten & 0xFFFFFFFFu);
        q = static_cast<u128>(q2) << 64 | (q1 << 32 | x / d);
        rest = x % d != 0;
    } else {
        const u128 num = static_cast<u128>(a.mantisse) << 64;
        q = num / b.mantisse;
        u128 r = num % b.mantisse;
        for (int i = 0; i < 2; ++i) {
            r <<= 1;
            q <<= 1;
            if (r >= b.mantisse) {
                r -= b.mantisse;
                q |= 1;
            }
        }
        rest = r != 0;
    }
    const int z = clz128(q);
    return gerundet(n, a.exponent - b.exponent + 61 - z, links(q, z), rest);
}

bool operator==(SoftExtended a, SoftExtended b) {
    if (a.art == X::kNaN || b.art == X::kNaN) return false;
    if (a.art == X::kNull && b.art == X::kNull) return true;
    return a.art == b.art && a.negativ == b.negativ && a.exponent == b.exponent &&
           a.mantisse == b.mantisse;
}

bool operator<(SoftExtended a, SoftExtended b) {
    if (a.art == X::kNaN || b.art == X::kNaN) return false;
    if (a.art == X::kNull && b.art == X::kNull) return false;
    // The magnitude's order: zero, finite by exponent and mantissa, infinite.
    auto kleiner = [](const X& p, const X& q) {
        if (p.art != q.art) return p.art < q.art;
        if (p.art != X::kEndlich) return false;
        return p.exponent != q.exponent ? p.exponent < q.exponent : p.mantisse < q.mantisse;
    };
    const bool an = a.negativ && a.art != X::kNull, bn = b.negativ && b.art != X::kNull;
    if (an != bn) return an;
    return an ? kleiner(b, a) : kleiner(a, b);
}

namespace {

// v as an integer toward zero, with whether a fraction was dropped and whether it was at least
// a half and more than a half; |v| < 2^62.
struct Ganz {
    std::int64_t n;
    bool halb, mehr;
};
Ganz ganz(X v) {
    Ganz g{0, false, false};
    if (v.art != X::kEndlich || v.exponent < -1) {
        g.mehr = v.art == X::kEndlich; // below a half, above zero
        return g;
    }
    const int shift = 63 - v.exponent; // 1 to 64
    const u64 n = shift == 64 ? 0 : v.mantisse >> shift;
    const u64 frac = shift == 64 ? v.mantisse : v.mantisse & ((1ull << shift) - 1);
    const u64 half = 1ull << (shift - 1);
    g.n = static_cast<std::int64_t>(n);
    g.halb = frac >= half;
    g.mehr = frac != 0 && frac != half;
    if (v.negativ) g.n = -g.n;
    return g;
}
std::int32_t saettigung(X v) {
    return v.art == X::kNaN ? 0
           : v.negativ      ? std::numeric_limits<std::int32_t>::min()
                            : std::numeric_limits<std::int32_t>::max();
}
bool passt(std::int64_t n) { return n == static_cast<std::int32_t>(n); }

} // namespace

std::int32_t Round(SoftExtended v) {
    if (v.art == X::kNaN || v.art == X::kUnendlich || (v.art == X::kEndlich && v.exponent >= 62))
        return saettigung(v);
    const Ganz g = ganz(v);
    std::int64_t n = g.n;
    const bool hoch = g.halb && (g.mehr || (n & 1));
    if (hoch) n += v.negativ ? -1 : 1;
    return passt(n) ? static_cast<std::int32_t>(n) : saettigung(v);
}

std::int32_t Trunc(SoftExtended v) {
    if (v.art == X::kNaN || v.art == X::kUnendlich || (v.art == X::kEndlich && v.exponent >= 62))
        return saettigung(v);
    const std::int64_t n = ganz(v).n;
    return passt(n) ? static_cast<std::int32_t>(n) : saettigung(v);
}

#if KB_EXTENDED_IS_LONG_DOUBLE
namespace {
KB_IMMER_INLINE SoftExtended to_soft(long double v) {
    unsigned char b[16] = {};
    std::memcpy(b, &v, 10);
    u64 m;
    std::uint16_t se;
    std::memcpy(&m, b, 8);
    std::memcpy(&se, b + 8, 2);
    X r;
    r.negativ = se >> 15;
    const int e = se & 0x7fff;
    r.mantisse = m;
    if (e == 0x7fff) {
        r.art = (m << 1) ? X::kNaN : X::kUnendlich;
    } else if (m == 0) {
        r.art = X::kNull;
    } else {
        r.art = X::kEndlich;
        const int z = clz64(m); // a denormal's, none in the pen's range
        r.mantisse = m << z;
        r.exponent = (e ? e : 1) - 16383 - z;
    }
    return r;
}

// A finite value in a double's normal range (sines and cosines) by the x87's own exact steps: a
// value built in memory from two stores cannot be forwarded to its load, which waits for both.
KB_IMMER_INLINE long double aus_teilen(bool negativ, std::int32_t exponent, u64 mantisse) {
    const u64 bits = static_cast<u64>(exponent - 63 + 1023) << 52 | static_cast<u64>(negativ) << 63;
    double skala;
    std::memcpy(&skala, &bits, sizeof skala);
    const long double m = static_cast<long double>(static_cast<std::int64_t>(mantisse ^ kTop));
    return (m + 0x1p63L) * skala;
}

KB_IMMER_INLINE long double from_soft(SoftExtended v) {
    if (v.art == X::kEndlich && v.exponent > -960 && v.exponent < 960)
        return aus_teilen(v.negativ, v.exponent, v.mantisse);
    u64 m = v.mantisse;
    int e = 0;
    switch (v.art) {
    case X::kNull:
        m = 0;
        break;
    case X::kUnendlich:
    case X::kNaN:
        e = 0x7fff;
        break;
    case X::kEndlich:
        e = v.exponent + 16383;
        if (e <= 0) { // a denormal of the 80-bit type; never from the pen's operands
            m = -e < 63 ? m >> (1 - e) : 0;
            e = 0;
        }
        break;
    }
    const std::uint16_t se = static_cast<std::uint16_t>(e | (v.negativ ? 0x8000 : 0));
    unsigned char b[16] = {};
    std::memcpy(b, &m, 8);
    std::memcpy(b + 8, &se, 2);
    long double r;
    std::memcpy(&r, b, sizeof r);
    return r;
}
} // namespace

SoftExtended ToSoft(long double v) { return to_soft(v); }
long double FromSoft(SoftExtended v) { return from_soft(v); }
#endif

// ---- Sine and cosine ----

namespace {

// Fixed point: a value v in [0, 2) as v * 2^127.
constexpr u128 kEins = static_cast<u128>(1) << 127;

// (a * b) >> 127, truncated, without the low halves' product: at most two units below.
constexpr u128 mal(u128 a, u128 b) {
    const u64 a0 = static_cast<u64>(a), a1 = static_cast<u64>(a >> 64);
    const u64 b0 = static_cast<u64>(b), b1 = static_cast<u64>(b >> 64);
    const u128 p01 = voll(a0, b1), p10 = voll(a1, b0);
    const u128 p11 = voll(a1, b1);
    const u128 mid = static_cast<u128>(static_cast<u64>(p01)) + static_cast<u64>(p10);
    const u128 hi = p11 + (p01 >> 64) + (p10 >> 64) + (mid >> 64);
    return hi << 1 | static_cast<u64>(mid) >> 63;
}

// 1/k! for the series.
struct Kehrwerte {
    u128 f[16];
};
constexpr Kehrwerte kehrwerte() {
    Kehrwerte k{};
    u128 fak = 1;
    for (int i = 0; i < 16; ++i) {
        if (i > 0) fak *= static_cast<u128>(i);
        k.f[i] = i == 0 ? kEins : (kEins + fak / 2) / fak;
    }
    return k;
}
constexpr Kehrwerte kF = kehrwerte();

// Sine and cosine of x (x * 2^127, below 1) by their series to the 31st power, in the same fixed
// point: within a few units of 2^-127.
constexpr void sin_cos_fest(u128 x, u128& s, u128& c) {
    u128 term = kEins;  // x^k / k!
    u128 summe[4] = {}; // the terms of cos +, sin +, cos -, sin -
    for (int k = 0; k < 32; ++k) {
        if (k > 0) term = mal(term, x) / static_cast<u128>(k);
        summe[k % 4] += term;
    }
    s = summe[1] - summe[3];
    c = summe[0] - summe[2];
}

// Sine and cosine of j * 2^-schritt for j = 0..n-1 (up to just past pi/4).
template <int n, int schritt> struct Tafel { u128 sin[n], cos[n]; };
template <int n, int schritt> constexpr Tafel<n, schritt> tafel() {
    Tafel<n, schritt> t{};
    for (int j = 0; j < n; ++j)
        sin_cos_fest(static_cast<u128>(j) << (127 - schritt), t.sin[j], t.cos[j]);
    return t;
}
constexpr Tafel<102, 7> kTafel = tafel<102, 7>(); // the exact path's, at j/128
constexpr Tafel<403, 9> kFein = tafel<403, 9>();  // the short path's, at j/512

// pi/2 to the x87's 66 bits of pi: kQ * 2^-65.
constexpr u128 kQ = (static_cast<u128>(0x3) << 64) | 0x243F6A8885A308D3ull;
constexpr double kZweiDurchPi = 0.6366197723675814; // 2/pi to 53 bits, for the first guess of n

// 1 - sin t / t and 1 - cos t for 0 < t < 2^-8, t as t * 2^127 with at most 64 significant bits
// (every remainder has no more): the series to v^5, v = t^2, the next terms below 2^-124. Each
// power is made once, the leading ones in 128 bits, the small ones in 64; the cosine's
// coefficients are whole multiples of the sine's (v^2/24 = 5 v^2/120, ...), so each order
// divides once.
struct Reihen {
    u128 sin_rest, cos_rest;
};
Reihen reihen(u128 t) {
    const int h = 127 - clz128(t);
    const int s = h > 63 ? h - 63 : 0;
    const u64 T = static_cast<u64>(rechts(t, s));          // t * 2^127 = T * 2^s exactly
    const u128 v = rechts((voll(T, T)), 127 - 2 * s);      // v * 2^127, below 2^111
    const u128 v2 = mal(v, v);                             // v^2 * 2^127, below 2^95
    const u64 vh = static_cast<u64>(v >> 47);              // v * 2^80
    const u64 v2h = static_cast<u64>(v2 >> 31);            // v^2 * 2^96
    const u64 v3 = static_cast<u64>(voll(vh, v2h) >> 64);  // v^3 * 2^112
    const u64 v4 = static_cast<u64>(voll(v2h, v2h) >> 64); // v^4 * 2^128
    const u64 v5 = static_cast<u64>(voll(v4, vh) >> 64);   // v^5 * 2^144
    // Each * 2^127: v/6, v^2/120, v^3/7!, v^4/9!, v^5/11!.
    const u128 a1 = mal(v, kF.f[3]);
    const u128 a2 = mal(v2, kF.f[5]);
    constexpr u64 k7 = static_cast<u64>(((static_cast<u128>(1) << 73) + 2520) / 5040);
    constexpr u64 k9 = static_cast<u64>(((static_cast<u128>(1) << 82) + 181440) / 362880);
    constexpr u64 k11 = static_cast<u64>(((static_cast<u128>(1) << 89) + 19958400) / 39916800);
    const u128 a3 = voll(v3, k7) >> 58;
    const u128 a4 = voll(v4, k9) >> 83;
    const u128 a5 = voll(v5, k11) >> 106;
    return {a1 - a2 + a3 - a4 + a5, (v >> 1) - 5 * a2 + 7 * a3 - 9 * a4 + 11 * a5};
}

// value * 2^(-127 - skala), value != 0, to the soft type.
X aus_fest(bool negativ, u128 value, int skala) {
    const int z = clz128(value);
    return gerundet(negativ, -skala - z, links(value, z), false);
}

// The exact path: sine and cosine of r = f * 2^-127, 0 <= r <= pi66/4, to within 2^-108.
KB_NIE_INLINE void genau(u128 f, X& sin_r, X& cos_r) {
    // r = j/128 + t, |t| <= 2^-8: sin r = S cos t + C sin t, cos r = C cos t - S sin t.
    const unsigned j = static_cast<unsigned>((f + (static_cast<u128>(1) << 119)) >> 120);
    const u128 basis = static_cast<u128>(j) << 120;
    const bool t_negativ = f < basis;
    const u128 t = t_negativ ? basis - f : f - basis;
    if (t == 0) {
        sin_r = aus_fest(false, kTafel.sin[j], 0);
        cos_r = aus_fest(false, kTafel.cos[j], 0);
    } else {
        const int zt = clz128(t) - 1; // t * 2^zt below 2^127, as many bits as it has
        const u128 tn = links(t, zt);
        const Reihen rest = reihen(t);
        const u128 sin_t_skaliert = tn - mal(tn, rest.sin_rest); // sin|t| * 2^(127 + zt)
        const u128 cos_t = kEins - rest.cos_rest;
        if (j == 0) {
            sin_r = aus_fest(false, sin_t_skaliert, zt);
            cos_r = aus_fest(false, cos_t, 0);
        } else {
            const u128 sin_t = rechts(sin_t_skaliert, zt);
            const u128 S = kTafel.sin[j], C = kTafel.cos[j];
            const u128 sc = mal(S, cos_t), cs = mal(C, sin_t);
            const u128 cc = mal(C, cos_t), ss = mal(S, sin_t);
            sin_r = aus_fest(false, t_negativ ? sc - cs : sc + cs, 0);
            cos_r = aus_fest(false, t_negativ ? cc + ss : cc - ss, 0);
        }
    }
}

// The short path, tried first: the same values to within 2^-80 by a shorter series around the
// closer points j/512, each rounded only where that bound decides the rounding, which is then the
// exact path's too (the exact value lies within 2^-108 of that path's and within 2^-80 of this
// one's, so all three are on one side of every halfway point). False for the rest (about two
// arguments in 10^4, and every r below 2^-10), which the exact path takes.
//
// t = r - j/512, |t| < 2^-10, is exact in 64 bits as |t| * 2^73 (a remainder's bits end at
// 2^-65, an unreduced argument's at 2^-73 from 2^-10 up). With gamma = 1 - cos t and
// sigma = sin |t|, S and C the table's:
//   sin r = S - S gamma + C sigma,  cos r = C - C gamma - S sigma  (t >= 0; t < 0 flips sigma).
// Bounds, in 2^-84: t^2 * 2^84 truncated 1, its half 1.5; the bracket within 2^-64 and its
// product truncated, 2; t^8/8! left out 0.001; so gamma within 3.6, S gamma and C gamma within
// 4.1 with the table's truncation to 64 bits. The sine's remainder |t| - sigma is within 2^-91.
// So each value is within 2^-81.9; the check below takes 2^-80.
constexpr int kKurzSchranke = 47; // 2^-80 in 2^-127

u64 hoch(u64 a, u64 b) { return static_cast<u64>(voll(a, b) >> 64); }

// v (v * 2^-127 within 2^-80 of an exact value) rounded to 64 bits, if that bound decides it.
bool entschieden(u128 v, X& out) {
    if (v == 0) return false;
    const int z = clz128(v);
    if (z + kKurzSchranke >= 62) return false;
    const u128 n = links(v, z);
    const u64 unten = static_cast<u64>(n);
    const u64 abstand = unten >= kTop ? unten - kTop : kTop - unten;
    if (abstand <= 1ull << (kKurzSchranke + z)) return false;
    out = gerundet(false, -z, n, false);
    return true;
}

// The short path's values before rounding: sine and cosine * 2^127 within 2^-80, both from
// 2^116 up; false where the path declines.
KB_IMMER_INLINE bool kurz_werte(u128 f, u128& sin_v, u128& cos_v) {
    const unsigned j = static_cast<unsigned>((f + (static_cast<u128>(1) << 117)) >> 118);
    if (j == 0) return false;
    // m all ones where t < 0: (x ^ m) - m is then -x. Branches on t's sign, as good as
    // random, cost more than the rest of the path.
    const u128 basis = static_cast<u128>(j) << 118;
    const u128 m = static_cast<u128>(0) - static_cast<u128>(f < basis);
    const u128 t = ((f - basis) ^ m) - m;
    if (static_cast<u64>(t) & ((1ull << 54) - 1)) return false; // bits below 2^-73
    const u64 T = static_cast<u64>(t >> 54);                    // |t| * 2^73
    if (T >> 63) return false;                                  // t = -2^-10
    constexpr u64 k6 = ~0ull / 6, k24 = ~0ull / 24, k120 = ~0ull / 120, k720 = ~0ull / 720,
                  k5040 = ~0ull / 5040;
    const u64 u = static_cast<u64>(voll(T, T) >> 62); // t^2 * 2^84
    const u64 u2 = hoch(u, u);                        // t^4 * 2^104
    const u64 t3 = hoch(T, u);                        // |t|^3 * 2^93
    // gamma = t^2 (1/2 - t^2/24 + t^4/720), |t| - sigma = |t|^3 (1/6 - t^2/120 + t^4/5040).
    const u64 g = (hoch(u, k24) >> 20) - (hoch(u2, k720) >> 40);        // * 2^64
    const u64 gamma = (u >> 1) - hoch(u, g);                            // * 2^84
    const u64 p = k6 - (hoch(u, k120) >> 20) + (hoch(u2, k5040) >> 40); // * 2^64
    const u64 sigma_rest = hoch(t3, p);                                 // * 2^93
    const u128 S = kFein.sin[j], C = kFein.cos[j];
    const u64 Sh = static_cast<u64>(S >> 63), Ch = static_cast<u64>(C >> 63); // * 2^64
    // X * |t| * 2^127 and X * (|t| - sigma) * 2^127, X = S, C.
    auto mal_t = [T](u128 x) {
        const u128 p = voll(static_cast<u64>(x >> 64), T) + hoch(static_cast<u64>(x), T); // * 2^136
        return p >> 9;
    };
    const u128 S_sigma = mal_t(S) - (voll(Sh, sigma_rest) >> 30);
    const u128 C_sigma = mal_t(C) - (voll(Ch, sigma_rest) >> 30);
    const u128 S_gamma = voll(Sh, gamma) >> 21;
    const u128 C_gamma = voll(Ch, gamma) >> 21;
    sin_v = S - S_gamma + ((C_sigma ^ m) - m);
    cos_v = C - C_gamma - ((S_sigma ^ m) - m);
    return true;
}

bool kurz(u128 f, X& sin_r, X& cos_r) {
    u128 sin_v, cos_v;
    return kurz_werte(f, sin_v, cos_v) && entschieden(sin_v, sin_r) && entschieden(cos_v, cos_r);
}

// entschieden for the short path's values, in 64-bit words: the mantissa and the exponent (the
// soft type's), or false where entschieden is.
template <bool kosinus>
KB_IMMER_INLINE bool entschieden_kurz(u128 v, u64& mantisse, int& exponent) {
    const u64 hi = static_cast<u64>(v >> 64), lo = static_cast<u64>(v);
    // A cosine of r <= pi/4 is above 2^126.5: its leading bit is one of the top two.
    const int z = kosinus ? static_cast<int>(hi >> 63 ^ 1) : clz64(hi | 1);
    if (!kosinus && z + kKurzSchranke >= 62) return false;
    const u64 oben = hi << z | (lo >> 1) >> (63 - z), unten = lo << z;
    const u64 schranke = 1ull << (kKurzSchranke + z); // within it of a half: undecided
    if (unten - (kTop - schranke) <= 2 * schranke) return false;
    mantisse = oben + (unten >> 63); // not a half: above one it is
    const int ueber = mantisse == 0;
    mantisse |= static_cast<u64>(ueber) << 63;
    exponent = ueber - z;
    return true;
}

template <bool kurz_versuchen>
KB_IMMER_INLINE void sin_cos(SoftExtended a, SoftExtended& s, SoftExtended& c) {
    if (a.art == X::kNaN) {
        s = c = quiet(a);
        return;
    }
    if (a.art == X::kUnendlich || (a.art == X::kEndlich && a.exponent >= 63)) {
        s = c = X(0.0);
        return;
    }
    // sin a = a and cos a = 1 are the rounded values below 2^-40 (a^3/6 is below a quarter unit).
    if (a.art == X::kNull || a.exponent < -40) {
        s = a;
        c = X(1.0);
        return;
    }
    // |a| = n * pi66/2 + r, r as f * 2^-127, |r| <= pi66/4.
    unsigned quadrant = 0;
    bool r_negativ = false;
    u128 f;
    const int e = a.exponent;
    const u128 A = e >= -2 ? links(a.mantisse, e + 2) : 0; // |a| * 2^65
    if (e < -2 || A <= kQ / 2) {
        f = links(a.mantisse, e + 64);
    } else {
        i128 rest;
        u64 n;
        if (e < 50) {
            // |a| to 53 bits, its exponent put in place (-2 <= e < 50): one off at most.
            const u64 bits =
                static_cast<u64>(e + 1023) << 52 | (a.mantisse >> 11 & ((1ull << 52) - 1));
            double betrag;
            std::memcpy(&betrag, &bits, sizeof betrag);
            n = static_cast<u64>(betrag * kZweiDurchPi + 0.5);
            // n * kQ, kQ = 3 * 2^64 + its low word, without a 128-bit multiplication.
            const u128 nq = voll(n, static_cast<u64>(kQ)) + (static_cast<u128>(3 * n) << 64);
            rest = static_cast<i128>(A) - static_cast<i128>(nq);
        } else {
            const u128 m = A / kQ;
            n = static_cast<u64>(m);
            rest = static_cast<i128>(A - m * kQ);
        }
        const i128 halb = static_cast<i128>(kQ / 2);
        while (rest > halb) {
            rest -= static_cast<i128>(kQ);
            ++n;
        }
        while (rest < -halb) {
            rest += static_cast<i128>(kQ);
            --n;
        }
        quadrant = static_cast<unsigned>(n & 3);
        r_negativ = rest < 0;
        f = static_cast<u128>(r_negativ ? -rest : rest) << 62;
    }
    X sin_r, cos_r;
    if (!kurz_versuchen || !kurz(f, sin_r, cos_r)) genau(f, sin_r, cos_r);
    if (r_negativ) sin_r.negativ = true;
    switch (quadrant) {
    case 0:
        s = sin_r;
        c = cos_r;
        break;
    case 1:
        s = cos_r;
        c = sin_r;
        c.negativ = !c.negativ;
        break;
    case 2:
        s = sin_r;
        s.negativ = !s.negativ;
        c = cos_r;
        c.negativ = !c.negativ;
        break;
    default:
        s = cos_r;
        s.negativ = !s.negativ;
        c = sin_r;
        break;
    }
    if (a.negativ) s.negativ = !s.negativ;
}

} // namespace

void ExtendedSinCos(SoftExtended a, SoftExtended& s, SoftExtended& c) { sin_cos<true>(a, s, c); }
void ExtendedSinCosExact(SoftExtended a, SoftExtended& s, SoftExtended& c) {
    sin_cos<false>(a, s, c);
}

#if KB_EXTENDED_IS_LONG_DOUBLE
void ExtendedSinCos(long double a, long double& s, long double& c) {
    X sx, cx;
    sin_cos<true>(to_soft(a), sx, cx);
    s = from_soft(sx);
    c = from_soft(cx);
}
#endif

double HeadingBelow360Far(double kurs) {
    // The remainder of a finite heading is exact; an infinite one has none, and the processors
    // disagree on the sign of the NaN that fmod makes of it: the x87's, as on x86.
    if (kurs == std::numeric_limits<double>::infinity()) return static_cast<double>(indefinite());
    return std::fmod(kurs, 360.0);
}

namespace {
constexpr double kNinety = 90, kHundredEighty = 180;
// pi to a 64-bit mantissa: 3.14159265358979323851.
X soft_pi() { return endlich(false, 1, 0xC90FDAA22168C235ull); }
} // namespace

namespace {

// x * 2^(e - 63) (x normalized) to a double, as operator double; false outside the normal range.
bool als_double(bool negativ, std::int32_t e, u64 m, double& out) {
    if (e < -1022 || e > 1022) return false;
    u64 keep = m >> 11;
    keep += m >> 10 & (static_cast<u64>((m & 0x3ff) != 0) | keep) & 1;
    const u64 ueber = keep >> 53; // rounded up to the next power of two
    const u64 bits = static_cast<u64>(negativ) << 63 | static_cast<u64>(e + 1023 + ueber) << 52 |
                     (keep >> ueber & ((1ull << 52) - 1));
    std::memcpy(&out, &bits, sizeof out);
    return true;
}

} // namespace

SoftExtended SoftProdukt(double d, SoftExtended s) {
    u64 db;
    std::memcpy(&db, &d, sizeof db);
    const int dr = static_cast<int>(db >> 52 & 0x7ff);
    // A normal d; the rest by the operation.
    if (s.art != X::kEndlich || dr == 0 || dr == 0x7ff) return X(d) * s;
    // 53 by 64 bits, 116 or 117 of them, rounded to 64.
    const u128 M = voll((db & ((1ull << 52) - 1)) | 1ull << 52, s.mantisse);
    const u64 mh = static_cast<u64>(M >> 64), ml = static_cast<u64>(M);
    const int hoch = static_cast<int>(mh >> 52 & 1), n = 12 - hoch; // M << n normalized
    const u128 N = static_cast<u128>(mh << n | ml >> (64 - n)) << 64 | static_cast<u64>(ml << n);
    return gerundet(((db >> 63) != 0) != s.negativ, dr - 1023 + s.exponent + hoch, N, false);
}

double SoftSumme(double x, SoftExtended p, bool minus) {
    u64 xb;
    std::memcpy(&xb, &x, sizeof xb);
    const int xr = static_cast<int>(xb >> 52 & 0x7ff);
    const bool x_null = (xb << 1) == 0;
    // A normal x, or zero; the rest by the operations one by one.
    if (p.art != X::kEndlich || xr == 0x7ff || (xr == 0 && !x_null))
        return static_cast<double>(minus ? X(x) - p : X(x) + p);
    constexpr u64 k52 = (1ull << 52) - 1;
    bool pn = p.negativ != minus;
    double out;
    const std::int32_t xe = xr - 1023, abstand = xe - p.exponent;
    // A turtle's step: x the larger by 1 to 61 binades (2 to 61 for a difference), where
    // nothing is shifted out of the 128 bits below and the sum keeps its leading bit within
    // the top three: summe's steps in 64-bit words.
    if (!x_null && abstand >= 1 + ((xb >> 63 != 0) != pn) && abstand <= 61) {
        const bool an = (xb >> 63) != 0;
        const u64 am = ((xb & k52) | 1ull << 52) << 11, bm = p.mantisse;
        const u64 ah = am >> 2, al = am << 62;                         // am * 2^62
        const u64 bh = bm >> (2 + abstand), bl = bm << (62 - abstand); // bm * 2^(62 - abstand)
        u64 sh, sl;
        if (an == pn) {
            sl = al + bl;
            sh = ah + bh + (sl < al);
        } else {
            sl = al - bl;
            sh = ah - bh - (al < bl);
        }
        const int z = clz64(sh); // 1 to 3
        const u128 n =
            static_cast<u128>(sh << z | sl >> (64 - z)) << 64 | static_cast<u64>(sl << z);
        const X q = gerundet(an, xe + 2 - z, n, false);
        if (als_double(q.negativ, q.exponent, q.mantisse, out)) return out;
        return static_cast<double>(minus ? X(x) - p : X(x) + p);
    }
    if (x_null) {
        if (als_double(pn, p.exponent, p.mantisse, out)) return out;
    } else {
        // x + p as summe does it, in plain numbers.
        bool an = (xb >> 63) != 0;
        std::int32_t ae = xr - 1023, be = p.exponent;
        u64 am = ((xb & k52) | 1ull << 52) << 11, bm = p.mantisse;
        if (be > ae || (be == ae && bm > am)) {
            std::swap(an, pn);
            std::swap(ae, be);
            std::swap(am, bm);
        }
        const u128 A = static_cast<u128>(am) << 62;
        u128 B = static_cast<u128>(bm) << 62;
        bool sticky = false;
        const int abstand = ae - be;
        if (abstand > 126) {
            B = 0;
            sticky = true;
        } else if (abstand > 0) {
            sticky = links(B, 128 - abstand) != 0;
            B = rechts(B, abstand);
        }
        u128 summe;
        if (an == pn) {
            summe = A + B;
        } else {
            summe = A - B - static_cast<u128>(sticky);
            if (summe == 0 && !sticky) return 0.0;
        }
        const int z = clz128(summe);
        const X q = gerundet(an, ae + 2 - z, links(summe, z), sticky);
        if (als_double(q.negativ, q.exponent, q.mantisse, out)) return out;
    }
    return static_cast<double>(minus ? X(x) - p : X(x) + p);
}

double SoftSchritt(double x, double d, SoftExtended s, bool minus) {
    return SoftSumme(x, SoftProdukt(d, s), minus);
}

#if !KB_EXTENDED_IS_LONG_DOUBLE
void Kursschritte::Gehe(double x, double y, double d, double& nx, double& ny) {
    u64 bits;
    std::memcpy(&bits, &d, sizeof bits);
    const bool negativ = bits >> 63;
    bits &= ~kTop;
    if (bits != Strecke) {
        double b;
        std::memcpy(&b, &bits, sizeof b);
        Px = SoftProdukt(b, Sinus);
        Py = SoftProdukt(b, Kosinus);
        Strecke = bits;
    }
    if (Px.art == X::kNaN || Py.art == X::kNaN) { // a NaN keeps its sign: no product to flip
        nx = SoftSchritt(x, d, Sinus, false);
        ny = SoftSchritt(y, d, Kosinus, true);
        return;
    }
    nx = SoftSumme(x, Px, negativ);
    ny = SoftSumme(y, Py, !negativ);
}
#endif

SoftExtended SoftHeadingAngle(double kurs) {
    static const X pi = soft_pi();
    return (X(kNinety) - X(kurs)) * pi / X(kHundredEighty);
}

Extended HeadingAngle(double kurs) {
#if KB_EXTENDED_IS_LONG_DOUBLE
    constexpr long double kPi = 3.14159265358979323851L;
    return (kNinety - static_cast<long double>(kurs)) * kPi / kHundredEighty;
#else
    return SoftHeadingAngle(kurs);
#endif
}

namespace {

// Gehe's angle of a heading 2^-4 <= |k| < 2^53, reduced by pi66/2, in integers: the three
// steps of SoftHeadingAngle, each rounded as there, then sin_cos's reduction, without the soft
// type between them. 90 - k is exact in 64 bits (k a whole multiple of 2^-56 below 2^53), the
// product by pi is rounded to 64 bits as operator* rounds it, and the quotient by 180 = 4 * 45
// is rounded as operator/ rounds it: 45 is odd, so no quotient lies halfway and the remainder
// alone decides. f is the remainder r = |a| - n * pi66/2 as |r| * 2^127; false for the rest
// (other headings, |a| below 2^-11 or from 8 up), which takes the operations one by one.
struct Reduziert {
    u128 f;
    unsigned quadrant;
    bool r_negativ, negativ;
};
KB_IMMER_INLINE bool winkel(double kurs, Reduziert& out) {
    u64 bits;
    std::memcpy(&bits, &kurs, sizeof bits);
    const int L = 1075 - static_cast<int>(bits >> 52 & 0x7ff); // k = +-mk * 2^-L
    if (static_cast<unsigned>(L) > 56) return false;
    const u64 mk = (bits & ((1ull << 52) - 1)) | 1ull << 52;
    // 90 * 2^56 + 2^53 < 2^63: the difference fits a signed word.
    const std::int64_t k =
        bits >> 63 ? -static_cast<std::int64_t>(mk) : static_cast<std::int64_t>(mk);
    const std::int64_t dd = static_cast<std::int64_t>(90ull << L) - k;
    if (dd == 0) return false;
    // n's guess, from |90 - k| / 90 in doubles, and n * pi66/2 in 2^-124 (kQ = 3 * 2^64 + its
    // low word), off the angle's path. |a| / (pi66/2) is that ratio to within 2^-61, so the
    // guess is one off at most, where the ratio lies within 2^-48 of a half.
    const std::int64_t nq = static_cast<std::int64_t>(std::fabs(90 - kurs) * (1.0 / 90) + 0.5);
    const u64 nu = static_cast<u64>(nq) & 7; // below 6 where it counts (|a| < 8)
    const u128 nQ = links(voll(nu, static_cast<u64>(kQ)) + (static_cast<u128>(3 * nu) << 64), 59);
    out.negativ = dd < 0;
    const u64 d = dd < 0 ? 0 - static_cast<u64>(dd) : static_cast<u64>(dd);
    const int z1 = clz64(d);
    constexpr u64 kPiMantisse = 0xC90FDAA22168C235ull; // soft_pi's
    // d << z1 times pi's mantissa (pi * 2^62) lies in [2^126, 2^128).
    const u128 p = voll(d << z1, kPiMantisse);
    const int z2 = static_cast<int>(static_cast<u64>(p >> 64) >> 63 ^ 1);
    const u128 pn = links(p, z2);
    u64 mp = static_cast<u64>(pn >> 64);
    const u64 unten = static_cast<u64>(pn);
    mp += unten >> 63 & (static_cast<u64>((unten << 1) != 0) | mp);
    const int ueber = mp == 0; // rounded up to the next power of two
    mp |= static_cast<u64>(ueber) << 63;
    // mp * 2^s / 45 in [2^63, 2^64), rounded: by 2^133 / 45 to 128 bits (truncated, at most
    // 2^-64 below, where the exact quotient's fraction j/45 lies 1/90 from a half or is 0).
    constexpr u128 kDurch45 = ((static_cast<u128>(1) << 127) / 45) << 6 |
                              (((static_cast<u128>(1) << 127) % 45) << 6) / 45;
    const u128 p1 = voll(mp, static_cast<u64>(kDurch45 >> 64)),
               p2 = voll(mp, static_cast<u64>(kDurch45));
    const u128 mitte = static_cast<u128>(static_cast<u64>(p1)) + static_cast<u64>(p2 >> 64);
    const u64 oben = static_cast<u64>(p1 >> 64) + static_cast<u64>(mitte >> 64);
    const u64 mi = static_cast<u64>(mitte); // mp * 2^5 / 45 = oben + mi * 2^-64
    const bool fuenf = mp >= 45ull << 58;
    const u64 ma = fuenf ? oben + (mi >> 63) : (oben << 1 | mi >> 63) + (mi >> 62 & 1);
    const int g = 124 - (z1 + z2 + L - ueber + 6 - fuenf); // |a| * 2^124 = ma << g
    if (g < 50 || g > 63) return false;                    // below 2^-11, or from 8 up
    const u128 A = static_cast<u128>(ma >> (64 - g)) << 64 | static_cast<u64>(ma << g);
    // pi66/2 in 2^-124, and half of it, as sin_cos's kQ and kQ / 2.
    constexpr u128 kQ124 = kQ << 59, kHalb = (kQ / 2) << 59;
    std::int64_t n = nq;
    i128 rest = static_cast<i128>(A) - static_cast<i128>(nQ);
    if (rest > static_cast<i128>(kHalb)) {
        rest -= static_cast<i128>(kQ124);
        ++n;
    } else if (rest < -static_cast<i128>(kHalb)) {
        rest += static_cast<i128>(kQ124);
        --n;
    }
    out.quadrant = static_cast<unsigned>(n & 3);
    out.r_negativ = rest < 0;
    out.f = links(static_cast<u128>(rest < 0 ? -rest : rest), 3);
    return true;
}

} // namespace

void HeadingSinCos(double kurs, Extended& s, Extended& c) {
    Reduziert r;
    if (!winkel(kurs, r)) {
        ExtendedSinCos(HeadingAngle(kurs), s, c);
        return;
    }
    // Sine then cosine of r, both positive; where the short path declines, the exact one's.
    u64 m[2];
    int e[2];
    u128 sin_v, cos_v;
    if (!kurz_werte(r.f, sin_v, cos_v) || !entschieden_kurz<false>(sin_v, m[0], e[0]) ||
        !entschieden_kurz<true>(cos_v, m[1], e[1])) {
        X sin_r, cos_r;
        genau(r.f, sin_r, cos_r);
        m[0] = sin_r.mantisse;
        e[0] = sin_r.exponent;
        m[1] = cos_r.mantisse;
        e[1] = cos_r.exponent;
    }
    // The quadrant's swap and signs, as sin_cos.
    const unsigned q = r.quadrant, tausch = q & 1;
    const bool sn = ((tausch ? false : r.r_negativ) != (q >= 2)) != r.negativ;
    const bool cn = (tausch ? r.r_negativ : false) != (q == 1 || q == 2);
#if KB_EXTENDED_IS_LONG_DOUBLE
    // Written as the 80-bit encoding, straight into the caller's: Gehe loads them at once from
    // there, and this chain measured shorter than the x87's steps of aus_teilen.
    auto legen = [](long double& z, bool n, int e, u64 m) {
        const std::uint16_t se = static_cast<std::uint16_t>((e + 16383) | (n ? 0x8000 : 0));
        std::memcpy(&z, &m, 8);
        std::memcpy(reinterpret_cast<unsigned char*>(&z) + 8, &se, 2);
    };
    legen(s, sn, e[tausch], m[tausch]);
    legen(c, cn, e[tausch ^ 1], m[tausch ^ 1]);
#else
    s = endlich(sn, e[tausch], m[tausch]);
    c = endlich(cn, e[tausch ^ 1], m[tausch ^ 1]);
#endif
}

} // namespace kb
