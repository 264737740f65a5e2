// Windows-1252 and UTF-8, both ways, and lower case. Pure tables, no state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kb::cp1252 {

char32_t to_unicode(unsigned char c); // undefined codes (0x81, 0x8D, ...) map to themselves
int from_unicode(char32_t u);         // -1 when Windows-1252 has no such character

// Decodes UTF-8 into `out` (replaced); false on any malformed sequence, leaving `out` empty.
// Strict: overlong forms, surrogates, code points past U+10FFFF and cut-off sequences fail.
bool decode_utf8(std::string_view s, std::u32string& out);
std::string encode_utf8(std::u32string_view chars);
// Unicode's simple lower-case mapping; anything without one stays as it is.
char32_t to_lower(char32_t u);
// True when `s` is valid UTF-8 and holds at least one multi-byte sequence.
bool is_multibyte_utf8(std::string_view s);

} // namespace kb::cp1252
