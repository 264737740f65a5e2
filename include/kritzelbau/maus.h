#pragma once

#include "basis.h"

#include <cstdint>

// A copy of the window's mouse record, refreshed by every query. Before any Bildschirm exists
// the record is an empty one: at (0, 0), every flag false.
class KRITZELBAU_API Maus : public kb::TObject {
  public:
    void Erfassen();         // processes pending messages, then copies the record
    bool LinksUnten();       // the left button is down
    bool Unten();            // likewise, refreshed twice
    bool LinksDoppelklick(); // a double-click since the last one reported; reporting clears it
    bool Doppelklick();      // likewise, refreshed twice
    double PosX();           // pointer position in client pixels; negative or beyond the
    double PosY();           // window while the left button is held

  private:
    std::int32_t X = 0;
    std::int32_t Y = 0;
    bool LinksGedrueckt = false;
    bool LinksLosgelassen = false;
    bool LinksDoppelgeklickt = false;
    bool RechtsGedrueckt = false;
    bool RechtsLosgelassen = false;
    bool RechtsDoppelgeklickt = false;
};
