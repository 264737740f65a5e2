// The library-wide state, once per process, and the library's start-up and shut-down.
#pragma once

#include "internal.h"
#include "penmath.h"
#include "tastaturpuffer.h" // Abarbeiten, the pump of every pen operation

#include <bitset>
#include <memory>
#include <string>
#include <vector>

class TMouseStat;

namespace kb {

class TForm;

extern Tastaturpuffer* Eingabepuffer;  // from the start-up on; never freed
extern std::bitset<256> Steuerzeichen; // codes that text output writes as blanks
extern TMouseStat* Mauszustand;        // the newest window's recorder; null before any
// Every recorder made, the newest last. Each lives until the process ends: an older window still
// records into its own.
extern std::vector<std::unique_ptr<TMouseStat>> Mausrekorder;
extern TForm* Zeichenfenster;     // the newest window
extern void* AktuellerBildschirm; // the newest Bildschirm, as its caller gave it
extern std::string Schriftname;   // the canvas font's name, set by each Buntstift

// Gehe's sine and cosine of a heading, as computed: one entry for each whole degree 0-359, one
// for the last other heading. A turtle walks a few headings again and again, and the sine and
// cosine were a third of a short step (pen_bench Gehe/short/pen).
struct Kurswinkel {
    bool Belegt;
    double Kurs;
    Kursschritte Schritte;
};
constexpr int kGanzeGrade = 360;
extern Kurswinkel Winkeltafel[kGanzeGrade + 1];
extern Kurswinkel* LetzterKurswinkel; // the entry Gehe used last, asked first; never null

} // namespace kb
