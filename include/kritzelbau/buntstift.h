#pragma once

#include "kritzelbau_c.h"
#include "stift.h"

#include <cstdint>

// The colour of a colour number: 0 black, 1 blue, 2 aqua, 3 olive, 4 grey, 5 green, 6 silver,
// 7 fuchsia, 8 orange, 9 fuchsia, 10 red, 11 white, 12 yellow; any other value is a TColor.
inline kb::TColor Farbwert(std::int32_t n) { return kritzelbau_farbwert(n); }

// A pen with colours and fill patterns. Its fields beside the pen's: Fenster (kb::TForm*, the
// window, borrowed) and Fuellfarbe (kb::TColor).
class Buntstift : public Stift, protected kritzelbau_buntstift {
  public:
    // The pen's construction, then its last step, this class's Normalmodus, while Fenster and
    // Fuellfarbe are still zero; then black and not filled.
    Buntstift() : Stift(Aufgeschoben{}), kritzelbau_buntstift{} {
        Normalmodus();
        kritzelbau_buntstift_anlegen(Felder(), BuntFelder());
    }
    // A colour number or a TColor, for lines, fills and text.
    void Einfaerben(std::int32_t n) { kritzelbau_buntstift_einfaerben(Felder(), BuntFelder(), n); }
    // 1 solid, 2 cross, 3 diagonal, 4 horizontal, else none.
    void Fuellart(std::int32_t n) { kritzelbau_buntstift_fuellart(Felder(), BuntFelder(), n); }
    void Normalmodus() override { kritzelbau_buntstift_normalmodus(Felder(), BuntFelder()); }
    void Radiermodus() override { kritzelbau_buntstift_radiermodus(Felder(), BuntFelder()); }

  protected:
    kritzelbau_buntstift* BuntFelder() { return this; }
};
