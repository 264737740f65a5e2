// Klicken: jeder Klick malt einen Kreis unter den Mauszeiger, blau bis zur ersten Taste und
// danach rot; ein Doppelklick beendet das Programm.
#include <kritzelbau.h>

int main() {
    Bildschirm* fenster = new Bildschirm;
    Buntstift* stift = new Buntstift;
    Tastatur* tasten = new Tastatur;
    Maus* maus = new Maus;

    stift->GeheZu(20, 20);
    stift->TextAusgeben("Klicke ins Fenster! Nach einer Taste werden die Kreise rot. "
                        "Ein Doppelklick beendet.");
    stift->Fuellart(1); // die Kreise voll ausmalen

    do {
        // Die Tastatur sagt nur, OB schon einmal eine Taste gedrückt wurde: dann für immer rot.
        if (tasten->TasteVorhanden()) {
            stift->Einfaerben(10); // rot
        } else {
            stift->Einfaerben(1); // blau
        }
        if (maus->Unten()) {
            double x = maus->PosX();
            double y = maus->PosY();
            stift->GeheZu(x, y); // der Stift ist gehoben: kein Strich dorthin
            stift->Kreis(20);
            while (maus->Unten()) {
                // warten, bis die Maustaste losgelassen ist: ein Kreis je Klick
            }
        }
    } while (!maus->Doppelklick());

    delete stift;
    delete maus;
    delete tasten;
    delete fenster;
    return 0;
}
