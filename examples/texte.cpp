// Texte und Zahlen: der Stift schreibt, wo er steht, und steht danach am Ende des Textes.
#include <kritzelbau.h>

#include <cmath>

int main() {
    Bildschirm* fenster = new Bildschirm;
    Buntstift* stift = new Buntstift;

    // Die Überschrift blau und unterstrichen.
    stift->GeheZu(40, 30);
    stift->Einfaerben(1);
    stift->TextAusgeben("Texte und Zahlen");
    stift->GeheZu(40, 48);
    stift->Senken();
    stift->GeheZu(300, 48);
    stift->Heben(); // sonst zieht das nächste GeheZu einen Strich
    stift->Einfaerben(0);

    // Die linke obere Ecke des Textes liegt genau am Stift.
    stift->GeheZu(40, 70);
    stift->TextAusgeben("Ein Stift schreibt dort, wo er steht.");
    stift->GeheZu(40, 90);
    stift->TextAusgeben("Danach steht er am Ende des Textes: ");
    stift->TextAusgeben("so geht es in derselben Zeile weiter.");
    stift->GeheZu(40, 110);
    stift->TextAusgeben("Grüße, Ähre, Öl, Straße");

    // Zahlen schreibt ZahlAusgeben mit höchstens 15 Stellen.
    stift->GeheZu(40, 150);
    stift->TextAusgeben("1/3 = ");
    stift->ZahlAusgeben(1.0 / 3); // 1/3 wäre 0: zwei ganze Zahlen teilen ganzzahlig
    stift->GeheZu(40, 170);
    stift->TextAusgeben("2.5 = ");
    stift->ZahlAusgeben(2.5);
    stift->GeheZu(40, 190);
    stift->TextAusgeben("1e20 = ");
    stift->ZahlAusgeben(1e20); // so große Zahlen mit Exponent

    // Eine Tabelle der Quadratwurzeln.
    stift->GeheZu(40, 230);
    stift->TextAusgeben("Zahl");
    stift->GeheZu(100, 230);
    stift->TextAusgeben("Wurzel");
    for (int i = 1; i <= 10; i++) {
        stift->GeheZu(40, 230 + 20 * i);
        stift->ZahlAusgeben(i);
        stift->GeheZu(100, 230 + 20 * i);
        stift->ZahlAusgeben(std::sqrt(i));
    }

    delete stift;
    delete fenster;
    return 0;
}
