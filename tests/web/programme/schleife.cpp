// Draws, then loops for ever without calling the library.
#include <kritzelbau.h>

int main() {
    Bildschirm* fenster = new Bildschirm;
    Buntstift* stift = new Buntstift;
    stift->GeheZu(80, 60);
    stift->Einfaerben(255);
    stift->Rechteck(150, 150);
    volatile unsigned long n = 0;
    for (;;) n = n + 1;
    delete stift;
    delete fenster;
}
