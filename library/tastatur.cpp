/*
 * Pumps pending messages first, so a key just pressed already counts.
 */
#include "forms.h"
#include "kritzelbau_c.h"

#include "tastaturpuffer.h"
#include "zustand.h"

extern "C" std::int32_t kritzelbau_tastatur_tastevorhanden() noexcept {
    kb::Eingabepuffer->Abarbeiten();
    return !kb::Eingabepuffer->IstLeer();
}
