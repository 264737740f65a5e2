#include "zustand.h"
#include "forms.h"
#include "kritzelbau_c.h"
#include "version.h"

#include "lehrhilfen.h"
#include "tastaturpuffer.h"
#include "tmousestat.h"

using namespace kb;

namespace kb {

Tastaturpuffer* Eingabepuffer = nullptr;
std::bitset<256> Steuerzeichen;
TMouseStat* Mauszustand = nullptr;
std::vector<std::unique_ptr<TMouseStat>> Mausrekorder;
TForm* Zeichenfenster = nullptr;
void* AktuellerBildschirm = nullptr;
std::string Schriftname;
Kurswinkel Winkeltafel[kGanzeGrade + 1];
Kurswinkel* LetzterKurswinkel = &Winkeltafel[kGanzeGrade];

namespace {

void Beenden() { Schriftname.clear(); }

// Runs when the library is loaded, before main: the toolkit first, then the library. Defined
// after the variables above, so their destructors run after the shut-down at exit.
struct Start {
    Start() {
        ToolkitStartup();
        Eingabepuffer = new Tastaturpuffer;
        for (int c = 0; c <= 28; ++c) Steuerzeichen.set(c);
        AddExitProc(Beenden, "library shut-down");
        lehrhilfen::laden();
    }
} start;

} // namespace
} // namespace kb

extern "C" {

const char* kritzelbau_version() noexcept { return KRITZELBAU_VERSION; }

void kritzelbau_abarbeiten() noexcept { kb::Eingabepuffer->Abarbeiten(); }

} // extern "C"
