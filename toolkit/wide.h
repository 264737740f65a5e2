// 128-bit integers for compilers without __int128 (MSVC): two's complement in two 64-bit
// halves, wrapping like the built-in types. Only what the rasterizer and the pen's arithmetic
// (penmath.cpp) use; wherever the compiler has the built-in types they stay in use, as they are
// faster.
#pragma once

#include <cstdint>
#include <type_traits>

namespace kb::wide {

class I128;

namespace detail {
// The high half of an integer widened to 128 bits.
template <class T> constexpr std::uint64_t extend(T v) {
    if constexpr (std::is_signed_v<T>)
        return v < 0 ? ~std::uint64_t{0} : 0;
    else
        return static_cast<void>(v), 0;
}
} // namespace detail

class U128 {
  public:
    std::uint64_t lo = 0, hi = 0;

    constexpr U128() = default;
    // From any integer, sign-extended as the built-in conversion does.
    template <class T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
    constexpr U128(T v) // implicit, as the built-in conversion is
        : lo(static_cast<std::uint64_t>(v)), hi(detail::extend(v)) {}
    // From a value in [0, 2^128); truncates the fraction.
    template <class F, std::enable_if_t<std::is_floating_point_v<F>, int> = 0>
    explicit constexpr U128(F v)
        : lo(static_cast<std::uint64_t>(v - static_cast<F>(split(v)) * kTwo64)), hi(split(v)) {}
    explicit constexpr U128(I128 v);

    // The low bits, as the built-in narrowing conversion.
    template <class T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
    explicit constexpr operator T() const {
        return static_cast<T>(lo);
    }
    explicit constexpr operator long double() const {
        return static_cast<long double>(hi) * kTwo64 + static_cast<long double>(lo);
    }

    friend constexpr bool operator==(U128 a, U128 b) { return a.lo == b.lo && a.hi == b.hi; }
    friend constexpr bool operator!=(U128 a, U128 b) { return !(a == b); }
    friend constexpr bool operator<(U128 a, U128 b) {
        return a.hi != b.hi ? a.hi < b.hi : a.lo < b.lo;
    }
    friend constexpr bool operator>(U128 a, U128 b) { return b < a; }
    friend constexpr bool operator<=(U128 a, U128 b) { return !(b < a); }
    friend constexpr bool operator>=(U128 a, U128 b) { return !(a < b); }

    friend constexpr U128 operator~(U128 a) { return make(~a.lo, ~a.hi); }
    friend constexpr U128 operator&(U128 a, U128 b) { return make(a.lo & b.lo, a.hi & b.hi); }
    friend constexpr U128 operator|(U128 a, U128 b) { return make(a.lo | b.lo, a.hi | b.hi); }
    friend constexpr U128 operator^(U128 a, U128 b) { return make(a.lo ^ b.lo, a.hi ^ b.hi); }
    friend constexpr U128 operator-(U128 a) { return ~a + 1u; }
    friend constexpr U128 operator+(U128 a, U128 b) {
        return make(a.lo + b.lo, a.hi + b.hi + (a.lo + b.lo < a.lo));
    }
    friend constexpr U128 operator-(U128 a, U128 b) {
        return make(a.lo - b.lo, a.hi - b.hi - (a.lo < b.lo));
    }
    friend constexpr U128 operator*(U128 a, U128 b) {
        U128 p = mul64(a.lo, b.lo);
        p.hi += a.lo * b.hi + a.hi * b.lo;
        return p;
    }
    friend constexpr U128 operator/(U128 a, U128 b) { return divmod(a, b, false); }
    friend constexpr U128 operator%(U128 a, U128 b) { return divmod(a, b, true); }
    // Shift counts in [0, 128), as for the built-in type.
    friend constexpr U128 operator<<(U128 a, int n) {
        return n == 0   ? a
               : n < 64 ? make(a.lo << n, a.hi << n | a.lo >> (64 - n))
                        : make(0, a.lo << (n - 64));
    }
    friend constexpr U128 operator>>(U128 a, int n) {
        return n == 0   ? a
               : n < 64 ? make(a.lo >> n | a.hi << (64 - n), a.hi >> n)
                        : make(a.hi >> (n - 64), 0);
    }

    constexpr U128& operator+=(U128 b) { return *this = *this + b; }
    constexpr U128& operator-=(U128 b) { return *this = *this - b; }
    constexpr U128& operator*=(U128 b) { return *this = *this * b; }
    constexpr U128& operator|=(U128 b) { return *this = *this | b; }
    constexpr U128& operator<<=(int n) { return *this = *this << n; }
    constexpr U128& operator++() { return *this += 1u; }
    constexpr U128& operator--() { return *this -= 1u; }

