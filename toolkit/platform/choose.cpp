// Which door shows the windows: the platform's own, unless the environment asks for none.
#include "platform.h"

#include "headless/headless.h"

#include <cstdlib>
#include <cstring>

#if defined(KB_DOOR_SDL2)
#include "sdl2/sdl2.h"
#define KB_NATIVE_DOOR kb::sdl2::door
#elif defined(KB_DOOR_WIN32)
#include "win32/win32.h"
#define KB_NATIVE_DOOR kb::win32::door
#else
#define KB_NATIVE_DOOR kb::headless::door
#endif

namespace kb::platform {

Door& door() {
    static Door& chosen = [&]() -> Door& {
        const char* asked = std::getenv("KRITZELBAU_PLATFORM");
        if (asked && std::strcmp(asked, "headless") == 0) return headless::door();
        return KB_NATIVE_DOOR();
    }();
    return chosen;
}

} // namespace kb::platform
