#include "stift.h"
#include "forms.h"

#include "lehrhilfen.h"
#include "runtime.h"
#include "zustand.h"

#include <cmath>
#include <cstdint>

using namespace kb;

using kb::Pumpen;

namespace {

constexpr long double kPi = 3.14159265358979323851L; // to a 64-bit mantissa

} // namespace

Stift::Stift() : Stift(Aufgeschoben{}) { Normalmodus(); }

Stift::Stift(Aufgeschoben) {
    TForm* f = Screen->ActiveForm();
    if (!f) {
        MessageDlg("Ein Stift wurde OHNE oder VOR dem Bildschirm initialisiert.", mtError, {mbOK},
                   0);
        Halt(0);
    }
    Leinwand = f->Canvas();
    Feder = std::make_unique<TPen>();
    Pinsel = std::make_unique<TBrush>();
    Stiftfarbe = clBlack;
    Hintergrund = f->Color();
    Abgesenkt = false;
    Kurs = 0;
    Modus = 0;
    Strichbreite = 1;
    Fuellstil = bsClear;
    X = 0;
    Y = 0;
    Leinwand->MoveTo(Round(X), Round(Y));
    Feder->SetColor(f->Color());
    Feder->SetWidth(1);
    Pinsel->SetColor(Hintergrund);
    Pinsel->SetStyle(Fuellstil);
    // The last step, Normalmodus of the object's own class, is the most derived constructor's:
    // only there does the call reach that class's version.
}

Stift::~Stift() {
    Pumpen();
    if (lehrhilfen::zustand.an) lehrhilfen::weg();
    Feder.reset();
    Pinsel.reset();
}

void Stift::Gehe(double d) {
    Pumpen();
    const double k = Kurs;
    // Equal headings give the same angle, also 0 and -0; a turtle mostly walks on as it last did.
    kb::Kurswinkel* w = LetzterKurswinkel;
    if (!w->Belegt || w->Kurs != k) {
        const bool ganz = k >= 0 && k < kGanzeGrade && k == static_cast<int>(k); // 0-359
        w = &Winkeltafel[ganz ? static_cast<int>(k) : kGanzeGrade];
        if (!w->Belegt || w->Kurs != k) {
            const long double a = (90 - static_cast<long double>(k)) * kPi / 180;
            SinCos(a, w->Sinus, w->Kosinus);
            w->Kurs = k;
            w->Belegt = true;
        }
        LetzterKurswinkel = w;
    }
    const long double x = X + d * w->Sinus;
    const long double y = Y - d * w->Kosinus;
    GeheZu(static_cast<double>(x), static_cast<double>(y));
}

void Stift::GeheZu(double x, double y) {
    Pumpen();
    const int x0 = Round(X), y0 = Round(Y), x1 = Round(x), y1 = Round(y);
    Leinwand->MoveTo(x0, y0);
    X = x;
    Y = y;
    Leinwand->SetPen(*Feder);
    Leinwand->SetBrush(*Pinsel);
    if (Abgesenkt) {
        Leinwand->LineTo(x1, y1);
        Leinwand->SetPixel(x1, y1, Feder->Color());
    } else {
        Leinwand->MoveTo(x1, y1);
    }
    KB_LEHRHILFE(X, Y, Kurs, Abgesenkt);
}

void Stift::Drehe(double w) {
    Pumpen();
    Kurs = static_cast<double>(static_cast<long double>(Kurs) + w);
    // Repeated subtraction of 360 is exact and equals the remainder; the remainder also ends
    // where the loop would not (beyond 2^56). An infinite heading has none: it becomes NaN.
    // NaN and negative headings stay as they are.
    if (Kurs >= 360) Kurs = std::fmod(Kurs, 360.0);
    KB_LEHRHILFE(X, Y, Kurs, false);
}

void Stift::RichteAus(double w) {
    Pumpen();
    Kurs = w;
    KB_LEHRHILFE(X, Y, Kurs, false);
}

void Stift::Senken() {
    Pumpen();
    Feder->SetColor(Modus == 1 ? Hintergrund : Stiftfarbe);
    Abgesenkt = true;
}

void Stift::Heben() {
    Pumpen();
    Feder->SetColor(Hintergrund);
    Abgesenkt = false;
}

void Stift::Normalmodus() {
    Pumpen();
    Modus = 0;
    Feder->SetWidth(Strichbreite);
    Feder->SetColor(Stiftfarbe);
    Feder->SetMode(pmCopy);
}

void Stift::Radiermodus() {
    Pumpen();
    Modus = 1;
    Feder->SetWidth(Strichbreite);
    Feder->SetMode(pmCopy);
    Feder->SetColor(Hintergrund);
}

void Stift::Umkehrmodus() {
    Pumpen();
    Modus = 2;
    Feder->SetWidth(Strichbreite);
    Feder->SetColor(Stiftfarbe);
    Feder->SetMode(pmNotXor);
}

// Rechteck's and Kreis's steps. The corners are the position plus the offsets, added in
// extended precision after Senken (a derived pen's may move it), then truncated toward zero.
[[gnu::always_inline]] inline void Stift::Figur(void (TCanvas::*zeichnen)(int, int, int, int),
                                                double l, double t, double r, double b) {
    Pumpen();
    const bool war_abgesenkt = Abgesenkt;
    Senken();
    Leinwand->SetPen(*Feder);
    Leinwand->SetBrush(*Pinsel);
    Leinwand->Brush()->SetStyle(Fuellstil);
    const long double x = X, y = Y;
    (Leinwand->*zeichnen)(Trunc(x + l), Trunc(y + t), Trunc(x + r), Trunc(y + b));
    if (!war_abgesenkt) Heben();
    KB_LEHRHILFE(X, Y, Kurs, true);
}

void Stift::Rechteck(double w, double h) { Figur(&TCanvas::Rectangle, 0, 0, w, h); }

void Stift::Kreis(double r) { Figur(&TCanvas::Ellipse, -r, -r, r, r); }

double Stift::PosX() {
    Pumpen();
    return X;
}

double Stift::PosY() {
    Pumpen();
    return Y;
}

double Stift::Richtung() {
    Pumpen();
    return Kurs;
}

void Stift::Beschrifte(std::string s) {
    for (char& c : s)
        if (kb::Steuerzeichen[static_cast<unsigned char>(c)]) c = ' ';
    Pumpen();
    const bool war_abgesenkt = Abgesenkt;
    Pinsel->SetColor(Hintergrund);
    Heben();
    GeheZu(X, Y);
    Leinwand->SetPen(*Feder);
    Leinwand->Font()->SetColor(Modus == 1 ? Hintergrund : Stiftfarbe);
    Leinwand->Brush()->SetStyle(Fuellstil);
    // Outside the window the pixel has no colour (clInvalid): the box comes out white.
    const TPoint p = Leinwand->PenPos();
    Leinwand->Brush()->SetColor(Leinwand->Pixel(p.X, p.Y));
    const int w = Leinwand->TextOut(p.X, p.Y, s); // TextWidth of the copy, from the same pass
    GeheZu(static_cast<double>(static_cast<long double>(X) + w), Y);
    if (war_abgesenkt)
        Senken();
    else
        Heben();
    Pinsel->SetColor(Stiftfarbe);
    KB_LEHRHILFE(X, Y, Kurs, true);
}

void Stift::TextAusgeben(std::string s) {
    Pumpen();
    Beschrifte(std::move(s));
}

void Stift::ZahlAusgeben(double v) {
    Pumpen();
    Beschrifte(FloatToStr(static_cast<long double>(v)));
}
