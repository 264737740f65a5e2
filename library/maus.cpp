/*
 * Answers mouse queries from a snapshot: each one lets pending messages update the newest window's
 * recorder, then copies that into the fields. Only the double-click flag is written back.
 */
#include "maus.h"

#include "forms.h"
#include "tmousestat.h"
#include "zustand.h"

using namespace kb;

void Maus::Erfassen() {
    Application->ProcessMessages();
    // Before any window there is no recorder: answer as one that has seen nothing.
    static const TMouseStat leer;
    const TMouseStat& m = kb::Mauszustand ? *kb::Mauszustand : leer;
    X = m.X;
    Y = m.Y;
    LinksGedrueckt = m.Pressed[mbLeft];
    LinksLosgelassen = m.Released[mbLeft];
    LinksDoppelgeklickt = m.DoubleClicked;
    RechtsGedrueckt = m.Pressed[mbRight];
    RechtsLosgelassen = m.Released[mbRight];
    RechtsDoppelgeklickt = false;
}

bool Maus::LinksUnten() {
    Erfassen();
    return LinksGedrueckt;
}

bool Maus::Unten() {
    Erfassen();
    return LinksUnten();
}

bool Maus::LinksDoppelklick() {
    Erfassen();
    const bool r = LinksDoppelgeklickt;
    LinksDoppelgeklickt = false;
    // Clearing the copy alone is not enough: the next Erfassen would fetch the recorder's flag
    // again and report the same double-click twice.
    if (kb::Mauszustand) kb::Mauszustand->DoubleClicked = false;
    return r;
}

bool Maus::Doppelklick() {
    Erfassen();
    return LinksDoppelklick();
}

double Maus::PosX() {
    Erfassen();
    return X;
}

double Maus::PosY() {
    Erfassen();
    return Y;
}
