// Teaching aids, each switched on by the environment and changing nothing while it is unset:
//   KRITZELBAU_ZEITLUPE=MS     slow motion: after each drawing operation of a pen, the drawing
//                              is shown and the program pauses MS milliseconds (1 to 10000)
//   KRITZELBAU_SCHILDKROETE=1  the visible pen: the last used pen as a small turtle on the
//                              screen, drawn on top when presenting, never into the drawing
//   KRITZELBAU_SCHRIFTGROESSE=F larger text: the windows' canvas font F times its size
//                              (0.5 to 10); widths and heights are measured in that font too
// The pens tell this file after each operation; with every aid off that is one test of a flag.
#pragma once

#include <cstdint>

namespace kb::lehrhilfen {

struct Zustand {
    bool an = false;           // an aid the pens must tell of each operation is on
    int zeitlupe_ms = 0;       // 0: no slow motion
    bool schildkroete = false; // the visible pen
    int schrift_punkte = 0;    // the canvas font's size in points; 0: unchanged
    std::uint64_t pausen = 0;  // slow-motion pauses so far
};
extern Zustand zustand;

void laden(); // reads the environment; at start-up, and again by tests

// After a pen operation: where the pen stands and heads, and whether it drew.
void nach(double x, double y, double kurs, bool gezeichnet);
void weg(); // the pen is gone: its turtle too

} // namespace kb::lehrhilfen

// The call the pens make: nothing but the flag when every aid is off.
#define KB_LEHRHILFE(x, y, kurs, gezeichnet)                                                       \
    do {                                                                                           \
        if (kb::lehrhilfen::zustand.an) kb::lehrhilfen::nach(x, y, kurs, gezeichnet);              \
    } while (0)
