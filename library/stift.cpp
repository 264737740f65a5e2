// The pen's part of each operation (kritzelbau_c.h); the calls of one operation to another are
// the header's (stift.h), on the program's side.
#include "forms.h"
#include "kritzelbau_c.h"

#include "lehrhilfen.h"
#include "runtime.h"
#include "zustand.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

using namespace kb;

namespace {

// The fields' C++ types have the sizes of their C ones (kritzelbau_c.h): one layout for both.
static_assert(sizeof(kritzelbau_fuellstil) == sizeof(std::uint8_t) && sizeof(bool) == 1 &&
                  sizeof(kb::TColor) == sizeof(std::int32_t),
              "kritzelbau_stift must have one layout in C and in C++");

// Rechteck's and Kreis's drawing, after the caller's Senken: the corners are the position plus
// the offsets, added in extended precision after Senken (a derived pen's may move it), then
// truncated toward zero.
[[gnu::always_inline]] inline void Figur(kritzelbau_stift* s,
                                         void (TCanvas::*zeichnen)(int, int, int, int), double l,
                                         double t, double r, double b) {
    TCanvas* c = s->Leinwand;
    c->SetPen(*s->Feder);
    c->SetBrush(*s->Pinsel);
    c->Brush()->SetStyle(s->Fuellstil);
    const Extended x = s->X, y = s->Y;
    (c->*zeichnen)(Trunc(x + l), Trunc(y + t), Trunc(x + r), Trunc(y + b));
    KB_LEHRHILFE(s->X, s->Y, s->Kurs, true);
}

} // namespace

