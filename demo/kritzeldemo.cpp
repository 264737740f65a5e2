// The drawing program: the left button draws straight strokes, black until the first key and
// red from then on; a double-click ends it, ESC ends it at once.
#include <kritzelbau.h>

Bildschirm* Fenster;

int main() {
    Fenster = new Bildschirm;
    Buntstift* Malstift = new Buntstift;
    Tastatur* Tasten = new Tastatur;
    Maus* Zeiger = new Maus;

    do {
        Malstift->Heben();
        if (Tasten->TasteVorhanden()) Malstift->Einfaerben(255);
        if (Zeiger->Unten()) {
            double x = Zeiger->PosX(); // x first, then y: each is a fresh query
            double y = Zeiger->PosY();
            Malstift->GeheZu(x, y);
            Malstift->Kreis(1.0);
            while (Zeiger->Unten()) {
            }
            Malstift->Senken();
            x = Zeiger->PosX();
            y = Zeiger->PosY();
            Malstift->GeheZu(x, y);
        }
    } while (!Zeiger->Doppelklick());

    delete Malstift;
    delete Zeiger;
    delete Tasten;
    delete Fenster;
    return 0;
}
