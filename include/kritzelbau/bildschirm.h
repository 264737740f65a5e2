#pragma once

#include "basis.h"

#include <cstdint>

// The drawing window. All its state lives in the library; the object itself holds nothing.
class KRITZELBAU_API Bildschirm : public kb::TObject {
  public:
    Bildschirm();  // opens the window: white, over the whole work area, the active form
    ~Bildschirm(); // shows "Beenden" and waits; the window stays open
    std::int32_t Innenbreite(); // client width in pixels
    std::int32_t Innenhoehe();  // client height in pixels
    // The window's close query: ends the program at once. Bound with an object that may be null.
    static void FensterSchliessen(void* self, kb::TObject* Sender, bool& CanClose);
};
