// The SDL2 door's own functions beside the contract, for the toolkit's start-up and the tests.
#pragma once

#include "platform/door.h"

#include <cstdint>

namespace kb::sdl2 {

platform::Door& door();

// The Win32 virtual-key code of an SDL key; 0 for keys without one. Without Num Lock the
// keypad's digits are navigation keys.
std::uint16_t virtual_key(int scancode, int keycode, bool numlock = true);

} // namespace kb::sdl2
