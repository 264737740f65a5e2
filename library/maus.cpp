/*
 * Answers mouse queries from the recorder that the window's events fill. Each query first
 * processes pending messages, then copies the recorder into the caller's record and answers from
 * that copy.
 */
#include "forms.h"
#include "kritzelbau_c.h"

#include "tmousestat.h"
#include "zustand.h"

using namespace kb;

extern "C" {

void kritzelbau_maus_erfassen(kritzelbau_maus* m) noexcept {
    Application->ProcessMessages();
    // Before any window there is no recorder: answer as one that has seen nothing.
    static const TMouseStat leer;
    const TMouseStat& r = kb::Mauszustand ? *kb::Mauszustand : leer;
    m->X = r.X;
    m->Y = r.Y;
    m->LinksGedrueckt = r.Pressed[mbLeft];
    m->LinksLosgelassen = r.Released[mbLeft];
    m->LinksDoppelgeklickt = r.DoubleClicked;
    m->RechtsGedrueckt = r.Pressed[mbRight];
    m->RechtsLosgelassen = r.Released[mbRight];
    // The recorder's one double-click flag goes to the left button, so this field is false after
    // each refresh.
    m->RechtsDoppelgeklickt = false;
}

std::int32_t kritzelbau_maus_linksunten(kritzelbau_maus* m) noexcept {
    kritzelbau_maus_erfassen(m);
    return m->LinksGedrueckt;
}

std::int32_t kritzelbau_maus_unten(kritzelbau_maus* m) noexcept {
    kritzelbau_maus_erfassen(m);
    // The second refresh decides: a button released between the two counts as up.
    return kritzelbau_maus_linksunten(m);
}

std::int32_t kritzelbau_maus_linksdoppelklick(kritzelbau_maus* m) noexcept {
    kritzelbau_maus_erfassen(m);
    const bool r = m->LinksDoppelgeklickt;
    m->LinksDoppelgeklickt = false;
    // Clearing the copy alone would not do, as the next refresh would bring the same double-click
    // back.
    if (kb::Mauszustand) kb::Mauszustand->DoubleClicked = false;
    return r;
}

std::int32_t kritzelbau_maus_doppelklick(kritzelbau_maus* m) noexcept {
    kritzelbau_maus_erfassen(m);
    return kritzelbau_maus_linksdoppelklick(m);
}

double kritzelbau_maus_posx(kritzelbau_maus* m) noexcept {
    kritzelbau_maus_erfassen(m);
    return m->X;
}

double kritzelbau_maus_posy(kritzelbau_maus* m) noexcept {
    kritzelbau_maus_erfassen(m);
    return m->Y;
}

} // extern "C"
