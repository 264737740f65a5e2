// The toolkit's text, on whichever engine the system has (platform/text.h).
#pragma once

#include "raster.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// Strings are bytes in Windows-1252; a string that is valid UTF-8 and holds at least one
// multi-byte sequence is read as UTF-8 instead (that is what C++ source literals are). Faces
// are cached and shared; use them from one thread.
namespace kb::text {

class Face;

std::string default_family(); // a new font's: the system's dialog font where it has one

// Best match for `family` (empty: the default sans-serif) at `points` and 96 dpi. Falls back to
// any scalable font; null, with `why` filled, when no font exists at all or `points` lies
// outside (0, 1000]. Repeated opens of the same family and size are cheap.
std::shared_ptr<Face> open(const std::string& family, double points, std::string* why);

// Starts the open() of `family` at `points` on a thread of its own, the printable ASCII glyphs
// rendered too, where the engine's finding is slow; an open() of the same that comes first, or
// while it runs, waits for it. Once a process (bench/README.md, "What start-up cost").
void preload(const std::string& family, double points);

const std::string& family_name(const Face& f); // the family actually opened, e.g. "DejaVu Sans"
int line_height(const Face& f);                // ascent + descent, whole pixels
int width(Face& f, std::string_view bytes);    // sum of whole-pixel advances, no kerning

// Top-left corner of the string's line box [x, x+width) x [y, y+line_height) at (x, y). `box`,
// when given, is filled first over that box; glyphs are blended in `color` (both XRGB).
// Ink never leaves the line box, even where a glyph overhangs it; `clip` may lie anywhere.
// Returns the string's width, as width() gives it, measured in the same pass.
int draw(raster::Image& img, raster::Rect clip, Face& f, int x, int y, std::string_view bytes,
         std::uint32_t color, const std::uint32_t* box);

} // namespace kb::text
