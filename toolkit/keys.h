// The Win32 codes the toolkit speaks in, once: virtual keys, mouse buttons and shift flags.
// Named without the VK_ prefix, which <windows.h> defines as macros.
#pragma once

#include <cstdint>

namespace kb::key {

constexpr std::uint16_t Back = 0x08, Tab = 0x09, Clear = 0x0C, Return = 0x0D, Shift = 0x10,
                        Control = 0x11, Menu = 0x12, Pause = 0x13, Capital = 0x14, Escape = 0x1B,
                        Space = 0x20, Prior = 0x21, Next = 0x22, End = 0x23, Home = 0x24,
                        Left = 0x25, Up = 0x26, Right = 0x27, Down = 0x28, Snapshot = 0x2C,
                        Insert = 0x2D, Delete = 0x2E, LWin = 0x5B, RWin = 0x5C, Apps = 0x5D,
                        Numpad0 = 0x60, Multiply = 0x6A, Add = 0x6B, Subtract = 0x6D,
                        Decimal = 0x6E, Divide = 0x6F, F1 = 0x70, F12 = 0x7B, NumLock = 0x90,
                        Scroll = 0x91, Oem1 = 0xBA, OemPlus = 0xBB, OemComma = 0xBC,
                        OemMinus = 0xBD, OemPeriod = 0xBE, Oem2 = 0xBF, Oem3 = 0xC0, Oem4 = 0xDB,
                        Oem5 = 0xDC, Oem6 = 0xDD, Oem7 = 0xDE, Oem102 = 0xE2;

} // namespace kb::key

namespace kb {

using TShiftState = std::uint8_t; // a set of the flags below
constexpr TShiftState ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32,
                      ssDouble = 64;

enum TMouseButton : std::uint8_t { mbLeft = 0, mbRight = 1, mbMiddle = 2 };

} // namespace kb
