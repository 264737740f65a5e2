// Programs as students write them, for the end-to-end tests: each draws, then does something
// other than calling the library. The first argument picks one; what it has done so far goes
// to stdout, line by line, for the test to follow. Each but "beenden" begins at the first key,
// once the test has seen the empty window.
#include <kritzelbau.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include <unistd.h>

namespace {

void say(const char* what, int n = -1) {
    if (n >= 0)
        std::printf("%s %d\n", what, n);
    else
        std::printf("%s\n", what);
    std::fflush(stdout);
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

} // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "";
    Bildschirm* bildschirm = new Bildschirm;
    if (std::strcmp(mode, "size") == 0) {
        // Sizes the drawing by the window, as a program does at its start.
        std::printf("size %d %d\n", bildschirm->Innenbreite(), bildschirm->Innenhoehe());
        std::fflush(stdout);
    }
    Stift* stift = new Stift;
    Tastatur tastatur;
    const bool at_once = std::strcmp(mode, "beenden") == 0; // needs nothing to be seen first
    while (!at_once && !tastatur.TasteVorhanden()) {
    }
    if (std::strcmp(mode, "sleep") == 0) {
        // A house's first wall, then a long look at it.
        stift->GeheZu(100, 100);
        stift->Senken();
        stift->GeheZu(300, 100);
        say("drawn");
        sleep_ms(30000);
    } else if (std::strcmp(mode, "posix-sleep") == 0) {
        // The same, asleep the C way.
        stift->GeheZu(100, 100);
        stift->Senken();
        stift->GeheZu(300, 100);
        say("drawn");
        ::sleep(30);
    } else if (std::strcmp(mode, "pumped") == 0) {
        // The same wall, then one more call, whose pump shows it, and asleep.
        stift->GeheZu(100, 100);
        stift->Senken();
        stift->GeheZu(300, 100);
        stift->PosX();
        say("drawn");
        sleep_ms(30000);
    } else if (std::strcmp(mode, "animate") == 0) {
        // Draw, sleep, erase, move on: a bar walking to the right.
        for (int i = 0; i < 8; ++i) {
            const double x = 100 + 40 * i;
            stift->Normalmodus();
            stift->GeheZu(x, 200);
            stift->Senken();
            stift->GeheZu(x, 300);
            say("frame", i);
            sleep_ms(400);
            stift->Radiermodus();
            stift->GeheZu(x, 200);
            stift->Heben();
        }
        say("done");
        sleep_ms(30000);
    } else if (std::strcmp(mode, "beenden") == 0) {
        // The end of every program: "Beenden", captioned with the program's title.
        delete stift;
        delete bildschirm;
        return 0;
    } else if (std::strcmp(mode, "naps") == 0) {
        // Waits for each move of the pointer, napping a millisecond between its looks in even
        // rounds and looking without pause in odd ones, and draws a line for each.
        Maus maus;
        double x = maus.PosX();
        say("ready");
        for (int i = 0; i < 6; ++i) {
            while (maus.PosX() == x)
                if (i % 2 == 0) sleep_ms(1);
            x = maus.PosX();
            stift->Heben();
            stift->GeheZu(100, 100 + 20 * i);
            stift->Senken();
            stift->GeheZu(300, 100 + 20 * i);
            say("line", i);
        }
        while (true) maus.PosX(); // looking on, so its pump is what shows the last line
    } else if (std::strcmp(mode, "loop") == 0) {
        // The loop whose i++ was forgotten: the library is never called again.
        stift->GeheZu(100, 100);
        say("looping");
        volatile int i = 0;
        while (i < 10) {
        }
    }
    return 0;
}
