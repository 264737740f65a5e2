// The one door to FreeType and fontconfig: font lookup, a glyph cache, measuring and drawing
// 8-bit strings onto a raster image. Faces are cached and shared; use them from one thread.
//
// Strings are bytes in Windows-1252; a string that is valid UTF-8 and holds at least one
// multi-byte sequence is read as UTF-8 instead (that is what C++ source literals are).
#pragma once

#include "raster.h"

#include <memory>
#include <string>
#include <string_view>

namespace kb::text {

class Face;

// Best fontconfig match for `family` (empty: the default sans-serif) at `points` and 96 dpi.
// Falls back to any scalable font; null, with `why` filled, when no font exists at all or
// `points` lies outside (0, 1000]. Repeated opens of the same family and size are cheap.
std::shared_ptr<Face> open(const std::string& family, double points, std::string* why);

const std::string& family_name(const Face& f); // the family actually opened, e.g. "DejaVu Sans"
int line_height(const Face& f);                // ascent + descent, whole pixels
int width(Face& f, std::string_view bytes);    // sum of whole-pixel advances, no kerning

// Top-left corner of the string's line box [x, x+width) x [y, y+line_height) at (x, y). `box`,
// when given, is filled first over that box; glyphs are blended in `color` (both XRGB).
// Ink never leaves the line box, even where a glyph overhangs it; `clip` may lie anywhere.
void draw(raster::Image& img, raster::Rect clip, Face& f, int x, int y, std::string_view bytes,
          std::uint32_t color, const std::uint32_t* box);

} // namespace kb::text
