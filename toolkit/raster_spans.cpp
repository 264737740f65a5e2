// Rectangles and plain fills: bands of rows, two sides, the fill inside.
#include "raster_spans.h"

namespace kb::raster {

void rectangle(Image& img, Rect clip, int l, int t, int r, int b, const Stroke* outline,
               const Fill* fill) {
    Box c;
    if ((!outline && !fill) || !clip_box(img, clip, c)) return;
    i64 L, T, R, B;
    sort_box(l, t, r, b, L, T, R, B);
    if (L == R || T == B || (R - L == 1 && B - T == 1)) return;
    const i64 w = outline ? std::max(outline->width, 1) : 1;
    const Ink pen = outline ? ink_of(*outline) : Ink{};
    const Ink brush = fill ? ink_of(*fill) : Ink{};
    if (outline && line_there_and_back(*outline, L, T, R, B)) {
        ends(img, c, L, T, R, B, pen);
        return;
    }
    // Bands of whole rows at the top and bottom, the sides between them, the fill inside: each
    // pixel in one of them.
    if (outline) {
        block(img, c, T, std::min(T + w, B) - 1, L, R - 1, pen);
        block(img, c, std::max(B - w, T + w), B - 1, L, R - 1, pen);
        sides(img, c, T + w, B - w - 1, L, std::min(L + w, R) - 1, std::max(R - w, L + w), R - 1,
              pen);
    }
    if (fill) block(img, c, T + w, B - w - 1, L + w, R - w - 1, brush);
}
void fill_rect(Image& img, Rect clip, Rect r, std::uint32_t color) {
    Box c;
    if (!clip_box(img, intersect(clip, r), c)) return;
    block(img, c, c.y0, c.y1, c.x0, c.x1, Ink{color, Mode::Copy, kPatterns[0]});
}

} // namespace kb::raster
