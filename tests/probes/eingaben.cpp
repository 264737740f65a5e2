// What the drawing window's events bring, one line each on stdout, for a test that drives the
// real window from outside: "ready W H", then "down B X Y", "up B X Y", "double", "buffer XX"
// for each code appended to the keyboard buffer (hex); first of all "zahl 2.5" as FloatToStr
// writes it with the user's decimal separator. ESC and the close box end it as usual. With the
// argument "rechnen" it says "rechnet" once the window is open and computes for ever. Its end
// through the toolkit's process end says "ende".
#include "bildschirm.h"
#include "forms.h"
#include "tastatur.h"
#include "tastaturpuffer.h"
#include "zustand.h"

#include <cstdio>
#include <string>
#include <thread>

namespace {

kb::TMouseEvent g_down, g_up;
kb::TNotifyEvent g_double;

void say(const char* format, int a = 0, int b = 0, int c = 0) {
    std::printf(format, a, b, c);
    std::printf("\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    std::printf("zahl %s\n", kb::FloatToStr(2.5L).c_str());
    // The process end says so: an end through the toolkit, not the system killing it.
    kb::AddExitProc([] { say("ende"); }, "probe");
    Bildschirm* fenster = new Bildschirm;
    // "rechnen": a program that computes on and never calls the library again.
    if (argc > 1 && std::string(argv[1]) == "rechnen") {
        say("rechnet");
        for (volatile unsigned long n = 0;; n = n + 1) {
        }
    }
    kb::TForm* f = kb::Zeichenfenster;
    // The recorder's handlers stay bound behind ours, so the program sees what it always sees.
    g_down = f->OnMouseDown;
    g_up = f->OnMouseUp;
    g_double = f->OnDblClick;
    f->OnMouseDown = kb::TMouseEvent(
        [](void*, kb::TObject* s, kb::TMouseButton b, kb::TShiftState sh, int x, int y) {
            say("down %d %d %d", b, x, y);
            g_down(s, b, sh, x, y);
        },
        nullptr);
    f->OnMouseUp = kb::TMouseEvent(
        [](void*, kb::TObject* s, kb::TMouseButton b, kb::TShiftState sh, int x, int y) {
            say("up %d %d %d", b, x, y);
            g_up(s, b, sh, x, y);
        },
        nullptr);
    f->OnDblClick = kb::TNotifyEvent(
        [](void*, kb::TObject* s) {
            say("double");
            g_double(s);
        },
        nullptr);
    say("ready %d %d", fenster->Innenbreite(), fenster->Innenhoehe());
    Tastatur tastatur;
    std::size_t seen = 0;
    for (;;) {
        tastatur.TasteVorhanden();
        const std::string& in = kb::Eingabepuffer->Inhalt;
        for (; seen < in.size(); ++seen) say("buffer %02x", static_cast<unsigned char>(in[seen]));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
