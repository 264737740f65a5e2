// What the SDL2 door does on X11 beneath SDL: x11.cpp is the one file that includes Xlib, and it
// knows nothing of SDL. The SDL door names its windows here by their X11 handles (x11_handle.h).
#pragma once

#include "raster.h"

#include <cstdint>

struct _XDisplay;

namespace kb::x11 {

// A window on an X server: the connection and the window's id. A null display where the window
// is not on X11 (another of SDL's video drivers): each function below then does nothing, and
// answers 0, false or null.
struct Handle {
    _XDisplay* display = nullptr;
    unsigned long window = 0;
};

// From now on a lost connection to the X server ends the process through
// platform::display_lost, never through exit(): its shut-down would talk to the dead server.
// And a request about a window that is already gone (BadWindow) no longer ends it at all.
void catch_lost_display();

// Dead keys as Windows gives them: a dead key followed by a key it does not compose with gives
// both characters ("^q"), twice it gives two ("^^"); X's input method swallows the key, or gives
// one. Around SDL's video start, which opens the input method: its table, for that while, is the
// user's (or the locale's) with those rules around it, and decides every composition it has.
void begin_dead_keys();
void end_dead_keys();

// For each new window on X11. From the first on, consecutive pointer motions
// are merged as they arrive, into the newest one: a flood of motions cannot grow the queue
// without bound, and nothing but a motion directly after a motion is ever dropped.
// And from then on, until forget(w), its destruction by another program ends this one through
// platform::window_lost.
void adopt(Handle w);
void forget(Handle w); // the program destroys it itself now

// Nothing has come from the X server that SDL has not read: no event waits in Xlib's queue and
// the connection has nothing to read. False before the first window is adopted and where the
// driver is not X11. One system call.
bool quiet();

// WM_NAME as ICCCM has it, for managers that show only that: Latin-1 where the caption fits,
// compound text otherwise (SDL writes the UTF-8 bytes and calls them Latin-1).
void set_name(Handle w, const char* utf8);

// A dialog for the window manager: its type says so, and it offers no minimise, maximise,
// full screen or resize.
void make_dialog(Handle w);

// The desktop's double-click interval in milliseconds (XSETTINGS Net/DoubleClickTime, which a
// settings daemon publishes); 0 where none is published.
int double_click_ms(Handle w);

// A window manager runs on the window's screen (_NET_SUPPORTING_WM_CHECK).
bool window_manager(Handle w);
// The frame a window manager has put around the window (_NET_FRAME_EXTENTS); false while it
// has put none.
bool frame(Handle w, int& top, int& left, int& bottom, int& right);

// A window's pixels in memory shared with the X server (MIT-SHM), `stride` x `rows`, put on the
// window straight from there. Null where the server cannot share it: no MIT-SHM, a server on
// another machine, not SDL's X11 driver, a visual other than 24-bit 0x00RRGGBB. The segment is
// marked for removal once attached: a crash leaks nothing.
std::uint32_t* shared_pixels(Handle w, int stride, int rows);
// False when `pixels` is not such memory. Otherwise `r` of it is on the window (clipped there)
// and, if `wait`, the server has read it all: the pixels may change again. Without `wait` the
// request is only sent, and the server reads the pixels as they are when it comes to it.
bool present_shared(const std::uint32_t* pixels, raster::Rect r, bool wait = true);
void release_shared(std::uint32_t* pixels);
// The connection is about to close: the segments are detached from the server (their memory
// stays until released), quiet() no longer asks it, and the windows are forgotten.
void detach_all_shared();

} // namespace kb::x11
