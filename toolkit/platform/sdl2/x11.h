// What the SDL2 door does on X11 beneath SDL: the one file that includes Xlib is x11.cpp.
#pragma once

namespace kb::sdl2::x11 {

// From now on a lost connection to the X server ends the process through
// platform::display_lost, never through exit(): its shut-down would talk to the dead server.
void catch_lost_display();

} // namespace kb::sdl2::x11
