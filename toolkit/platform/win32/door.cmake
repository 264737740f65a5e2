# The Win32 door: user32 and gdi32 only.
set(KB_DOOR_SOURCES win32/door.cpp)
set(KB_DOOR_DEFINITIONS KB_DOOR_HEADER="win32/win32.h" KB_DOOR_FUNCTION=kb::win32::door
  ${KB_WINDOWS_DEFINITIONS})
set(KB_DOOR_LIBS user32 gdi32)
