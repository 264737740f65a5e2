// A form's pixels: what the canvas draws into and what presenting copies to the window.
#pragma once

#include "raster.h"

#include <cstddef>
#include <cstdint>

namespace kb {

// Until its pixels are first handed out, a buffer that holds one colour only is that colour and
// a size: resizing and filling it then cost nothing, and the memory is taken once, at its final
// size (a window's start-up resized it three times, Startup/kritzelbau).
class Framebuffer {
  public:
    // `window`: the door's window these pixels are shown in (0: none yet), whose door may hand
    // out memory that it presents without a copy.
    Framebuffer(int width, int height, std::uint32_t fill, std::uint32_t window = 0);
    ~Framebuffer();
    Framebuffer(const Framebuffer&) = delete;
    Framebuffer& operator=(const Framebuffer&) = delete;

    raster::Image image() const { return {pixels(), width_, height_, stride_}; }
    raster::Rect bounds() const { return {0, 0, width_, height_}; }
    int width() const { return width_; }
    int height() const { return height_; }
    std::uint32_t* pixels() const {
        if (uniform_) realize();
        return pixels_;
    }
    std::uint32_t* row(int y) const { return pixels() + static_cast<std::size_t>(y) * stride_; }

    // Keeps what was drawn, also beyond a smaller size, for when the window grows again; area
    // never drawn has `fill`.
    void resize(int width, int height, std::uint32_t fill);
    void fill(std::uint32_t color);
    void show_in(std::uint32_t window) { window_ = window; } // for the memory taken from now on

    void touch(raster::Rect r); // grows the dirty rectangle (clipped)
    bool dirty() const { return dirty_.left < dirty_.right; }
    // Within the dirty rectangle already, which `touch` would leave as it is.
    bool covers(raster::Rect r) const {
        return dirty_.left <= r.left && dirty_.top <= r.top && r.right <= dirty_.right &&
               r.bottom <= dirty_.bottom;
    }
    raster::Rect take_dirty(); // and clears it

  private:
    // The door's where it has some (`from_door` says so), else 4096-aligned: memcpy slows down
    // tenfold when source and destination differ by 16 modulo 4096, which is what a plain
    // malloc buffer gives against the window's image.
    std::uint32_t* allocate(int width, int height, bool& from_door) const;
    static void release(std::uint32_t* p, bool from_door);
    void realize() const; // the memory, filled with the one colour
    void resize_storage(int width, int height, std::uint32_t fill);
    mutable std::uint32_t* pixels_ = nullptr;
    mutable bool from_door_ = false;
    std::uint32_t window_ = 0;
    int width_ = 0, height_ = 0;        // the client area
    mutable int stride_ = 0, rows_ = 0; // what is allocated: the largest size so far
    mutable bool uniform_ = true;       // every pixel, allocated or not, is `color_`
    std::uint32_t color_ = 0;
    raster::Rect dirty_{0, 0, 0, 0};
};

// TColor (0x00BBGGRR) to a pixel (0x00RRGGBB) and back.
inline std::uint32_t to_pixel(std::int32_t c) {
    auto u = static_cast<std::uint32_t>(c);
    return ((u & 0xFF) << 16) | (u & 0xFF00) | ((u >> 16) & 0xFF);
}
inline std::int32_t to_color(std::uint32_t p) {
    return static_cast<std::int32_t>(to_pixel(static_cast<std::int32_t>(p)));
}

} // namespace kb
