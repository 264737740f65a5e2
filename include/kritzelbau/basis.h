// The few toolkit types that the library's classes are declared with. Everything here lives in
// namespace kb, so a program may include Xlib, <windows.h> or SDL beside the library.
#pragma once

#include "kritzelbau_c.h"

#include <cstdint>

namespace kb {

// 0x00BBGGRR, red in the lowest byte. Only the low 24 bits are drawn.
using TColor = std::int32_t;

// The root class. Defined here, inline: no C++ class crosses into the library.
class TObject {
  public:
    virtual ~TObject() = default;
};

enum TBrushStyle : std::uint8_t {
    bsSolid = 0,
    bsClear = 1,
    bsHorizontal = 2,
    bsVertical = 3,
    bsFDiagonal = 4,
    bsBDiagonal = 5,
    bsCross = 6,
    bsDiagCross = 7
};

class TCanvas;
class TPen;
class TBrush;
class TForm;

} // namespace kb
