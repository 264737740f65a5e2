/*
 * Adds numbered colours and fill patterns to the basic pen. The chosen values live in Stiftfarbe,
 * Fuellfarbe and Fuellstil, while Feder and Pinsel hold what is in force at the moment. Erasing
 * overwrites only the latter, so returning to normal mode can read the choice back from the
 * fields.
 */
#include "forms.h"
#include "kritzelbau_c.h"

#include "zustand.h"

using namespace kb;

namespace {

constexpr TColor kFarben[13] = {
    clBlack,   // 0
    clBlue,    // 1
    clAqua,    // 2
    clOlive,   // 3
    clGray,    // 4
    clGreen,   // 5
    clSilver,  // 6
    clFuchsia, // 7
    0x04BAF0,  // 8: orange, red 240, green 186, blue 4
    clFuchsia, // 9
    clRed,     // 10
    clWhite,   // 11
    clYellow,  // 12
};

TBrushStyle Muster(std::int32_t n) {
    switch (n) {
    case 1:
        return bsSolid;
    case 2:
        return bsCross;
    case 3:
        return bsBDiagonal;
    case 4:
        return bsHorizontal;
    default:
        // 0 and every number outside 1 to 4 mean no fill.
        return bsClear;
    }
}

} // namespace

extern "C" {

std::int32_t kritzelbau_farbwert(std::int32_t n) noexcept {
    // The cast lets one comparison reject both ends: -1 becomes 4294967295 and is returned
    // unchanged as a colour, as is 13, while 12 yields clYellow.
    const auto u = static_cast<std::uint32_t>(n); // negative numbers are colour values too
    return u <= 12 ? kFarben[u] : n;
}

// After the pen's construction and this class's Normalmodus, made while Fenster and Fuellfarbe
// were still zero.
void kritzelbau_buntstift_anlegen(kritzelbau_stift* s, kritzelbau_buntstift* b) noexcept {
    b->Fenster = Screen->ActiveForm();
    // Colour goes first because the fill step reads Fuellfarbe; the new pen starts black and
    // unfilled.
    kritzelbau_buntstift_einfaerben(s, b, 0);
    kritzelbau_buntstift_fuellart(s, b, 0);
    kb::Schriftname = s->Leinwand->Font()->Name();
}

void kritzelbau_buntstift_einfaerben(kritzelbau_stift* s, kritzelbau_buntstift* b,
                                     std::int32_t n) noexcept {
    kb::Eingabepuffer->Abarbeiten();
    const TColor c = kritzelbau_farbwert(n);
    // Senken and Normalmodus take the pen's colour from this field, so setting Feder alone would
    // last only until the next of them.
    s->Stiftfarbe = c;
    s->Feder->SetColor(c);
    b->Fuellfarbe = c;
    s->Pinsel->SetColor(c);
    s->Leinwand->Font()->SetColor(c);
}

void kritzelbau_buntstift_fuellart(kritzelbau_stift* s, kritzelbau_buntstift* b,
                                   std::int32_t n) noexcept {
    kb::Eingabepuffer->Abarbeiten();
    const TBrushStyle st = Muster(n);
    s->Fuellstil = st;
    s->Pinsel->SetColor(
        b->Fuellfarbe); // colour before style: a clear brush given a colour turns solid
    s->Pinsel->SetStyle(st);
}

void kritzelbau_buntstift_normalmodus(kritzelbau_stift* s, kritzelbau_buntstift* b) noexcept {
    kritzelbau_stift_normalmodus(s);
    s->Pinsel->SetStyle(s->Fuellstil);
    s->Pinsel->SetColor(b->Fuellfarbe);
}

void kritzelbau_buntstift_radiermodus(kritzelbau_stift* s, kritzelbau_buntstift*) noexcept {
    kritzelbau_stift_radiermodus(s);
    // Fuellstil and Fuellfarbe stay untouched here, as kritzelbau_buntstift_normalmodus needs
    // them.
    s->Pinsel->SetStyle(bsSolid);
    s->Pinsel->SetColor(s->Hintergrund);
}

} // extern "C"
