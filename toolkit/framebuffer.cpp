// A form's pixels: a buffer kept lazy while it holds one colour, 4096-aligned (2 MB pages where
// it is large), with the dirty rectangle that presenting takes.
#include "framebuffer.h"

#include "forms.h"
#include "internal.h"

#include <algorithm>
#ifdef _WIN32
#include <malloc.h>
#else
#include <sys/mman.h>
#endif
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kb {

namespace {
constexpr std::size_t kHugePage = 2 << 20;
} // namespace

std::uint32_t* Framebuffer::allocate(int width, int height, bool& from_door) const {
    width = std::max(width, 1);
    height = std::max(height, 1);
    from_door = false;
    if (window_ && g_toolkit.door)
        if (std::uint32_t* p = g_toolkit.door->window_pixels(window_, width, height)) {
            from_door = true;
            return p;
        }
    const std::size_t size = static_cast<std::size_t>(width) * height * 4;
#ifdef _WIN32
    auto* p = static_cast<std::uint32_t*>(_aligned_malloc((size + 4095) / 4096 * 4096, 4096));
#else
    // 2 MB pages where the system has them: fewer faults (bench/README.md, "What start-up cost").
    const std::size_t page = size >= kHugePage ? kHugePage : 4096;
    const std::size_t bytes = (size + page - 1) / page * page;
    auto* p = static_cast<std::uint32_t*>(std::aligned_alloc(page, bytes));
#ifdef MADV_HUGEPAGE
    if (p && page == kHugePage) madvise(p, bytes, MADV_HUGEPAGE);
#endif
#endif
    if (!p) {
        std::fprintf(stderr, "Kritzelbau: kein Speicher für ein Bild von %d x %d Pixeln.\n", width,
                     height);
        Halt(1);
    }
    return p;
}

Framebuffer::Framebuffer(int width, int height, std::uint32_t fill_color, std::uint32_t window)
    : window_(window), width_(std::max(width, 0)), height_(std::max(height, 0)),
      color_(fill_color) {
    touch(bounds());
}

void Framebuffer::release(std::uint32_t* p, bool from_door) {
    if (!p) return;
    if (from_door) {
        g_toolkit.door->release_pixels(p);
        return;
    }
#ifdef _WIN32
    _aligned_free(p);
#else
    std::free(p);
#endif
}

Framebuffer::~Framebuffer() { release(pixels_, from_door_); }

void Framebuffer::realize() const {
    const int stride = std::max({width_, stride_, 1}), rows = std::max({height_, rows_, 1});
    if (stride != stride_ || rows != rows_) {
        release(pixels_, from_door_); // it held the one colour only
        pixels_ = allocate(stride, rows, from_door_);
        stride_ = stride;
        rows_ = rows;
    }
    std::fill_n(pixels_, static_cast<std::size_t>(stride_) * rows_, color_);
    uniform_ = false;
}

// Beyond the client area too: a window that grows again shows this colour there.
void Framebuffer::fill(std::uint32_t color) {
    uniform_ = true;
    color_ = color;
    touch(bounds());
}

void Framebuffer::resize(int width, int height, std::uint32_t fill_color) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == width_ && height == height_) return;
    if (uniform_ && fill_color == color_) {
        // Still one colour, which the new area gets too: the memory waits for its final size.
    } else if (uniform_) {
        realize(); // the old area keeps its colour, the new one gets another
        resize_storage(width, height, fill_color);
    } else if (width > stride_ || height > rows_) {
        resize_storage(width, height, fill_color);
    }
    width_ = width;
    height_ = height;
    dirty_ = {0, 0, 0, 0};
    touch(bounds());
}

void Framebuffer::resize_storage(int width, int height, std::uint32_t fill_color) {
    if (width > stride_ || height > rows_) {
        const int stride = std::max(width, stride_), rows = std::max(height, rows_);
        bool from_door = false;
        std::uint32_t* p = allocate(stride, rows, from_door);
        std::fill_n(p, static_cast<std::size_t>(stride) * rows, fill_color);
        for (int y = 0; y < rows_; ++y)
            std::memcpy(p + static_cast<std::size_t>(y) * stride, row(y),
                        static_cast<std::size_t>(stride_) * 4);
        release(pixels_, from_door_);
        pixels_ = p;
        from_door_ = from_door;
        stride_ = stride;
        rows_ = rows;
    }
}

// Runs after every primitive: the clipping by hand, not through the rasterizer's out-of-line
// intersect (a tenth of a short line's time through the pen, pen_bench Gehe/short/pen).
void Framebuffer::touch(raster::Rect r) {
    // A turtle's short lines mostly fall within what is dirty already, and announced: nothing to
    // do then.
    if (covers(r) && g_pump.any_dirty.load(std::memory_order_relaxed)) return;
    r = {std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, width_),
         std::min(r.bottom, height_)};
    if (r.left >= r.right || r.top >= r.bottom) return;
    if (!dirty())
        dirty_ = r;
    else
        dirty_ = {std::min(dirty_.left, r.left), std::min(dirty_.top, r.top),
                  std::max(dirty_.right, r.right), std::max(dirty_.bottom, r.bottom)};
    note_drawn();
}

raster::Rect Framebuffer::take_dirty() {
    const raster::Rect r = dirty_;
    dirty_ = {0, 0, 0, 0};
    return r;
}

} // namespace kb
