// Turtle-Figuren: das Haus vom Nikolaus in einem Zug und eine eckige Spirale.
#include <kritzelbau.h>

#include <cmath>

int main() {
    Bildschirm* fenster = new Bildschirm;
    Stift* stift = new Stift; // ein Stift braucht das Fenster: also erst danach

    // Das Haus vom Nikolaus: acht Linien, ohne den Stift abzuheben.
    // Die Wand ist a lang; die Diagonale im Quadrat ist nach Pythagoras a mal Wurzel 2,
    // und jede Dachseite ist halb so lang wie die Diagonale.
    double a = 200;
    double diagonale = std::sqrt(2.0) * a;

    stift->GeheZu(60, 360); // unten links; der neue Stift ist gehoben und zeichnet nicht
    stift->Senken();
    stift->Gehe(a); // Richtung 0: nach rechts
    stift->Drehe(135);
    stift->Gehe(diagonale); // quer nach oben links
    stift->Drehe(-135);     // negative Winkel drehen rechts herum
    stift->Gehe(a);
    stift->Drehe(135);
    stift->Gehe(diagonale / 2); // das Dach hinauf
    stift->Drehe(90);
    stift->Gehe(diagonale / 2); // und wieder hinunter
    stift->Drehe(45);
    stift->Gehe(a); // Richtung 270: nach unten
    stift->Drehe(135);
    stift->Gehe(diagonale); // quer nach oben rechts
    stift->Drehe(-135);
    stift->Gehe(a); // fertig: unten rechts
    stift->Heben();
    stift->GeheZu(90, 380);
    stift->TextAusgeben("Das Haus vom Nikolaus");

    // Eine eckige Spirale: jede Seite ist 6 Pixel länger als die vorige.
    stift->GeheZu(560, 210);
    stift->RichteAus(0);
    stift->Senken();
    for (int i = 1; i <= 40; i++) {
        stift->Gehe(6 * i);
        stift->Drehe(90); // links herum
    }
    stift->Heben();
    stift->GeheZu(510, 380);
    stift->TextAusgeben("Eine eckige Spirale");

    delete stift;
    delete fenster; // zeigt "Beenden" und wartet auf OK
    return 0;
}
