#include "lehrhilfen.h"

#include "forms.h"
#include "framebuffer.h"
#include "internal.h"
#include "marker.h"
#include "zustand.h"

#include <cmath>
#include <cstdlib>

namespace kb::lehrhilfen {

Zustand zustand;

namespace {

Marker schildkroete;

// Marks where the turtle was and is as to be presented again; the pixels stay as they are.
void neu_zeigen() {
    if (!schildkroete.form) return;
    Framebuffer& fb = schildkroete.form->Framebuffer();
    fb.touch(schildkroete.drawn);
    fb.touch(marker_box(schildkroete));
}

} // namespace

void laden() {
    zustand = Zustand{};
    if (const char* z = std::getenv("KRITZELBAU_ZEITLUPE")) {
        const long ms = std::strtol(z, nullptr, 10);
        if (ms > 0) zustand.zeitlupe_ms = ms > 10000 ? 10000 : static_cast<int>(ms);
    }
    if (const char* s = std::getenv("KRITZELBAU_SCHILDKROETE"))
        zustand.schildkroete = *s && *s != '0';
    if (const char* f = std::getenv("KRITZELBAU_SCHRIFTGROESSE")) {
        const double faktor = std::strtod(f, nullptr);
        const TFont standard;
        if (faktor >= 0.5 && faktor <= 10 && faktor != 1)
            zustand.schrift_punkte = static_cast<int>(std::lround(standard.Size() * faktor));
    }
    // Only the pens' per-operation aids need to hear from them; the font is set with the window.
    zustand.an = zustand.zeitlupe_ms > 0 || zustand.schildkroete;
    g_toolkit.form_font_points = zustand.schrift_punkte;
    g_toolkit.marker = zustand.schildkroete ? &schildkroete : nullptr;
    if (!zustand.schildkroete) schildkroete = Marker{};
}

void nach(double x, double y, double kurs, bool gezeichnet) {
    if (zustand.schildkroete && Zeichenfenster) {
        if (schildkroete.form != Zeichenfenster) {
            neu_zeigen(); // gone from the old window
            schildkroete.form = Zeichenfenster;
        }
        schildkroete.shown = true;
        schildkroete.x = x;
        schildkroete.y = y;
        schildkroete.heading = kurs;
        neu_zeigen();
    }
    if (zustand.zeitlupe_ms > 0 && gezeichnet) {
        // Shown first, so the class sees each line as it comes.
        if (g_toolkit.door && g_toolkit.door->started()) present_due();
        ++zustand.pausen;
        platform::yield(static_cast<long long>(zustand.zeitlupe_ms) * 1000000);
    }
}

void weg() {
    if (!zustand.schildkroete || !schildkroete.shown) return;
    schildkroete.shown = false;
    neu_zeigen();
}

} // namespace kb::lehrhilfen
