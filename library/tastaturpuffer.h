#pragma once

#include "forms.h"

#include <cstdint>
#include <string>

// Everything typed into the window, in arrival order: characters and one code per special key.
class Tastaturpuffer : public kb::TObject {
  public:
    std::string Inhalt; // may hold the code 0; only grows

    // The key-down handler: ESC shows its message and ends the program; the keys of the table
    // append their code.
    void BeiTastendruck(kb::TObject* Sender, std::uint16_t& Key, kb::TShiftState Shift);
    void BeiZeichen(kb::TObject* Sender, char& Key); // the key-press handler: appends the character
    // The library's message pump: every pending message, never waits. Inline, as the pump is.
    void Abarbeiten() { kb::Application->ProcessMessages(); }
    void Anhaengen(char c);
    bool IstLeer() const;

    // The code a special key appends, or -1 for keys without one.
    static int Sondercode(std::uint16_t vk);
};
