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
    Buntstift();
    void Einfaerben(std::int32_t n); // a colour number or a TColor, for lines, fills and text
    void Fuellart(std::int32_t n);   // 1 solid, 2 cross, 3 diagonal, 4 horizontal, else none
    void Normalmodus() override;
    void Radiermodus() override;

  protected:
    kritzelbau_buntstift* BuntFelder() { return this; } // the fields it adds, for the library
};

// The pen's construction, then its last step, this class's Normalmodus, while Fenster and
// Fuellfarbe are still zero; then black and not filled.
inline Buntstift::Buntstift() : Stift(Aufgeschoben{}), kritzelbau_buntstift{} {
    Normalmodus();
    kritzelbau_buntstift_anlegen(Felder(), BuntFelder());
}

inline void Buntstift::Einfaerben(std::int32_t n) {
    kritzelbau_buntstift_einfaerben(Felder(), BuntFelder(), n);
}

inline void Buntstift::Fuellart(std::int32_t n) {
    kritzelbau_buntstift_fuellart(Felder(), BuntFelder(), n);
}

inline void Buntstift::Normalmodus() { kritzelbau_buntstift_normalmodus(Felder(), BuntFelder()); }
inline void Buntstift::Radiermodus() { kritzelbau_buntstift_radiermodus(Felder(), BuntFelder()); }
