// Which door shows the windows: the one CMake chose, unless the environment asks for none.
#include "platform/door.h"
#include "platform/stand_in.h"

#include <cstdlib>
#include <cstring>

#if defined(KB_DOOR_WEB)
#include "web/web.h"

namespace kb::platform {
Door& door() { return web::door(); }
StandIn* stand_in() { return &web::stand_in(); }
} // namespace kb::platform

#else
#include "headless/headless.h"

#if defined(KB_DOOR_HEADER)
#include KB_DOOR_HEADER
#define KB_NATIVE_DOOR KB_DOOR_FUNCTION
#else
#define KB_NATIVE_DOOR kb::headless::door
#endif

namespace kb::platform {

namespace {

bool headless_chosen() {
#if defined(KB_DOOR_HEADER)
    static const bool chosen = [] {
        const char* asked = std::getenv("KRITZELBAU_PLATFORM");
        return asked && std::strcmp(asked, "headless") == 0;
    }();
    return chosen;
#else
    return true; // the only door of this build
#endif
}

} // namespace

Door& door() { return headless_chosen() ? headless::door() : KB_NATIVE_DOOR(); }

StandIn* stand_in() { return headless_chosen() ? &headless::stand_in() : nullptr; }

} // namespace kb::platform

#endif
