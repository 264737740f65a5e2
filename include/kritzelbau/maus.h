#pragma once

#include "basis.h"
#include "kritzelbau_c.h"

// A copy of the window's mouse record, refreshed by every query. Before any Bildschirm exists
// the record is an empty one: at (0, 0), every flag false. Its fields (kritzelbau_c.h): X, Y,
// LinksGedrueckt, LinksLosgelassen, LinksDoppelgeklickt, RechtsGedrueckt, RechtsLosgelassen,
// RechtsDoppelgeklickt.
class Maus : public kb::TObject, private kritzelbau_maus {
  public:
    Maus() : kritzelbau_maus{} {}
    void Erfassen() { kritzelbau_maus_erfassen(this); } // processes messages, copies the record
    bool LinksUnten() { return kritzelbau_maus_linksunten(this) != 0; } // the left button is down
    bool Unten() { return kritzelbau_maus_unten(this) != 0; }           // likewise, refreshed twice
    // A double-click since the last one reported; reporting clears it.
    bool LinksDoppelklick() { return kritzelbau_maus_linksdoppelklick(this) != 0; }
    bool Doppelklick() { return kritzelbau_maus_doppelklick(this) != 0; } // likewise, twice
    // Pointer position in client pixels; negative or beyond the window while the left button
    // is held.
    double PosX() { return kritzelbau_maus_posx(this); }
    double PosY() { return kritzelbau_maus_posy(this); }
};
