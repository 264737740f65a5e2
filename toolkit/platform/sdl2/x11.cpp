#include "x11.h"

#include "platform.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h> // the event queue's tail, where a motion is merged
#include <X11/extensions/XInput2.h>

namespace kb::sdl2::x11 {
namespace {

// Xlib calls this once the connection is gone and ends the process if it returns; nothing may
// touch the display again, so the toolkit's shut-down is skipped.
int on_io_error(Display*) { platform::display_lost("der X-Server antwortet nicht mehr"); }

using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);
WireToEvent g_motion_to_event = nullptr;

// Xlib's converter for a MotionNotify from the wire, wrapped: when the event queued last is a
// motion in the same window with the same buttons and keys, it takes the new position and the
// new one is not queued (False).
Bool merge_motion(Display* d, XEvent* re, xEvent* wire) {
    if (!g_motion_to_event(d, re, wire)) return False;
    _XQEvent* last = d->tail;
    if (!last || last->event.type != MotionNotify) return True;
    const XMotionEvent& was = last->event.xmotion;
    const XMotionEvent& now = re->xmotion;
    if (was.window != now.window || was.subwindow != now.subwindow || was.state != now.state ||
        was.same_screen != now.same_screen || was.is_hint != now.is_hint)
        return True;
    last->event = *re;
    return False;
}

// Without the XInput2 event `type` on window `w`. SDL asks for raw motions on the root window
// (read only in relative mouse mode, which the toolkit never uses) and for XInput2 motions on
// each window (beside the core motions it reads the pointer from): a motion flood would bring
// three events for each motion, two of them never merged.
void stop_xinput2(Display* d, Window w, int type) {
    int n = 0;
    XIEventMask* masks = XIGetSelectedEvents(d, w, &n);
    if (!masks) return;
    bool had = false;
    for (int i = 0; i < n; ++i) {
        if (XIMaskLen(type) > masks[i].mask_len || !XIMaskIsSet(masks[i].mask, type)) continue;
        XIClearMask(masks[i].mask, type);
        had = true;
    }
    if (had) XISelectEvents(d, w, masks, n);
    XFree(masks);
}

} // namespace

void catch_lost_display() { XSetIOErrorHandler(on_io_error); }

void adopt(SDL_Window* w) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return;
    Display* d = info.info.x11.display;
    int opcode = 0, event = 0, error = 0;
    // SDL has agreed on an XInput2 version already: no XIQueryVersion, a lower one is an error.
    if (XQueryExtension(d, "XInputExtension", &opcode, &event, &error)) {
        stop_xinput2(d, info.info.x11.window, XI_Motion);
        if (!g_motion_to_event) stop_xinput2(d, DefaultRootWindow(d), XI_RawMotion);
    }
    if (!g_motion_to_event) g_motion_to_event = XESetWireToEvent(d, MotionNotify, merge_motion);
}

} // namespace kb::sdl2::x11
