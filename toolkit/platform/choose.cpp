// Which door shows the windows: the platform's own, unless the environment asks for none.
#include "platform/door.h"

#include "headless/headless.h"

#include <cstdlib>
#include <cstring>

#if defined(KB_DOOR_HEADER)
#include KB_DOOR_HEADER
#define KB_NATIVE_DOOR KB_DOOR_FUNCTION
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
