// The pen's turtle segment through the library, timed by the program itself: Gehe(5), Drehe(7),
// in rounds of 100000 segments until a second has passed; prints segments per second.
#include <kritzelbau.h>

#include <chrono>
#include <cstdio>

int main() {
    Bildschirm* fenster = new Bildschirm;
    Buntstift* stift = new Buntstift;
    stift->GeheZu(400, 300);
    stift->Senken();
    using Clock = std::chrono::steady_clock;
    long long segments = 0;
    const auto start = Clock::now();
    double seconds = 0;
    while (seconds < 1.0) {
        for (int i = 0; i < 100000; ++i) {
            stift->Gehe(5);
            stift->Drehe(7);
        }
        segments += 100000;
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    std::printf("segmente_pro_s %.0f\n", static_cast<double>(segments) / seconds);
    std::fflush(stdout);
    (void)fenster;
    delete stift;
    return 0;
}