  private:
    static constexpr long double kTwo64 = 18446744073709551616.0L;

    template <class F> static constexpr std::uint64_t split(F v) {
        return static_cast<std::uint64_t>(v / static_cast<F>(kTwo64));
    }
    static constexpr U128 make(std::uint64_t lo, std::uint64_t hi) {
        U128 r;
        r.lo = lo;
        r.hi = hi;
        return r;
    }
    // The full product of two 64-bit halves, from 32-bit pieces.
    static constexpr U128 mul64(std::uint64_t a, std::uint64_t b) {
        const std::uint64_t m = 0xFFFFFFFFu, a0 = a & m, a1 = a >> 32, b0 = b & m, b1 = b >> 32;
        const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
        const std::uint64_t mid = (p00 >> 32) + (p01 & m) + (p10 & m);
        return make(mid << 32 | (p00 & m), p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32));
    }
    // Shift-subtract long division; 64-bit operands take the hardware's, and so do divisors
    // below 2^32, by 32-bit digits (the pen's tables divide by small factors at compile time).
    static constexpr U128 divmod(U128 n, U128 d, bool rem) {
        if (n.hi == 0 && d.hi == 0) return make(rem ? n.lo % d.lo : n.lo / d.lo, 0);
        if (d.hi == 0 && d.lo >> 32 == 0) {
            const std::uint64_t q3 = n.hi / d.lo, r3 = n.hi % d.lo;
            const std::uint64_t x1 = r3 << 32 | n.lo >> 32, q1 = x1 / d.lo, r1 = x1 % d.lo;
            const std::uint64_t x0 = r1 << 32 | (n.lo & 0xFFFFFFFFu), q0 = x0 / d.lo;
            return rem ? make(x0 % d.lo, 0) : make(q1 << 32 | q0, q3); // q1, q0 < 2^32
        }
        U128 q, r;
        for (int i = 127; i >= 0; --i) {
            r = r << 1;
            r.lo |= (n >> i).lo & 1;
            if (r >= d) {
                r -= d;
                q = q + (U128(1u) << i);
            }
        }
        return rem ? r : q;
    }
};

class I128 {
  public:
    std::uint64_t lo = 0, hi = 0;

    constexpr I128() = default;
    template <class T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
    constexpr I128(T v) // implicit, as the built-in conversion is
        : lo(static_cast<std::uint64_t>(v)), hi(detail::extend(v)) {}
    explicit constexpr I128(U128 v) : lo(v.lo), hi(v.hi) {}

    template <class T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
    explicit constexpr operator T() const {
        return static_cast<T>(lo);
    }

    friend constexpr bool operator==(I128 a, I128 b) { return a.lo == b.lo && a.hi == b.hi; }
    friend constexpr bool operator!=(I128 a, I128 b) { return !(a == b); }
    friend constexpr bool operator<(I128 a, I128 b) {
        return a.hi != b.hi ? static_cast<std::int64_t>(a.hi) < static_cast<std::int64_t>(b.hi)
                            : a.lo < b.lo;
    }
    friend constexpr bool operator>(I128 a, I128 b) { return b < a; }
    friend constexpr bool operator<=(I128 a, I128 b) { return !(b < a); }
    friend constexpr bool operator>=(I128 a, I128 b) { return !(a < b); }

    friend constexpr I128 operator-(I128 a) { return I128(-U128(a)); }
    friend constexpr I128 operator+(I128 a, I128 b) { return I128(U128(a) + U128(b)); }
    friend constexpr I128 operator-(I128 a, I128 b) { return I128(U128(a) - U128(b)); }
    friend constexpr I128 operator*(I128 a, I128 b) { return I128(U128(a) * U128(b)); }
    // Truncating toward zero; the remainder takes the dividend's sign.
    friend constexpr I128 operator/(I128 a, I128 b) {
        const I128 q(abs(a) / abs(b));
        return (a < 0) != (b < 0) ? -q : q;
    }
    friend constexpr I128 operator%(I128 a, I128 b) {
        const I128 r(abs(a) % abs(b));
        return a < 0 ? -r : r;
    }
    friend constexpr I128 operator<<(I128 a, int n) { return I128(U128(a) << n); }

    constexpr I128& operator+=(I128 b) { return *this = *this + b; }
    constexpr I128& operator-=(I128 b) { return *this = *this - b; }

  private:
    // |a| as unsigned: exact for the most negative value too.
    static constexpr U128 abs(I128 a) { return a < 0 ? -U128(a) : U128(a); }
};

constexpr U128::U128(I128 v) : lo(v.lo), hi(v.hi) {}

} // namespace kb::wide
