# The SDL door: SDL2 for windows and events, Xlib beneath it (platform/x11/) for what SDL leaves
# out: a lost display, floods of events, MIT-SHM.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(XLIB REQUIRED IMPORTED_TARGET x11 xi xext)
set(KB_DOOR_SOURCES sdl2/door.cpp sdl2/x11_handle.cpp x11/x11.cpp)
set(KB_DOOR_DEFINITIONS KB_DOOR_HEADER="sdl2/sdl2.h" KB_DOOR_FUNCTION=kb::sdl2::door)
set(KB_DOOR_LIBS PkgConfig::SDL2 PkgConfig::XLIB)
