// The smallest program with a window: the page's first frame is its start-up.
#include <kritzelbau.h>

int main() {
    Bildschirm* fenster = new Bildschirm;
    (void)fenster;
}
