#include "cp1252.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

using namespace kb;

namespace {

using kb::cp1252::decode_utf8;
using kb::cp1252::from_unicode;
using kb::cp1252::is_multibyte_utf8;
using kb::cp1252::to_unicode;

TEST(Cp1252, Row80To9FRoundTrips) {
    const char32_t expected[32] = {
        U'\u20AC', 0x0081,    U'\u201A', U'\u0192', U'\u201E', U'\u2026', U'\u2020', U'\u2021',
        U'\u02C6', U'\u2030', U'\u0160', U'\u2039', U'\u0152', 0x008D,    U'\u017D', 0x008F,
        0x0090,    U'\u2018', U'\u2019', U'\u201C', U'\u201D', U'\u2022', U'\u2013', U'\u2014',
        U'\u02DC', U'\u2122', U'\u0161', U'\u203A', U'\u0153', 0x009D,    U'\u017E', U'\u0178',
    };
    for (int i = 0; i < 32; ++i) {
        const auto c = static_cast<unsigned char>(0x80 + i);
        EXPECT_EQ(to_unicode(c), expected[i]) << "byte 0x" << std::hex << 0x80 + i;
        EXPECT_EQ(from_unicode(expected[i]), 0x80 + i) << "byte 0x" << std::hex << 0x80 + i;
    }
}

TEST(Cp1252, AsciiAndLatin1AreIdentity) {
    for (int c = 0; c <= 0xFF; ++c) {
        if (c >= 0x80 && c <= 0x9F) continue;
        EXPECT_EQ(to_unicode(static_cast<unsigned char>(c)), static_cast<char32_t>(c)) << c;
        EXPECT_EQ(from_unicode(static_cast<char32_t>(c)), c) << c;
    }
}

TEST(Cp1252, CharactersItLacks) {
    // U+0080 and U+009F are C1 controls whose bytes were given to the euro and Y-diaeresis.
    for (char32_t u : {char32_t{0x80}, char32_t{0x9F}, char32_t{0x8E}, char32_t{0x100},
                       char32_t{0x20AD}, char32_t{0xD800}, char32_t{0xFFFD}, char32_t{0x1F600},
                       char32_t{0x10FFFF}, char32_t{0x110000}, char32_t{0xFFFFFFFF}}) {
        EXPECT_EQ(from_unicode(u), -1) << std::hex << static_cast<unsigned long>(u);
    }
}

struct Utf8Case {
    std::string_view bytes;
    std::u32string expected; // empty for malformed input
    bool valid;
};

TEST(DecodeUtf8, Table) {
    using namespace std::string_view_literals;
    const Utf8Case cases[] = {
        {""sv, U"", true},
        {"a\0b"sv, std::u32string(U"a\0b", 3), true},
        {"\xC2\x80"sv, U"\u0080", true},
        {"Gr\xC3\xBC\xC3\x9F"sv, U"Gr\u00FC\u00DF", true},
        {"\xDF\xBF"sv, U"\u07FF", true},
        {"\xE0\xA0\x80"sv, U"\u0800", true},
        {"\xE2\x82\xAC"sv, U"\u20AC", true},
        {"\xED\x9F\xBF"sv, U"\uD7FF", true},
        {"\xEE\x80\x80"sv, U"\uE000", true},
        {"\xEF\xBF\xBF"sv, U"\uFFFF", true},
        {"\xF0\x90\x80\x80"sv, U"\U00010000", true},
        {"\xF4\x8F\xBF\xBF"sv, U"\U0010FFFF", true},
        // Overlong forms.
        {"\xC0\x80"sv, U"", false},
        {"\xC1\xBF"sv, U"", false},
        {"\xE0\x80\x80"sv, U"", false},
        {"\xE0\x9F\xBF"sv, U"", false},
        {"\xF0\x8F\xBF\xBF"sv, U"", false},
        // Surrogates.
        {"\xED\xA0\x80"sv, U"", false},
        {"\xED\xBF\xBF"sv, U"", false},
        // Past U+10FFFF.
        {"\xF4\x90\x80\x80"sv, U"", false},
        {"\xF5\x80\x80\x80"sv, U"", false},
        {"\xFF"sv, U"", false},
        // Cut off, at the end or by the next character.
        // A view cut short of the bytes behind it must not read on.
        {"\xC3\xA4"sv.substr(0, 1), U"", false},
        {"\xE2\x82\xAC"sv.substr(0, 2), U"", false},
        {"\xF0\x9F\x98\x80"sv.substr(0, 3), U"", false},
        {"ab\xE2\x82"sv, U"", false},
        {"\xC3"
         "A"sv,
         U"", false},
        {"\xE2\x82"
         "A"sv,
         U"", false},
        // Continuation bytes without a lead.
        {"\x80"sv, U"", false},
        {"a\xBF"sv, U"", false},
        // Windows-1252 text is not UTF-8.
        {"Gr\xFC\xDF"sv, U"", false},
    };
    for (const Utf8Case& c : cases) {
        std::u32string out = U"stale";
        EXPECT_EQ(decode_utf8(c.bytes, out), c.valid) << testing::PrintToString(c.bytes);
        EXPECT_EQ(out, c.expected) << testing::PrintToString(c.bytes);
    }
}

TEST(IsMultibyteUtf8, Table) {
    using namespace std::string_view_literals;
    const struct {
        std::string_view bytes;
        bool expected;
    } cases[] = {
        {""sv, false},
        {"Hallo"sv, false},
        {"Hallo Welt, lauter ASCII"sv, false},
        {"\xC3\xA4"sv, true},
        {"\xE4"sv, false},
        {"Gr\xFC\xDF"sv, false},
        // Around the eight-byte steps of the ASCII scan.
        {"abcdefg\xC3\xA4"sv, true},
        {"abcdefgh\xC3\xA4"sv, true},
        {"abcdefghijklmno\xC3\xA4xyz"sv, true},
        {"abcdefgh\xC3\xA4"sv.substr(0, 9), false},
        {"abcdefghijklmnop\xE4"sv, false},
        {"\xC3\xA4 und dann \xE4"sv, false},
        {"abcdefgh\xED\xA0\x80"sv, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_multibyte_utf8(c.bytes), c.expected) << testing::PrintToString(c.bytes);
    }
}

// Unicode's simple lower case: the edges of the runs the table is made of, and what has none.
TEST(Cp1252, LowerCase) {
    const std::pair<char32_t, char32_t> cases[] = {
        {U'A', U'a'},
        {U'Z', U'z'},
        {U'a', U'a'},
        {U'1', U'1'},
        {U'\u00C0', U'\u00E0'},
        {U'\u00D7', U'\u00D7'}, // À; the multiplication sign has none
        {U'\u00DE', U'\u00FE'},
        {U'\u00DF', U'\u00DF'}, // Þ; ß stays
        {U'\u0100', U'\u0101'},
        {U'\u0101', U'\u0101'}, // Latin Extended-A pairs, by twos
        {U'\u0130', U'\u0069'}, // İ: simple mapping, no dot
        {U'\u0178', U'\u00FF'}, // Ÿ
        {U'\u0391', U'\u03B1'},
        {U'\u03A3', U'\u03C3'},
        {U'\u03A2', U'\u03A2'}, // Α, Σ; no 3A2
        {U'\u0410', U'\u0430'},
        {U'\u0401', U'\u0451'},         // А, Ё
        {U'\u1E9E', U'\u00DF'},         // ẞ
        {U'\U00010400', U'\U00010428'}, // Deseret, beyond the basic plane
        {U'\U0010FFFF', U'\U0010FFFF'},
    };
    for (const auto& [upper, lower] : cases)
        EXPECT_EQ(static_cast<std::uint32_t>(kb::cp1252::to_lower(upper)),
                  static_cast<std::uint32_t>(lower))
            << std::hex << static_cast<std::uint32_t>(upper);
}

} // namespace
