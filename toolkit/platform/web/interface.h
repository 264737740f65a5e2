// The worker's side of the page, as the door calls it (door.js). Strings are UTF-8.
#pragma once

#include <cstdint>

extern "C" {

// One input record as door.js writes it: kind and fields in int32 slots, then UTF-8 text.
struct kb_web_event {
    std::int32_t kind, window, x, y, button, clicks, vk, mods, repeat;
    std::uint32_t time;
    char text[24];
};

void kb_web_size(int* width, int* height, int* double_click_ms); // the canvas as last heard
int kb_web_take(kb_web_event* out, int max);                     // events that came, in order
// The worker's event loop runs (messages from the page arrive): once with `ms` 0, else for `ms`.
void kb_web_yield(double ms);
void kb_web_show_all();                // every window's whole picture to the page
void kb_web_caption(const char* utf8); // the page's title
void kb_web_lend(std::uint32_t* pixels, int stride, int rows, int window);
void kb_web_unlend(std::uint32_t* pixels);
void kb_web_present(int window, const std::uint32_t* pixels, int stride, int width, int height,
                    int x, int y, int w, int h);
// Shows a dialog on the page; kb_web_dialog_open is 1 until the page says it was dismissed.
void kb_web_dialog(const char* type, const char* caption, const char* text, int left, int top,
                   int width, int height);
int kb_web_dialog_open();
double kb_web_now();                     // milliseconds since the epoch, the page's clock too
int kb_web_decimal();                    // the page's language's decimal separator
int kb_web_program(char* out, int size); // the program's name; its length
}
