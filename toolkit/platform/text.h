// The text engine: one per system, chosen by CMake's KRITZELBAU_TEXT. It finds a font and
// renders its glyphs; the toolkit's text (text.cpp) decodes strings, measures, clips, fills the
// box and blends, the same for every engine.
//
// Every call comes under the toolkit's text lock, so an engine needs none of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kb::text {

// One character of a face, at whole pixels.
struct Glyph {
    const std::uint8_t* coverage = nullptr; // w x h grey levels 0-255, rows of w bytes
    int w = 0, h = 0;                       // 0 x 0: no ink (a space, a failed glyph)
    int left = 0;                           // the bitmap's left edge right of the pen
    int top = 0;                            // its top edge above the baseline
    int advance = 0;                        // to the next character's pen; never negative
};

// The line box of a face: the baseline `ascent` below its top, `line_height` high. Ink may lie
// up to `lean` pixels left of a glyph's pen, never more.
struct FaceMetrics {
    int ascent = 0;
    int line_height = 0;
    int lean = 0;
};

class EngineFace {
  public:
    virtual ~EngineFace() = default;
    virtual const std::string& family() const = 0; // the family actually opened
    virtual FaceMetrics metrics() const = 0;
    // The glyph of a code point, the font's own for one it lacks. A glyph of a code point below
    // 256 stays valid as long as the face; any other until the next call.
    virtual const Glyph& glyph(char32_t code) = 0;
};

std::string default_family(); // a new font's: the system's dialog font where it has one
// Best match for `family` (empty: the default sans-serif) at `points` (within (0, 1000]) and 96
// dpi, falling back to any scalable font; null, with `why` filled, when no font can be opened.
std::unique_ptr<EngineFace> find_face(const std::string& family, double points, std::string* why);
// True when finding a face takes long enough to be worth a thread before the first text
// (fontconfig: milliseconds).
bool find_is_slow();

} // namespace kb::text
