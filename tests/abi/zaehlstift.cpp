// A pupil's pen that counts its GeheZu and Senken calls: the pen's own operations (Gehe,
// Beschrifte, Rechteck) must reach the replacements. Destroyed through a Stift pointer. And a
// pen whose GeheZu throws: the exception reaches main through Gehe, with no library between.
#include "zeige.h"

#include <kritzelbau.h>

#include <stdexcept>

class MeinStift : public Buntstift {
  public:
    int zuege = 0, senkungen = 0;
    void GeheZu(double x, double y) override {
        ++zuege;
        Buntstift::GeheZu(x, y);
    }
    void Senken() override {
        ++senkungen;
        Einfaerben(senkungen % 2 ? 1 : 5); // blue and green in turn
        Buntstift::Senken();
    }
};

class Mauerstift : public Stift {
  public:
    void GeheZu(double x, double y) override {
        if (x > 300) throw std::runtime_error("Mauer");
        Stift::GeheZu(x, y);
    }
};

int main() {
    Bildschirm* fenster = new Bildschirm;
    MeinStift* stift = new MeinStift;
    stift->GeheZu(100, 100); // 1
    stift->Senken();
    for (int i = 0; i < 4; i++) { // 4
        stift->Gehe(80);
        stift->Drehe(90);
    }
    stift->Fuellart(1);
    stift->Rechteck(30, 20); // Senken
    stift->Heben();
    stift->GeheZu(100, 200);       // 1
    stift->TextAusgeben("Zähler"); // 2
    stift->Kreis(10);              // Senken
    stift->ZahlAusgeben(2.5);      // 2
    std::printf("gehezu %d senken %d\n", stift->zuege, stift->senkungen);
    zeige("x", stift->PosX());
    Stift* als_stift = stift;
    delete als_stift;
    Mauerstift* mauer = new Mauerstift;
    try {
        for (int i = 0; i < 10; i++) mauer->Gehe(100);
    } catch (const std::exception& e) {
        std::printf("gefangen: %s bei x %g\n", e.what(), mauer->PosX());
    }
    delete mauer;
    delete fenster;
}
