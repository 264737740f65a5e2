#pragma once

#include "basis.h"
#include "kritzelbau_c.h"

// A copy of the window's mouse record, refreshed by every query. Before any Bildschirm exists
// the record is an empty one: at (0, 0), every flag false. Its fields (kritzelbau_c.h): X, Y,
// LinksGedrueckt, LinksLosgelassen, LinksDoppelgeklickt, RechtsGedrueckt, RechtsLosgelassen,
// RechtsDoppelgeklickt.
class Maus : public kb::TObject, private kritzelbau_maus {
  public:
    Maus();                  // at (0, 0), every flag false; processes no messages
    void Erfassen();         // processes pending messages, then copies the record
    bool LinksUnten();       // the left button is down
    bool Unten();            // likewise, refreshed twice
    bool LinksDoppelklick(); // a double-click since the last one reported; reporting clears it
    bool Doppelklick();      // likewise, refreshed twice
    double PosX();           // pointer position in client pixels; negative or beyond the
    double PosY();           // window while the left button is held
};

inline Maus::Maus() : kritzelbau_maus{} {}
inline void Maus::Erfassen() { kritzelbau_maus_erfassen(this); }
inline bool Maus::LinksUnten() { return kritzelbau_maus_linksunten(this) != 0; }
inline bool Maus::Unten() { return kritzelbau_maus_unten(this) != 0; }
inline bool Maus::LinksDoppelklick() { return kritzelbau_maus_linksdoppelklick(this) != 0; }
inline bool Maus::Doppelklick() { return kritzelbau_maus_doppelklick(this) != 0; }
inline double Maus::PosX() { return kritzelbau_maus_posx(this); }
inline double Maus::PosY() { return kritzelbau_maus_posy(this); }
