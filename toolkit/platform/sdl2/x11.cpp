#include "x11.h"

#include "platform.h"

#include <X11/Xlib.h>

namespace kb::sdl2::x11 {
namespace {

// Xlib calls this once the connection is gone and ends the process if it returns; nothing may
// touch the display again, so the toolkit's shut-down is skipped.
int on_io_error(Display*) { platform::display_lost("der X-Server antwortet nicht mehr"); }

} // namespace

void catch_lost_display() { XSetIOErrorHandler(on_io_error); }

} // namespace kb::sdl2::x11
