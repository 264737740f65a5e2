#pragma once

#include "basis.h"
#include "kritzelbau_c.h"

#include <cstdint>

// The drawing window. All its state lives in the library; the object itself holds nothing.
class Bildschirm : public kb::TObject {
  public:
    Bildschirm();           // opens the window: white, over the whole work area, the active form
    ~Bildschirm() override; // shows "Beenden" and waits; the window stays open
    std::int32_t Innenbreite(); // client width in pixels
    std::int32_t Innenhoehe();  // client height in pixels
    // The window's close query: ends the program at once. Bound with an object that may be null.
    static void FensterSchliessen(void* self, kb::TObject* Sender, bool& CanClose);
};

inline Bildschirm::Bildschirm() { kritzelbau_bildschirm_anlegen(this); }
inline Bildschirm::~Bildschirm() { kritzelbau_bildschirm_freigeben(); }
inline std::int32_t Bildschirm::Innenbreite() { return kritzelbau_bildschirm_innenbreite(); }
inline std::int32_t Bildschirm::Innenhoehe() { return kritzelbau_bildschirm_innenhoehe(); }

inline void Bildschirm::FensterSchliessen(void*, kb::TObject*, bool& CanClose) {
    CanClose = true;
    kritzelbau_bildschirm_fensterschliessen();
}