extern "C" {

void kritzelbau_stift_anlegen(kritzelbau_stift* s) noexcept {
    TForm* f = Screen->ActiveForm();
    if (!f) {
        MessageDlg("Ein Stift wurde OHNE oder VOR dem Bildschirm initialisiert.", mtError, {mbOK},
                   0);
        Halt(0);
    }
    s->Leinwand = f->Canvas();
    s->Feder = new TPen;
    s->Pinsel = new TBrush;
    s->Stiftfarbe = clBlack;
    s->Hintergrund = f->Color();
    s->Abgesenkt = false;
    s->Kurs = 0;
    s->Modus = 0;
    s->Strichbreite = 1;
    s->Fuellstil = bsClear;
    s->X = 0;
    s->Y = 0;
    s->Leinwand->MoveTo(Round(s->X), Round(s->Y));
    s->Feder->SetColor(f->Color());
    s->Feder->SetWidth(1);
    s->Pinsel->SetColor(s->Hintergrund);
    s->Pinsel->SetStyle(s->Fuellstil);
    // The last step, Normalmodus of the object's own class, is the caller's: only there does
    // the call reach that class's version.
}

void kritzelbau_stift_freigeben(kritzelbau_stift* s) noexcept {
    Eingabepuffer->Abarbeiten();
    if (lehrhilfen::zustand.an) lehrhilfen::weg();
    delete s->Feder;
    delete s->Pinsel;
    s->Feder = nullptr;
    s->Pinsel = nullptr;
}

void kritzelbau_stift_gehe(kritzelbau_stift* s, double d, double* ziel_x, double* ziel_y) noexcept {
    Eingabepuffer->Abarbeiten();
    const double k = s->Kurs;
    // Equal headings give the same angle, also 0 and -0; a turtle mostly walks on as it last did.
    kb::Kurswinkel* w = LetzterKurswinkel;
    if (!w->Belegt || w->Kurs != k) {
        const bool ganz = k >= 0 && k < kGanzeGrade && k == static_cast<int>(k); // 0-359
        w = &Winkeltafel[ganz ? static_cast<int>(k) : kGanzeGrade];
        if (!w->Belegt || w->Kurs != k) {
            HeadingSinCos(k, w->Schritte.Sinus, w->Schritte.Kosinus);
            w->Schritte.Vergessen();
            w->Kurs = k;
            w->Belegt = true;
        }
        LetzterKurswinkel = w;
    }
    w->Schritte.Gehe(s->X, s->Y, d, *ziel_x, *ziel_y);
}

void kritzelbau_stift_gehezu(kritzelbau_stift* s, double x, double y) noexcept {
    Eingabepuffer->Abarbeiten();
    const int x0 = Round(s->X), y0 = Round(s->Y), x1 = Round(x), y1 = Round(y);
    TCanvas* c = s->Leinwand;
    c->MoveTo(x0, y0);
    s->X = x;
    s->Y = y;
    c->SetPen(*s->Feder);
    c->SetBrush(*s->Pinsel);
    if (s->Abgesenkt) {
        c->LineToAndSetPixel(x1, y1, s->Feder->Color());
    } else {
        c->MoveTo(x1, y1);
    }
    KB_LEHRHILFE(s->X, s->Y, s->Kurs, s->Abgesenkt);
}

void kritzelbau_stift_drehe(kritzelbau_stift* s, double w) noexcept {
    Eingabepuffer->Abarbeiten();
    s->Kurs = ExtendedSum(s->Kurs, w);
    // Repeated subtraction of 360 is exact and equals the remainder; the remainder also ends
    // where the loop would not (beyond 2^56). An infinite heading has none: it becomes NaN.
    // NaN and negative headings stay as they are.
    s->Kurs = HeadingBelow360(s->Kurs);
    KB_LEHRHILFE(s->X, s->Y, s->Kurs, false);
}

void kritzelbau_stift_richteaus(kritzelbau_stift* s, double w) noexcept {
    Eingabepuffer->Abarbeiten();
    s->Kurs = w;
    KB_LEHRHILFE(s->X, s->Y, s->Kurs, false);
}

void kritzelbau_stift_senken(kritzelbau_stift* s) noexcept {
    Eingabepuffer->Abarbeiten();
    s->Feder->SetColor(s->Modus == 1 ? s->Hintergrund : s->Stiftfarbe);
    s->Abgesenkt = true;
}

void kritzelbau_stift_heben(kritzelbau_stift* s) noexcept {
    Eingabepuffer->Abarbeiten();
    s->Feder->SetColor(s->Hintergrund);
    s->Abgesenkt = false;
}

void kritzelbau_stift_normalmodus(kritzelbau_stift* s) noexcept {
    Eingabepuffer->Abarbeiten();
    s->Modus = 0;
    s->Feder->SetWidth(s->Strichbreite);
    s->Feder->SetColor(s->Stiftfarbe);
    s->Feder->SetMode(pmCopy);
}

void kritzelbau_stift_radiermodus(kritzelbau_stift* s) noexcept {
    Eingabepuffer->Abarbeiten();
    s->Modus = 1;
    s->Feder->SetWidth(s->Strichbreite);
    s->Feder->SetMode(pmCopy);
    s->Feder->SetColor(s->Hintergrund);
}

void kritzelbau_stift_umkehrmodus(kritzelbau_stift* s) noexcept {
    Eingabepuffer->Abarbeiten();
    s->Modus = 2;
    s->Feder->SetWidth(s->Strichbreite);
    s->Feder->SetColor(s->Stiftfarbe);
    s->Feder->SetMode(pmNotXor);
}

void kritzelbau_stift_rechteck(kritzelbau_stift* s, double w, double h) noexcept {
    Figur(s, &TCanvas::Rectangle, 0, 0, w, h);
}

void kritzelbau_stift_kreis(kritzelbau_stift* s, double r) noexcept {
    Figur(s, &TCanvas::Ellipse, -r, -r, r, r);
}

double kritzelbau_stift_beschrifte(kritzelbau_stift* s, const char* text,
                                   std::int32_t laenge) noexcept {
    std::string t(text && laenge > 0 ? text : "", text && laenge > 0 ? laenge : 0);
    for (char& c : t)
        if (kb::Steuerzeichen[static_cast<unsigned char>(c)]) c = ' ';
    TCanvas* c = s->Leinwand;
    c->SetPen(*s->Feder);
    c->Font()->SetColor(s->Modus == 1 ? s->Hintergrund : s->Stiftfarbe);
    c->Brush()->SetStyle(s->Fuellstil);
    // Outside the window the pixel has no colour (clInvalid): the box comes out white.
    const TPoint p = c->PenPos();
    c->Brush()->SetColor(c->Pixel(p.X, p.Y));
    const int w = c->TextOut(p.X, p.Y, t); // TextWidth of the copy, from the same pass
    KB_LEHRHILFE(s->X, s->Y, s->Kurs, true);
    return ExtendedSum(s->X, w);
}

void kritzelbau_pinsel_faerben(kritzelbau_pinsel* p, std::int32_t farbe) noexcept {
    p->SetColor(farbe);
}

std::int32_t kritzelbau_zahltext(double v, char* ziel, std::int32_t groesse) noexcept {
    const std::string t = FloatToStr(static_cast<long double>(v));
    if (ziel && groesse > 0) {
        const std::size_t n = t.size() < static_cast<std::size_t>(groesse) ? t.size() : groesse - 1;
        std::memcpy(ziel, t.data(), n);
        ziel[n] = 0;
    }
    return static_cast<std::int32_t>(t.size());
}

} // extern "C"
