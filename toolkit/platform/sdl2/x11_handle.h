// An SDL window's X11 handle, for what the SDL2 door does beneath SDL (platform/x11/).
#pragma once

#include "platform/x11/x11.h"

struct SDL_Window;

namespace kb::sdl2 {

x11::Handle x11_handle(SDL_Window* w); // a null display on a video driver other than X11

} // namespace kb::sdl2
