#pragma once

#include "basis.h"

// Answers whether a key has been pressed since the program started.
class KRITZELBAU_API Tastatur : public kb::TObject {
  public:
    bool TasteVorhanden(); // processes pending messages first; true for good after one key
};
