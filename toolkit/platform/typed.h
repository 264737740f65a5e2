// What a key-down types on Windows, for a door whose system types nothing for these keys (SDL
// gives no text for them; the headless door's scripts name keys, not characters). A door whose
// system types them itself delivers its own text instead, and uses nothing of this file.
#pragma once

#include "keys.h"
#include "platform/door.h"

#include <cstdint>

namespace kb::platform {

// Return 13 (with Ctrl 10), Backspace 8, Esc 27, Ctrl+letter 1-26, as Windows types them; 0 for
// every other key, and for these too with Alt (Windows types no character then). Ctrl+Backspace
// stays 8, as Wine types it (Windows itself types 127).
inline char typed_character(std::uint16_t vk, std::uint8_t mods) {
    if (mods & ssAlt) return 0;
    const bool ctrl = (mods & ssCtrl) != 0;
    if (vk == key::Return) return ctrl ? 10 : 13;
    if (vk == key::Back) return 8;
    if (vk == key::Escape) return 27;
    if (ctrl && vk >= 'A' && vk <= 'Z') return static_cast<char>(vk - 'A' + 1);
    return 0;
}

// The Text event that key-down `k` types, to follow it; false when it types none.
inline bool typed_text(const Event& k, Event& text) {
    if (k.kind != Event::KeyDown) return false;
    const char c = typed_character(k.vk, k.mods);
    if (!c) return false;
    text = Event{};
    text.kind = Event::Text;
    text.window = k.window;
    text.time = k.time;
    text.text[0] = c;
    return true;
}

} // namespace kb::platform
