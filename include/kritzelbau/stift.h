#pragma once

#include "basis.h"
#include "kritzelbau_c.h"

#include <cstdint>
#include <string>

// A turtle pen on the window's canvas. Every operation but the constructor first processes
// pending messages, so any of them may end the program (ESC, the window closed).
// Positions are client pixels, y downwards; the heading is in degrees, 0 right, 90 up.
// The operations that call others call them virtually, here on the program's side: a derived
// pen's replacement runs (Gehe calls its GeheZu). The library does the rest.
class Stift : public kb::TObject, protected kritzelbau_stift {
  public:
    Stift() : Stift(Aufgeschoben{}) {
        Normalmodus();
    } // needs the window: else an error, and the end
    ~Stift() override { kritzelbau_stift_freigeben(Felder()); }
    Stift(const Stift&) = delete;
    Stift& operator=(const Stift&) = delete;

    virtual void Beschrifte(std::string s); // text at the pen; codes 0-28 written as blanks
    virtual void Gehe(double d) {           // forward along the heading
        double x, y;
        kritzelbau_stift_gehe(Felder(), d, &x, &y);
        GeheZu(x, y);
    }
    // A lowered pen draws, both end points included.
    virtual void GeheZu(double x, double y) { kritzelbau_stift_gehezu(Felder(), x, y); }
    // Counter-clockwise; reduced below 360, never raised.
    virtual void Drehe(double w) { kritzelbau_stift_drehe(Felder(), w); }
    virtual void RichteAus(double w) { kritzelbau_stift_richteaus(Felder(), w); } // as given
    virtual void Senken() { kritzelbau_stift_senken(Felder()); }
    virtual void Heben() { kritzelbau_stift_heben(Felder()); }
    virtual void Normalmodus() { kritzelbau_stift_normalmodus(Felder()); }
    // Draws in the background colour.
    virtual void Radiermodus() { kritzelbau_stift_radiermodus(Felder()); }
    // Inverts what it draws over (a black pen).
    virtual void Umkehrmodus() { kritzelbau_stift_umkehrmodus(Felder()); }
    virtual void Rechteck(double w, double h); // from the pen, w right and h down
    virtual void Kreis(double r);              // around the pen
    virtual double PosX() {
        kritzelbau_abarbeiten();
        return X;
    }
    virtual double PosY() {
        kritzelbau_abarbeiten();
        return Y;
    }
    virtual double Richtung() {
        kritzelbau_abarbeiten();
        return Kurs;
    }
    virtual void TextAusgeben(std::string s) {
        kritzelbau_abarbeiten();
        Beschrifte(std::move(s));
    }
    virtual void ZahlAusgeben(double v); // 15 significant digits, the locale's separator

  protected:
    struct Aufgeschoben {}; // for derived pens: construct, but leave Normalmodus to them
    explicit Stift(Aufgeschoben) : kritzelbau_stift{} { kritzelbau_stift_anlegen(Felder()); }
    kritzelbau_stift* Felder() { return this; } // the fields, as the library takes them

    // The fields (kritzelbau_c.h), zero until the constructor sets them:
    //   Leinwand     kb::TCanvas*     the window's, borrowed
    //   Feder        kb::TPen*        owned; copied onto the canvas before each drawing
    //   Pinsel       kb::TBrush*      owned; likewise
    //   Stiftfarbe   kb::TColor
    //   Abgesenkt    bool
    //   Fuellstil    kb::TBrushStyle
    //   Hintergrund  kb::TColor
    //   Strichbreite std::int32_t
    //   Kurs         double
    //   Modus        std::uint8_t     0 normal, 1 erasing, 2 inverting
    //   X, Y         double
};

inline void Stift::Beschrifte(std::string s) {
    kritzelbau_abarbeiten();
    const bool war_abgesenkt = Abgesenkt;
    kritzelbau_pinsel_faerben(Pinsel, Hintergrund);
    Heben();
    GeheZu(X, Y);
    // A text longer than 2 GiB is cut there: no window shows it anyway.
    const std::int32_t n = s.size() > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<std::int32_t>(s.size());
    GeheZu(kritzelbau_stift_beschrifte(Felder(), s.data(), n), Y);
    if (war_abgesenkt)
        Senken();
    else
        Heben();
    kritzelbau_pinsel_faerben(Pinsel, Stiftfarbe);
}

inline void Stift::Rechteck(double w, double h) {
    kritzelbau_abarbeiten();
    const bool war_abgesenkt = Abgesenkt;
    Senken();
    kritzelbau_stift_rechteck(Felder(), w, h);
    if (!war_abgesenkt) Heben();
}

inline void Stift::Kreis(double r) {
    kritzelbau_abarbeiten();
    const bool war_abgesenkt = Abgesenkt;
    Senken();
    kritzelbau_stift_kreis(Felder(), r);
    if (!war_abgesenkt) Heben();
}

inline void Stift::ZahlAusgeben(double v) {
    kritzelbau_abarbeiten();
    char text[64]; // the longest, "-1,23456789012346E-308", has 22
    const std::int32_t n = kritzelbau_zahltext(v, text, sizeof text);
    Beschrifte(std::string(text, static_cast<std::size_t>(n < 64 ? n : 63)));
}
