#pragma once

#include "stift.h"

#include <cstdint>

// The colour of a colour number: 0 black, 1 blue, 2 aqua, 3 olive, 4 grey, 5 green, 6 silver,
// 7 fuchsia, 8 orange, 9 fuchsia, 10 red, 11 white, 12 yellow; any other value is a TColor.
KRITZELBAU_API kb::TColor Farbwert(std::int32_t n);

// A pen with colours and fill patterns.
class KRITZELBAU_API Buntstift : public Stift {
  public:
    Buntstift();
    void Einfaerben(std::int32_t n); // a colour number or a TColor, for lines, fills and text
    void Fuellart(std::int32_t n);   // 1 solid, 2 cross, 3 diagonal, 4 horizontal, else none
    void Normalmodus() override;
    void Radiermodus() override;

  protected:
    kb::TForm* Fenster = nullptr; // the window, borrowed
    kb::TColor Fuellfarbe{};
};
