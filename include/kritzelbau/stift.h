#pragma once

#include "basis.h"
#include "kritzelbau_c.h"

#include <cstdint>
#include <string>

// A turtle pen on the window's canvas. Every operation but the constructor first processes
// pending messages, so any of them may end the program (ESC, the window closed).
// Positions are client pixels, y downwards; the heading is in degrees, 0 right, 90 up.
// Operations that call others call them virtually, here in the program (below the class): a
// derived pen's replacement runs, as Gehe's GeheZu. The library does the rest.
class Stift : public kb::TObject, protected kritzelbau_stift {
  public:
    Stift(); // needs the window: otherwise an error dialog, and the program ends
    ~Stift() override;
    Stift(const Stift&) = delete;
    Stift& operator=(const Stift&) = delete;

    virtual void Beschrifte(std::string s);  // text at the pen; codes 0-28 written as blanks
    virtual void Gehe(double d);             // forward along the heading
    virtual void GeheZu(double x, double y); // a lowered pen draws, both end points included
    virtual void Drehe(double w);            // counter-clockwise; reduced below 360, never raised
    virtual void RichteAus(double w);        // sets the heading as given
    virtual void Senken();
    virtual void Heben();
    virtual void Normalmodus();
    virtual void Radiermodus();                // draws in the background colour
    virtual void Umkehrmodus();                // inverts what it draws over (a black pen)
    virtual void Rechteck(double w, double h); // from the pen, w right and h down
    virtual void Kreis(double r);              // around the pen
    virtual double PosX();
    virtual double PosY();
    virtual double Richtung();
    virtual void TextAusgeben(std::string s);
    virtual void ZahlAusgeben(double v); // 15 significant digits, the locale's separator

  protected:
    struct Aufgeschoben {}; // for derived pens: construct, but leave Normalmodus to them
    explicit Stift(Aufgeschoben);
    kritzelbau_stift* Felder() { return this; } // the fields, as the library takes them

    // The fields (kritzelbau_c.h), zero until the constructor sets them:
    //   Leinwand      kb::TCanvas*     the window's, borrowed
    //   Feder         kb::TPen*        owned; copied onto the canvas before each drawing
    //   Pinsel        kb::TBrush*      owned; likewise
    //   Stiftfarbe    kb::TColor
    //   Abgesenkt     bool
    //   Fuellstil     kb::TBrushStyle
    //   Hintergrund   kb::TColor
    //   Strichbreite  std::int32_t
    //   Kurs          double
    //   Modus         std::uint8_t     0 normal, 1 erasing, 2 inverting
    //   X, Y          double
};

inline Stift::Stift() : Stift(Aufgeschoben{}) { Normalmodus(); }
inline Stift::Stift(Aufgeschoben) : kritzelbau_stift{} { kritzelbau_stift_anlegen(Felder()); }
inline Stift::~Stift() { kritzelbau_stift_freigeben(Felder()); }

inline void Stift::Gehe(double d) {
    double x, y;
    kritzelbau_stift_gehe(Felder(), d, &x, &y);
    GeheZu(x, y);
}

inline void Stift::GeheZu(double x, double y) { kritzelbau_stift_gehezu(Felder(), x, y); }
inline void Stift::Drehe(double w) { kritzelbau_stift_drehe(Felder(), w); }
inline void Stift::RichteAus(double w) { kritzelbau_stift_richteaus(Felder(), w); }
inline void Stift::Senken() { kritzelbau_stift_senken(Felder()); }
inline void Stift::Heben() { kritzelbau_stift_heben(Felder()); }
inline void Stift::Normalmodus() { kritzelbau_stift_normalmodus(Felder()); }
inline void Stift::Radiermodus() { kritzelbau_stift_radiermodus(Felder()); }
inline void Stift::Umkehrmodus() { kritzelbau_stift_umkehrmodus(Felder()); }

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

inline double Stift::PosX() {
    kritzelbau_abarbeiten();
    return X;
}

inline double Stift::PosY() {
    kritzelbau_abarbeiten();
    return Y;
}

inline double Stift::Richtung() {
    kritzelbau_abarbeiten();
    return Kurs;
}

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

inline void Stift::TextAusgeben(std::string s) {
    kritzelbau_abarbeiten();
    Beschrifte(std::move(s));
}

inline void Stift::ZahlAusgeben(double v) {
    kritzelbau_abarbeiten();
    char text[64]; // the longest, "-1,23456789012346E-308", has 22
    const std::int32_t n = kritzelbau_zahltext(v, text, sizeof text);
    Beschrifte(std::string(text, static_cast<std::size_t>(n < 64 ? n : 63)));
}
