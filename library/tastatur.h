#pragma once

#include "forms.h"

// Answers whether a key has been pressed since the program started.
class Tastatur : public TObject {
  public:
    bool TasteVorhanden(); // processes pending messages first; true for good after one key
};
