#pragma once

#include "basis.h"
#include "kritzelbau_c.h"

#include <cstdint>

// The drawing window. All its state lives in the library; the object itself holds nothing.
class Bildschirm : public kb::TObject {
  public:
    // Opens the window: white, over the whole work area, the active form.
    Bildschirm() { kritzelbau_bildschirm_anlegen(this); }
    ~Bildschirm() override { kritzelbau_bildschirm_freigeben(); } // "Beenden"; the window stays
    std::int32_t Innenbreite() { return kritzelbau_bildschirm_innenbreite(); } // client width
    std::int32_t Innenhoehe() { return kritzelbau_bildschirm_innenhoehe(); }   // client height
    // The window's close query: ends the program at once. Bound with an object that may be null.
    static void FensterSchliessen(void*, kb::TObject*, bool& CanClose) {
        CanClose = true;
        kritzelbau_bildschirm_fensterschliessen();
    }
};
