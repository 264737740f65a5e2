// The few toolkit types that the library's classes are declared with, and the export macro.
// Everything here lives in namespace kb, so a program may include Xlib, <windows.h> or SDL
// beside the library.
#pragma once

#include <cstdint>

#if defined(_WIN32) && !defined(KRITZELBAU_STATIC)
#ifdef KRITZELBAU_BUILDING
#define KRITZELBAU_API __declspec(dllexport)
#else
#define KRITZELBAU_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define KRITZELBAU_API __attribute__((visibility("default")))
#else
#define KRITZELBAU_API
#endif

namespace kb {

// 0x00BBGGRR, red in the lowest byte. Only the low 24 bits are drawn.
using TColor = std::int32_t;

class KRITZELBAU_API TObject {
  public:
    virtual ~TObject();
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
