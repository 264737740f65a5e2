/*
 * Pumps first, so a key still queued counts as well.
 */
#include "tastatur.h"
#include "forms.h"

#include "tastaturpuffer.h"
#include "zustand.h"

using namespace kb;

bool Tastatur::TasteVorhanden() {
    kb::Eingabepuffer->Abarbeiten();
    return !kb::Eingabepuffer->IstLeer();
}
