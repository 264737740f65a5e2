// A private X server for the window benchmarks, so they never touch a developer's display, and
// the few X requests they send on a connection of their own, apart from SDL's. No X header here:
// Xlib's Screen would collide with the toolkit's.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace kb::bench {

// Starts Xvfb (1920x1080x24, no TCP) on the first free display, or on KB_BENCH_DISPLAY (":94")
// when that is set, waits until it answers and points DISPLAY at it; it is stopped at exit.
// False, with the reason on stderr, when no server came up.
bool start_xvfb();
// Ends the server (idempotent). Any client still connected dies of an X error: shut the toolkit
// down first.
void stop_xvfb();

// Runs `argv` on the private server; the child is killed if this process dies. With `out`, its
// stdout is a pipe whose read end is stored there. -1 on failure.
pid_t spawn(const std::vector<std::string>& argv, int* out = nullptr);
// SIGTERM, then SIGKILL when it has not gone within `grace_ms`; reaps it.
void end_child(pid_t pid, int grace_ms = 2000);
// One line from `fd`, without the newline; false at end of file or after `timeout_ms`.
bool read_line(int fd, std::string& line, int timeout_ms);

bool x_ready();                // the connection is open and the server has XTest
void x_move(int x, int y);     // the pointer, in root pixels; returns once the server moved it
void x_motion(int x, int y);   // the same, only sent (XFlush)
void x_button(bool down);      // the left button, only sent (XFlush)
bool x_drawn_at(int x, int y); // a pixel of the 4x4 square at (x - 2, y - 2) is not white

// Start-up: the top-level windows that get mapped from now on, in order.
void x_watch_maps();
// Waits up to `timeout_ms` for the next top-level window to be mapped; its id in `window`.
bool x_next_map(int timeout_ms, unsigned long& window);
// Where a window lies on the root, and how large it is.
bool x_geometry(unsigned long window, int& x, int& y, int& w, int& h);
// Some pixel of the root's rectangle is dark (every channel below 0x60): ink, not paper.
bool x_dark_in(int x, int y, int w, int h);
// Every pixel of the root's rectangle is white.
bool x_white_in(int x, int y, int w, int h);

} // namespace kb::bench
