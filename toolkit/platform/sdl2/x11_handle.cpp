// The one place where SDL's names and X's meet: SDL's window manager information brings Xlib in.
#include "x11_handle.h"

#include <SDL.h>
#include <SDL_syswm.h>

namespace kb::sdl2 {

x11::Handle x11_handle(SDL_Window* w) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!w || !SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return {};
    return {info.info.x11.display, info.info.x11.window};
}

} // namespace kb::sdl2
