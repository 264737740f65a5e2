#include "cp1252.h"

#include <cstring>

namespace kb::cp1252 {

namespace {

// 0x80-0x9F; the rest of the code page is Latin-1. Undefined codes stand for themselves, so
// that every byte survives a round trip.
constexpr char32_t kRow80[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98-9F
};

// Length of the well-formed sequence at p[0..left), 0 if it is malformed or cut off.
// The ranges of the second byte are what exclude overlongs, surrogates and > U+10FFFF.
int sequence(const unsigned char* p, std::size_t left, char32_t& cp) {
    const unsigned char b0 = p[0];
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    int length;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (left < static_cast<std::size_t>(length)) return 0;
    for (int i = 1; i < length; ++i) {
        const unsigned char b = p[i];
        if (b < lo || b > hi) return 0;
        lo = 0x80;
        hi = 0xBF;
        cp = (cp << 6) | (b & 0x3F);
    }
    return length;
}

} // namespace

char32_t to_unicode(unsigned char c) { return c >= 0x80 && c <= 0x9F ? kRow80[c - 0x80] : c; }

int from_unicode(char32_t u) {
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return static_cast<int>(u);
    for (int i = 0; i < 32; ++i) {
        if (kRow80[i] == u) return 0x80 + i;
    }
    return -1;
}

bool decode_utf8(std::string_view s, std::u32string& out) {
    out.clear();
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t i = 0;
    while (i < s.size()) {
        char32_t cp;
        const int length = sequence(p + i, s.size() - i, cp);
        if (length == 0) {
            out.clear();
            return false;
        }
        out.push_back(cp);
        i += static_cast<std::size_t>(length);
    }
    return true;
}

bool is_multibyte_utf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t size = s.size();
    std::size_t i = 0;
    // Most strings are plain ASCII: skip them eight bytes at a time.
    constexpr std::uint64_t kHighBits = 0x8080808080808080u;
    for (std::uint64_t word; i + 8 <= size; i += 8) {
        std::memcpy(&word, p + i, 8);
        if ((word & kHighBits) != 0) break;
    }
    bool multibyte = false;
    while (i < size) {
        char32_t cp;
        const int length = sequence(p + i, size - i, cp);
        if (length == 0) return false;
        multibyte |= length > 1;
        i += static_cast<std::size_t>(length);
    }
    return multibyte;
}

} // namespace kb::cp1252
