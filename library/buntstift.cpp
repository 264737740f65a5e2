#include "buntstift.h"
#include "forms.h"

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
        return bsClear;
    }
}

} // namespace

TColor Farbwert(std::int32_t n) {
    const auto u = static_cast<std::uint32_t>(n); // negative numbers are colour values too
    return u <= 12 ? kFarben[u] : n;
}

// Stift's construction, then its last step: this class's Normalmodus, while Fenster and
// Fuellfarbe are still zero.
Buntstift::Buntstift() : Stift(Aufgeschoben{}) {
    Normalmodus();
    Fenster = Screen->ActiveForm();
    Einfaerben(0);
    Fuellart(0);
    kb::Schriftname = Leinwand->Font()->Name();
}

void Buntstift::Einfaerben(std::int32_t n) {
    kb::Pumpen();
    const TColor c = Farbwert(n);
    Stiftfarbe = c;
    Feder->SetColor(c);
    Fuellfarbe = c;
    Pinsel->SetColor(c);
    Leinwand->Font()->SetColor(c);
}

void Buntstift::Fuellart(std::int32_t n) {
    kb::Pumpen();
    const TBrushStyle s = Muster(n);
    Fuellstil = s;
    Pinsel->SetColor(Fuellfarbe); // colour before style: a clear brush given a colour turns solid
    Pinsel->SetStyle(s);
}

void Buntstift::Normalmodus() {
    Stift::Normalmodus();
    Pinsel->SetStyle(Fuellstil);
    Pinsel->SetColor(Fuellfarbe);
}

void Buntstift::Radiermodus() {
    Stift::Radiermodus();
    Pinsel->SetStyle(bsSolid);
    Pinsel->SetColor(Hintergrund);
}
