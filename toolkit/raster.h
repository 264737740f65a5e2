// Pure pixel algorithms: no SDL, no FreeType, no state.
//
// Pixel convention: a pixel is a 32-bit 0x00RRGGBB value (XRGB8888, the window surface's own
// format, so presenting is a plain copy). Pixel (x, y) is the unit square [x, x+1) x [y, y+1);
// (0, 0) is the top-left pixel of the window's client area, x grows to the right, y downwards.
// Every primitive clips once against `clip` (already inside the image) and writes each pixel at
// most once (where GDI's path passes a pixel twice, its net effect in one write), so drawing a
// figure twice with NotXor restores the image.
//
// Rules: those of the Windows GDI canvas (cosmetic pens, transparent hatch gaps), measured
// against its output, and extended to every int32 input. All arithmetic is exact (64/128-bit
// integers): any input is safe, and a clipped figure has exactly the pixels of the unclipped
// one inside the clip.
//
// | what          | pixels                                                                  |
// |---------------|-------------------------------------------------------------------------|
// | write         | Copy: dst = src; NotXor: dst = ~(src ^ dst); the top byte is always 0   |
// | clip          | intersect(clip, bounds(img))                                            |
// | line, 1 px    | major axis x when |dx| >= |dy|, else y; per major step the exact line   |
// |               | through both end points, minor coordinate rounded to the nearest, a     |
// |               | half down (toward -infinity, in image coordinates); start drawn, end    |
// |               | left out                                                                |
// | line, wide    | pixel centres within width/2 of the segment joining the end pixels'     |
// |               | centres (odd width) or top-left corners (even width): round ends, both  |
// |               | end points drawn                                                        |
// | zero length   | draws nothing, at any width                                             |
// | rectangle     | box [l, r) x [t, b) after sorting the corners; an empty or 1x1 box:     |
// |               | nothing                                                                 |
// |   outline     | box pixels less than w from its edge (w = max(1, width)), grown inward. |
// |               | A 1-px NotXor outline of a box one pixel wide or high goes there and    |
// |               | back: only its two end pixels change                                    |
// |   fill        | the rest of the box; without an outline a 1-px border is left untouched |
// | ellipse       | W = r-l, H = b-t. W or H <= 2: the whole box is covered (1x1: nothing). |
// |               | Else, with u = 2x+1-(l+r), v = 2y+1-(t+b), A = W-1, B = H-1 and         |
// |               | F(u, v) = u^2 B^2 + v^2 A^2 - A^2 B^2, a walk in the quadrant u, v >= 0 |
// |               | from (A, B mod 2): at (u, v) with D = (u-2, v+2), if F(D) < 0 it steps  |
// |               | up to (u, v+2) when F(u, v+2) + F(D) < 0, else to D; if F(D) >= 0 it    |
// |               | steps left to (u-2, v) when F(u-2, v) + F(D) > 0, else to D; it ends    |
// |               | before u < A mod 2 or v > B. Row |v| covers |u| <= the largest u the    |
// |               | walk visits in it; rows it never reaches stay empty (thin tips)         |
// |   outline     | covered with a 4-neighbour not covered, drawn over the fill: GDI's      |
// |               | closed path along the walks, which passes the pixels of the middle row  |
// |               | (odd H) but its two ends twice, so NotXor leaves those unchanged; a box |
// |               | one pixel wide or high as a rectangle's. Width w > 1: covered minus the |
// |               | fill of the ellipse in the box shrunk by w-1 on each side, once each    |
// |   fill        | every covered pixel under a 1-px outline (a NotXor pen over the brush:  |
// |               | ~(pen ^ brush) in the brush's mode, one write); otherwise covered minus |
// |               | the outline. Boxes at most 2 pixels wide or high have none              |
// | pattern       | 8x8 bit (0x80 >> (x & 7)) of row (y & 7), anchored at (0, 0); set bits  |
// |               | get the fill colour and mode, clear bits are left untouched             |
//
// Hatches, (x, y) taken mod 8: Horizontal y = 3; Vertical x = 4; FDiagonal '\' x = y;
// BDiagonal '/' x + y = 7; Cross y = 3 or x = 4; DiagCross x = y or x + y = 7.
#pragma once

#include <cstdint>

namespace kb::raster {

struct Image {
    std::uint32_t* pixels; // row-major
    int width;
    int height;
    int stride; // pixels per row
};

struct Rect { // half-open: [left, right) x [top, bottom)
    int left, top, right, bottom;
};

enum class Mode : std::uint8_t { Copy, NotXor }; // NotXor: dst = ~(src ^ dst), top byte kept 0

// Hatches: 8x8, anchored at (0, 0); in the order of the toolkit's brush styles.
enum class Pattern : std::uint8_t {
    Solid,
    Horizontal,
    Vertical,
    FDiagonal,
    BDiagonal,
    Cross,
    DiagCross
};

struct Stroke {
    std::uint32_t color; // XRGB
    Mode mode;
    int width; // <= 1: one-pixel lines; wider: solid stroke with round ends
};

struct Fill {
    std::uint32_t color; // XRGB; hatch gaps are left untouched
    Pattern pattern;
    Mode mode;
};

// Inline: every line and figure clips by them, a short line in a few nanoseconds.
inline Rect intersect(Rect a, Rect b) { // an empty result has right == left or bottom == top
    const int l = a.left > b.left ? a.left : b.left, t = a.top > b.top ? a.top : b.top;
    const int r = a.right < b.right ? a.right : b.right;
    const int bt = a.bottom < b.bottom ? a.bottom : b.bottom;
    return {l, t, r > l ? r : l, bt > t ? bt : t};
}
inline Rect bounds(const Image& img) { // {0, 0, width, height}
    return {0, 0, img.width > 0 ? img.width : 0, img.height > 0 ? img.height : 0};
}

// One pixel per step of the major axis, (x0, y0) drawn and (x1, y1) left out; apart from the
// end points the pixels do not depend on the direction. Huge coordinates are clipped exactly.
void line(Image& img, Rect clip, int x0, int y0, int x1, int y1, const Stroke& s);

// Box corners in any order, normalised; the right and bottom edge lie outside the figure.
// Outline on the border of [l, r-1] x [t, b-1], fill strictly inside it. Either may be null.
void rectangle(Image& img, Rect clip, int l, int t, int r, int b, const Stroke* outline,
               const Fill* fill);

// The ellipse inscribed in the same box, symmetric about both axes; the outline is the border
// of the covered pixels, the fill the rest. A 2x2 box gives a 2x2 dot, a 1x1 box nothing.
void ellipse(Image& img, Rect clip, int l, int t, int r, int b, const Stroke* outline,
             const Fill* fill);

// Plain solid copy of one colour: background, text boxes. `r` is not normalised.
void fill_rect(Image& img, Rect clip, Rect r, std::uint32_t color);

} // namespace kb::raster
