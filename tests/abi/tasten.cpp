// A keyboard loop: a spiral until a key comes (from the script), then where the mouse was.
#include "zeige.h"

#include <kritzelbau.h>

int main() {
    Bildschirm* fenster = new Bildschirm;
    Stift* stift = new Stift;
    Tastatur* tastatur = new Tastatur;
    Maus* maus = new Maus;
    stift->GeheZu(400, 300);
    stift->Senken();
    int schritte = 0;
    while (!tastatur->TasteVorhanden() && schritte < 100000) {
        stift->Gehe(0.5 + schritte / 50.0);
        stift->Drehe(13);
        ++schritte;
    }
    const bool unten = maus->Unten();
    const bool doppelklick = maus->Doppelklick();
    std::printf("schritte %d unten %d doppelklick %d\n", schritte, unten, doppelklick);
    zeige("maus_x", maus->PosX());
    zeige("maus_y", maus->PosY());
    zeige("x", stift->PosX());
    delete maus;
    delete tastatur;
    delete stift;
    delete fenster;
}
