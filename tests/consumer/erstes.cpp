// A student's first program, built outside the tree against the installed library. It ends
// without destroying its window, so no dialog waits for an answer.
#include <kritzelbau.h>

#include <cstdio>

int main() {
    Bildschirm* b = new Bildschirm;
    Buntstift* s = new Buntstift;
    s->Einfaerben(10);
    s->Senken();
    s->Gehe(50);
    Tastatur t;
    std::printf("%d %d %.0f\n", b->Innenbreite() > 0, t.TasteVorhanden(), s->PosX());
    return 0;
}
