// A pupil's program of figures without text: every primitive the rasterizer draws, so that its
// pixels can be compared between two builds (the Linux one and the Windows one under Wine).
// Says "fertig" on stdout once drawn, then waits for a key.
#include <kritzelbau.h>

#include <cstdio>

int main() {
    Bildschirm* fenster = new Bildschirm;
    Buntstift* stift = new Buntstift;
    Tastatur* tastatur = new Tastatur;

    // A star of lines in every direction, none of them easy for a rasterizer.
    stift->GeheZu(200, 200);
    for (int i = 0; i < 36; i++) {
        stift->Einfaerben(i % 16);
        stift->Senken();
        stift->Gehe(150 + i);
        stift->Heben();
        stift->GeheZu(200, 200);
        stift->Drehe(10.3);
    }
    // Filled and hatched rectangles and circles.
    for (int art = 1; art <= 5; art++) {
        stift->Einfaerben(art + 8);
        stift->Fuellart(art);
        stift->GeheZu(400 + 70 * art, 60);
        stift->Rechteck(55, 40 + 7 * art);
        stift->GeheZu(430 + 70 * art, 200);
        stift->Kreis(5 + 6 * art);
    }
    // Inverting over what is there, erasing part of it.
    stift->Fuellart(1);
    stift->Umkehrmodus();
    stift->GeheZu(450, 150);
    stift->Rechteck(200, 120);
    stift->Radiermodus();
    stift->GeheZu(520, 170);
    stift->Kreis(30);
    stift->Normalmodus();
    // A turtle spiral, tiny circles and a one-pixel rectangle.
    stift->Einfaerben(4);
    stift->GeheZu(200, 470);
    stift->RichteAus(0);
    stift->Senken();
    for (int i = 1; i <= 60; i++) {
        stift->Gehe(2.5 * i);
        stift->Drehe(59);
    }
    stift->Heben();
    for (int r = 0; r <= 4; r++) {
        stift->GeheZu(500 + 20 * r, 450);
        stift->Kreis(r);
    }
    stift->GeheZu(650, 450);
    stift->Rechteck(1, 1);

    std::printf("fertig\n");
    std::fflush(stdout);
    while (!tastatur->TasteVorhanden()) {
    }
    delete tastatur;
    delete stift;
    delete fenster;
    return 0;
}
