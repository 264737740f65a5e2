// Draws, sleeps three seconds away from the library, draws again and ends.
#include <kritzelbau.h>

#include <chrono>
#include <thread>

int main() {
    Bildschirm* fenster = new Bildschirm;
    Buntstift* stift = new Buntstift;
    stift->GeheZu(50, 50);
    stift->Einfaerben(1);
    stift->Rechteck(200, 100);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    stift->GeheZu(50, 200);
    stift->Einfaerben(255);
    stift->Rechteck(200, 100);
    delete stift;
    (void)fenster; // kept: no "Beenden" dialog
}
