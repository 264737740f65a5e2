// The README's star with a label and a number, where the pen stands after them printed.
#include "zeige.h"

#include <kritzelbau.h>

int main() {
    Bildschirm* fenster = new Bildschirm;
    Buntstift* stift = new Buntstift;
    stift->GeheZu(200, 300);
    stift->Einfaerben(10);
    stift->Senken();
    for (int i = 0; i < 5; i++) {
        stift->Gehe(150);
        stift->Drehe(144);
    }
    stift->Heben();
    stift->GeheZu(200, 330);
    stift->Beschrifte("Ein Stern\tmit Tab");
    stift->ZahlAusgeben(1.0 / 3);
    zeige("x", stift->PosX());
    zeige("y", stift->PosY());
    zeige("kurs", stift->Richtung());
    delete stift;
    delete fenster;
}
