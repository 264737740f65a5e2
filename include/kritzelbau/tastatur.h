#pragma once

#include "basis.h"
#include "kritzelbau_c.h"

// Answers whether a key has been pressed since the program started.
class Tastatur : public kb::TObject {
  public:
    bool TasteVorhanden(); // processes pending messages first; true for good after one key
};

inline bool Tastatur::TasteVorhanden() { return kritzelbau_tastatur_tastevorhanden() != 0; }
