// The one door to SDL2 (and to the few platform facts the toolkit needs). Windows are named by
// SDL window ids; events come out translated into RawEvent, already in Win32 terms.
#pragma once

#include "raster.h"

#include <cstdint>
#include <string>

namespace kb::sdl {

struct RawEvent {
    enum Kind : std::uint8_t {
        MouseDown,
        MouseUp,
        MouseMove,
        KeyDown,
        Text,
        Close,
        Quit,
        Exposed,
        Resized,
        Other
    };
    Kind kind = Other;
    std::uint32_t window = 0; // SDL window id
    int x = 0, y = 0;         // client pixels; for Resized the new client size
    std::uint8_t button = 0;  // 0 left, 1 right, 2 middle
    std::uint8_t clicks = 1;  // SDL's click count: 2, 4, ... are double-clicks
    std::uint16_t vk = 0;     // Win32 virtual-key code; 0 for keys the table lacks
    std::uint8_t mods = 0;    // TShiftState flags of the modifier keys
    bool repeat = false;
    std::uint32_t time = 0; // SDL's milliseconds when the event arose (keys, buttons)
    char text[32] = {};     // UTF-8, for Text
};

bool video(std::string* why); // starts SDL's video once; false with the reason
bool video_up();
void quit();

// Created hidden; 0 on failure, with the reason. Titles are 8-bit strings, read as the text
// door reads them (UTF-8 when valid with multi-byte sequences, Windows-1252 otherwise).
std::uint32_t create_window(const std::string& title, int x, int y, int w, int h, std::string* why);
// A fixed-size window kept above `owner` while it exists.
std::uint32_t create_dialog(const std::string& title, int x, int y, int w, int h,
                            std::uint32_t owner, std::string* why);
void destroy_window(std::uint32_t id);
void set_title(std::uint32_t id, const std::string& title);
void set_position(std::uint32_t id, int x, int y);
void set_client_size(std::uint32_t id, int w, int h);
void client_size(std::uint32_t id, int& w, int& h);
void borders(std::uint32_t id, int& top, int& left, int& bottom, int& right);
void show(std::uint32_t id);
void hide(std::uint32_t id);
void focus(std::uint32_t id);
bool has_focus(std::uint32_t id); // the keyboard focus, as SDL last heard of it: no round trip
void maximize(std::uint32_t id);

// Copies `r` of `src` (a client-sized image) to the window and shows it. False when the
// window has no surface (then nothing is shown, and the next call tries again).
bool present(std::uint32_t id, const raster::Image& src, raster::Rect r);

std::string last_error();

void pump();                    // asks the operating system: a system call or more
bool next(RawEvent& e);         // from SDL's queue only: no system call
bool wait(RawEvent& e, int ms); // blocks up to ms for the next event
void drop_text();               // forgets text input already queued
std::uint32_t now_ms();         // the clock of RawEvent::time

void display_bounds(int& x, int& y, int& w, int& h); // the primary display
void usable_bounds(int& x, int& y, int& w, int& h);  // minus task bars

// 0 for keys without a Win32 code. Without Num Lock the keypad's digits are navigation keys.
std::uint16_t virtual_key(int scancode, int keycode, bool numlock = true);
std::string program_path(); // of the running program; empty when unknown

} // namespace kb::sdl
