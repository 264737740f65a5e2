// A pupil's program for the grading runner's tests, one misbehaviour per argument. Each draws
// a line from (10, 10) to (200, 10) first (but "stiftfehler", which has no window).
#include <kritzelbau.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// Pumps for a while, so that what was drawn is on the screen before the program stops calling
// the library.
void shown(Tastatur& t) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(60);
    while (std::chrono::steady_clock::now() < until) t.TasteVorhanden();
}

} // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "";
    if (std::strcmp(mode, "stiftfehler") == 0) {
        Stift* s = new Stift; // before the window: the error dialog, and the end
        s->Gehe(10);
        return 5;
    }
    Bildschirm* fenster = new Bildschirm;
    Buntstift* stift = new Buntstift;
    Tastatur tasten;
    stift->GeheZu(10, 10);
    stift->Senken();
    stift->GeheZu(200, 10);
    if (std::strcmp(mode, "rechnet-sofort") == 0) { // never shows the line itself
        stift->GeheZu(200, 30);
        volatile unsigned long n = 0;
        for (;;) n = n + 1;
    }
    shown(tasten);
    if (std::strcmp(mode, "pumpt") == 0) // draws on for ever
        for (;;) {
            stift->Drehe(1);
            stift->Gehe(0);
        }
    if (std::strcmp(mode, "rechnet") == 0) { // never calls the library again
        volatile unsigned long n = 0;
        for (;;) n = n + 1;
    }
    if (std::strcmp(mode, "schlaeft") == 0)
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    if (std::strcmp(mode, "absturz") == 0) std::abort();
    if (std::strcmp(mode, "status") == 0) return 3; // without delete: no "Beenden"
    delete stift;
    delete fenster;
    return 0;
}
