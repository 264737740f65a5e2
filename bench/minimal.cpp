// The smallest program a student writes: the window, a pen, one text. For the start-up and
// memory benchmarks. Prints, once the text is drawn,
//     text_call_us <t>     the first TextAusgeben alone
//     window_to_text_us <t>  from the window's constructor returning to that text drawn
// and then polls the mouse (as a program's loop does) until it is ended.
#include <kritzelbau.h>

#include <chrono>
#include <cstdio>

int main() {
    using Clock = std::chrono::steady_clock;
    auto us = [](Clock::duration d) {
        return std::chrono::duration<double, std::micro>(d).count();
    };
    Bildschirm* fenster = new Bildschirm;
    const Clock::time_point shown = Clock::now();
    Buntstift* stift = new Buntstift;
    stift->GeheZu(100, 100);
    const Clock::time_point t0 = Clock::now();
    stift->TextAusgeben("Hallo Welt");
    const Clock::time_point t1 = Clock::now();
    std::printf("text_call_us %.1f\nwindow_to_text_us %.1f\n", us(t1 - t0), us(t1 - shown));
    std::fflush(stdout);
    Maus maus;
    while (!maus.Doppelklick()) {
    }
    delete stift;
    delete fenster;
}
