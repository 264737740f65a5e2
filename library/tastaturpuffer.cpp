#include "tastaturpuffer.h"
#include "forms.h"

using namespace kb;

namespace {

// Special keys: Win32 virtual-key code and the code appended for it.
struct Sondertaste {
    std::uint16_t vk;
    char code;
};
constexpr Sondertaste kSondertasten[] = {
    {13, 0}, // Enter (its character 13 follows from the key-press)
    {112, 1},  {113, 2}, {114, 3}, {115, 4},  {116, 5},  {117, 6},  // F1 ... F6
    {118, 7},  {119, 8}, {120, 9}, {121, 10}, {122, 11}, {123, 12}, // F7 ... F12
    {44, 13},                                                       // Print Screen
    {145, 14},                                                      // Scroll Lock
    {19, 15},                                                       // Pause
    {9, 16},  // Tab (only with Ctrl: plain Tab moves the focus)
    {45, 17}, // Insert
    {46, 18}, // Delete
    {36, 19}, // Home
    {35, 20}, // End
    {33, 21}, // Page Up
    {34, 22}, // Page Down
    {39, 23}, // Right
    {38, 24}, // Up
    {37, 26}, // Left (no key yields 25)
    {40, 27}, // Down
};

} // namespace

int Tastaturpuffer::Sondercode(std::uint16_t vk) {
    for (const Sondertaste& t : kSondertasten)
        if (t.vk == vk) return t.code;
    return -1;
}

void Tastaturpuffer::BeiTastendruck(TObject*, std::uint16_t& Key, TShiftState) {
    if (Key == key::Escape) {
        MessageDlg("Der Benutzer beendet das Programm vorzeitig mit der ESC-Taste", mtCustom,
                   {mbOK}, 0);
        Halt(0);
    }
    const int code = Sondercode(Key);
    if (code >= 0) Anhaengen(static_cast<char>(code));
}

void Tastaturpuffer::BeiZeichen(TObject*, char& Key) { Anhaengen(Key); }

void Tastaturpuffer::Anhaengen(char c) { Inhalt.push_back(c); }

bool Tastaturpuffer::IstLeer() const { return Inhalt.empty(); }
