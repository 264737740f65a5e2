// What the drawing window's events bring, one line each on stdout, for a test that drives the
// real window from outside: "ready W H", then "down B X Y", "up B X Y", "double", "buffer XX"
// for each code appended to the keyboard buffer (hex); first of all "zahl 2.5" as FloatToStr
// writes it with the user's decimal separator. ESC and the close box end it as usual. With the
// argument "rechnen" it draws a line from (100,100) to (300,100) on the canvas without a pump,
// says "rechnet" and computes for ever. With
// "wachsen" it draws, shrinks its window, grows it beyond its first size and draws again,
// saying "erst W H", "klein W H", "gross W H" with the client sizes it has, then "gewachsen".
// With "leinwand" it calls the canvas for a second without pumping, as toolkit code may, and says
// "leinwand T P": the presenter's tries to take over meanwhile, and the presents it saw. With
// "zeigen" it presents its window itself for a second, drawing in between, without pumping, and
// says "zeigen N H": the presents, and how many of them took 10 ms or more. With "malen" each
// press of a button also paints the 3x3 pixels around it black, and after each press, release
// and double-click the mouse's recorder says what it holds: "maus X Y PPP RRR D", pressed and
// released as 0 or 1 for left, right, middle, and the double-click. Its end through the toolkit's
// process end says "ende".
#include "bildschirm.h"
#include "forms.h"
#include "internal.h"
#include "stift.h"
#include "tastatur.h"
#include "tastaturpuffer.h"
#include "tmousestat.h"
#include "zustand.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

kb::TMouseEvent g_down, g_up;
kb::TNotifyEvent g_double;
bool g_malen = false;

void say_recorder() {
    if (!g_malen) return;
    const TMouseStat& m = *kb::Mauszustand;
    std::printf("maus %d %d %d%d%d %d%d%d %d\n", m.X, m.Y, m.Pressed[0], m.Pressed[1], m.Pressed[2],
                m.Released[0], m.Released[1], m.Released[2], m.DoubleClicked);
    std::fflush(stdout);
}

void say(const char* format, int a = 0, int b = 0, int c = 0) {
    std::printf(format, a, b, c);
    std::printf("\n");
    std::fflush(stdout);
}

void pump_a_while() {
    for (int i = 0; i < 50; ++i) {
        kb::Application->ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void client_to(kb::TForm* f, int w, int h) {
    f->SetWidth(w + f->Width() - f->ClientWidth());
    f->SetHeight(h + f->Height() - f->ClientHeight());
    pump_a_while();
}

// Strokes, the last beyond the size the window shrinks to; smaller, then larger than at first;
// then a stroke in the new memory.
void wachsen(kb::TForm* f) {
    Stift s;
    auto stroke = [&](int x0, int y0, int x1, int y1) {
        s.Heben();
        s.GeheZu(x0, y0);
        s.Senken();
        s.GeheZu(x1, y1);
    };
    stroke(50, 40, 250, 40);
    stroke(560, 300, 560, 100);
    const int w = f->ClientWidth(), h = f->ClientHeight();
    say("erst %d %d", w, h);
    client_to(f, 400, 300);
    say("klein %d %d", f->ClientWidth(), f->ClientHeight());
    client_to(f, w + 300, h + 200);
    say("gross %d %d", f->ClientWidth(), f->ClientHeight());
    stroke(700, 500, 700, 700);
    s.Heben();
    say("gewachsen");
}

void leinwand(kb::TForm* f) {
    kb::TCanvas* c = f->Canvas();
    const std::uint64_t tries = kb::g_handshake.tries.load();
    std::uint64_t last = kb::g_pump.last_present.load();
    int presents = 0;
    long calls = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < end) {
        for (int i = 0; i < 100; ++i, ++calls) c->SetPixel(static_cast<int>(calls % 500), 10, 0);
        const std::uint64_t now = kb::g_pump.last_present.load();
        if (now != last) ++presents;
        last = now;
    }
    say("leinwand %d %d", static_cast<int>(kb::g_handshake.tries.load() - tries), presents);
}

// Each present by the program's own hand, while the presenter comes in once a frame after four
// quiet milliseconds: it then finds the present already made.
void zeigen(kb::TForm* f) {
    kb::TCanvas* c = f->Canvas();
    int presents = 0, held = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (auto t = std::chrono::steady_clock::now(); t < end; ++presents) {
        c->SetPixel(presents % 500, 20, 0);
        f->Update();
        const auto before = t;
        t = std::chrono::steady_clock::now();
        if (t - before >= std::chrono::milliseconds(10)) ++held;
    }
    say("zeigen %d %d", presents, held);
}

} // namespace

int main(int argc, char** argv) {
    std::printf("zahl %s\n", kb::FloatToStr(2.5L).c_str());
    // The process end says so: an end through the toolkit, not the system killing it.
    kb::AddExitProc([] { say("ende"); }, "probe");
    Bildschirm* fenster = new Bildschirm;
    // "rechnen": a program that computes on and never calls the library again.
    if (argc > 1 && std::string(argv[1]) == "rechnen") {
        kb::TCanvas* c = kb::Zeichenfenster->Canvas();
        c->MoveTo(100, 100);
        c->LineTo(300, 100); // shown by the presenter: nothing pumps from here on
        say("rechnet");
        for (volatile unsigned long n = 0;; n = n + 1) {
        }
    }
    kb::TForm* f = kb::Zeichenfenster;
    if (argc > 1 && std::string(argv[1]) == "wachsen") wachsen(f);
    if (argc > 1 && std::string(argv[1]) == "leinwand") leinwand(f);
    if (argc > 1 && std::string(argv[1]) == "zeigen") zeigen(f);
    g_malen = argc > 1 && std::string(argv[1]) == "malen";
    // The recorder's handlers stay bound behind ours, so the program sees what it always sees.
    g_down = f->OnMouseDown;
    g_up = f->OnMouseUp;
    g_double = f->OnDblClick;
    f->OnMouseDown = kb::TMouseEvent(
        [](void*, kb::TObject* s, kb::TMouseButton b, kb::TShiftState sh, int x, int y) {
            say("down %d %d %d", b, x, y);
            if (g_malen)
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        kb::Zeichenfenster->Canvas()->SetPixel(x + dx, y + dy, 0);
            g_down(s, b, sh, x, y);
            say_recorder();
        },
        nullptr);
    f->OnMouseUp = kb::TMouseEvent(
        [](void*, kb::TObject* s, kb::TMouseButton b, kb::TShiftState sh, int x, int y) {
            say("up %d %d %d", b, x, y);
            g_up(s, b, sh, x, y);
            say_recorder();
        },
        nullptr);
    f->OnDblClick = kb::TNotifyEvent(
        [](void*, kb::TObject* s) {
            say("double");
            g_double(s);
            say_recorder();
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
