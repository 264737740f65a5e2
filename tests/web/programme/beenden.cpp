// Draws and deletes its window: the "Beenden" dialog, then the end.
#include <kritzelbau.h>

int main() {
    Bildschirm* fenster = new Bildschirm;
    Buntstift* stift = new Buntstift;
    stift->GeheZu(100, 100);
    stift->Kreis(40);
    delete stift;
    delete fenster;
}
