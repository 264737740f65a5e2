// A pen made before the window: the library's error dialog, then the end.
#include <kritzelbau.h>

int main() {
    Buntstift* stift = new Buntstift;
    Bildschirm* fenster = new Bildschirm;
    delete stift;
    delete fenster;
}
