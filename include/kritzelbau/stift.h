#pragma once

#include "basis.h"

#include <cstdint>
#include <memory>
#include <string>

// A turtle pen on the window's canvas. Every operation but the constructor first processes
// pending messages, so any of them may end the program (ESC, the window closed).
// Positions are client pixels, y downwards; the heading is in degrees, 0 right, 90 up.
class KRITZELBAU_API Stift : public kb::TObject {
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

    // Every field is zero until the constructor sets it.
    kb::TCanvas* Leinwand = nullptr;    // the window's, borrowed
    std::unique_ptr<kb::TPen> Feder;    // copied onto the canvas before each drawing
    std::unique_ptr<kb::TBrush> Pinsel; // likewise
    kb::TColor Stiftfarbe{};
    bool Abgesenkt = false;
    kb::TBrushStyle Fuellstil{};
    kb::TColor Hintergrund{};
    std::int32_t Strichbreite{};
    double Kurs = 0;
    std::uint8_t Modus = 0; // 0 normal, 1 erasing, 2 inverting
    double X = 0;
    double Y = 0;

  private:
    void Figur(void (kb::TCanvas::*zeichnen)(int, int, int, int), double l, double t, double r,
               double b);
};
