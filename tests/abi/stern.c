/* stern.cpp in plain C, on kritzelbau_c.h alone: the same calls in the same order, so the same
 * picture and the same output. */
#include <kritzelbau_c.h>

#ifdef KB_OHNE_LAUFZEIT
/* Built as for Microsoft's linker, without a C run-time (there is none here): nothing printed,
 * main the entry point, and the one symbol the compiler expects of the run-time. */
int _fltused = 0;
#define zeige(name, v) ((void)(v))
#else
#include "zeige.h"
#endif

static void gehe(kritzelbau_stift* s, double d) {
    double x, y;
    kritzelbau_stift_gehe(s, d, &x, &y);
    kritzelbau_stift_gehezu(s, x, y);
}

static void beschrifte(kritzelbau_stift* s, const char* text, int32_t laenge) {
    kritzelbau_abarbeiten();
    const bool war_abgesenkt = s->Abgesenkt;
    kritzelbau_pinsel_faerben(s->Pinsel, s->Hintergrund);
    kritzelbau_stift_heben(s);
    kritzelbau_stift_gehezu(s, s->X, s->Y);
    kritzelbau_stift_gehezu(s, kritzelbau_stift_beschrifte(s, text, laenge), s->Y);
    if (war_abgesenkt)
        kritzelbau_stift_senken(s);
    else
        kritzelbau_stift_heben(s);
    kritzelbau_pinsel_faerben(s->Pinsel, s->Stiftfarbe);
}

int main(void) {
    static char fenster; /* the window's object: only its address is used */
    kritzelbau_stift s = {0};
    kritzelbau_buntstift b = {0};
    char zahl[64];
    int32_t n;
    int i;
    kritzelbau_bildschirm_anlegen(&fenster);
    kritzelbau_stift_anlegen(&s);
    kritzelbau_buntstift_normalmodus(&s, &b);
    kritzelbau_buntstift_anlegen(&s, &b);
    kritzelbau_stift_gehezu(&s, 200, 300);
    kritzelbau_buntstift_einfaerben(&s, &b, 10);
    kritzelbau_stift_senken(&s);
    for (i = 0; i < 5; i++) {
        gehe(&s, 150);
        kritzelbau_stift_drehe(&s, 144);
    }
    kritzelbau_stift_heben(&s);
    kritzelbau_stift_gehezu(&s, 200, 330);
    beschrifte(&s, "Ein Stern\tmit Tab", 17);
    kritzelbau_abarbeiten(); /* ZahlAusgeben */
    n = kritzelbau_zahltext(1.0 / 3, zahl, (int32_t)sizeof zahl);
    beschrifte(&s, zahl, n < (int32_t)sizeof zahl ? n : (int32_t)sizeof zahl - 1);
    kritzelbau_abarbeiten(); /* PosX, PosY, Richtung */
    zeige("x", s.X);
    kritzelbau_abarbeiten();
    zeige("y", s.Y);
    kritzelbau_abarbeiten();
    zeige("kurs", s.Kurs);
    kritzelbau_stift_freigeben(&s);
    kritzelbau_bildschirm_freigeben();
    return 0;
}
