// Die Farbnummern 0 bis 12 und die Füllarten 0 bis 4 eines Buntstifts.
#include <kritzelbau.h>

#include <string>

int main() {
    Bildschirm* fenster = new Bildschirm;
    Buntstift* stift = new Buntstift;

    stift->GeheZu(20, 20);
    stift->TextAusgeben("Die Farbnummern 0 bis 12 (7 und 9 sind dasselbe Pink)");

    // Ein ausgemaltes Kästchen je Farbnummer, die Nummer darunter.
    for (int farbe = 0; farbe <= 12; farbe++) {
        double x = 20 + 56 * farbe;
        stift->GeheZu(x, 50);
        stift->Einfaerben(farbe);
        stift->Fuellart(1); // voll ausmalen
        stift->Rechteck(44, 44);
        // Ein schwarzer Rand: sonst sieht man das weiße Kästchen (11) nicht.
        stift->Einfaerben(0);
        stift->Fuellart(0); // nicht ausmalen
        stift->Rechteck(44, 44);
        stift->GeheZu(x + 16, 100);
        stift->ZahlAusgeben(farbe);
    }

    stift->GeheZu(20, 150);
    stift->TextAusgeben("Die Füllarten 0 bis 4, alle in Blau (Farbe 1)");

    std::string namen[5] = {"0: leer", "1: voll", "2: Gitter", "3: schräg", "4: waagrecht"};
    for (int art = 0; art <= 4; art++) {
        double x = 75 + 140 * art; // die Mitte des Kreises
        stift->GeheZu(x, 240);
        stift->Einfaerben(1);
        stift->Fuellart(art);
        stift->Kreis(50);
        stift->GeheZu(x - 45, 300);
        stift->Einfaerben(0); // die Beschriftung schwarz
        stift->TextAusgeben(namen[art]);
    }

    delete stift;
    delete fenster;
    return 0;
}
