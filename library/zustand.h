// The library-wide state, once per process, and the library's start-up and shut-down.
#pragma once

#include <bitset>
#include <memory>
#include <string>
#include <vector>

class Bildschirm;
class TMouseStat;
class Tastaturpuffer;

namespace kb {

class TForm;

extern Tastaturpuffer* Eingabepuffer;  // from the start-up on; never freed
extern std::bitset<256> Steuerzeichen; // codes that text output writes as blanks
extern TMouseStat* Mauszustand;        // the newest window's recorder; null before any
// Every recorder made, the newest last. Each lives until the process ends: an older window still
// records into its own.
extern std::vector<std::unique_ptr<TMouseStat>> Mausrekorder;
extern TForm* Zeichenfenster;           // the newest window
extern Bildschirm* AktuellerBildschirm; // the newest Bildschirm
extern std::string Schriftname;         // the canvas font's name, set by each Buntstift

void Pumpen(); // Abarbeiten on Eingabepuffer

} // namespace kb
