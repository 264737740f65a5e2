#include "tastatur.h"

#include "tastaturpuffer.h"
#include "zustand.h"

bool Tastatur::TasteVorhanden() {
    kb::Eingabepuffer->Abarbeiten();
    return !kb::Eingabepuffer->IstLeer();
}
