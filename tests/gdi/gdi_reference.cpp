// Draws a script of canvas calls with GDI into a 32-bit top-down DIB section and writes the
// pixels out: the reference that the rasterizer is compared with. Built with MinGW-w64, run
// under Wine (or Windows).
//
// Usage: gdi_reference SCRIPT OUT. One call per line, integers only:
//   C w h               a new white canvas w x h (the window's client area, origin (0, 0))
//   P color width mode  the pen: a solid pen; mode 4 copies, 15 is not-xor (the DC's ROP2)
//   B style color       the brush: style as the toolkit's TBrushStyle (0 solid, 1 clear,
//                       2..7 the hatches); hatch gaps transparent, as the canvas draws them
//   O x y               the brush origin
//   M x y | L x y       MoveToEx | LineTo
//   S x y color         SetPixel, in R2_COPYPEN (Wine's SetPixel follows the DC's ROP2)
//   R l t r b | E l t r b  Rectangle | Ellipse
//   D                   appends the canvas's pixels (w*h little-endian 0x00RRGGBB) to OUT
// Colours are COLORREFs (0x00BBGGRR). Lines starting with '#' are comments.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

struct Canvas {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr, old_bitmap = nullptr;
    HPEN pen = nullptr;
    HBRUSH brush = nullptr;
    void* bits = nullptr;
    int w = 0, h = 0;

    void release() {
        if (!dc) return;
        SelectObject(dc, GetStockObject(BLACK_PEN));
        SelectObject(dc, GetStockObject(WHITE_BRUSH));
        SelectObject(dc, old_bitmap);
        if (pen) DeleteObject(pen);
        if (brush) DeleteObject(brush);
        DeleteObject(bitmap);
        DeleteDC(dc);
        *this = Canvas{};
    }

    bool create(int width, int height) {
        release();
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = width;
        bi.bmiHeader.biHeight = -height; // top-down, like the window's buffer
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!dc || !bitmap || !bits) return false;
        old_bitmap = static_cast<HBITMAP>(SelectObject(dc, bitmap));
        w = width;
        h = height;
        auto* px = static_cast<DWORD*>(bits);
        for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) px[i] = 0x00FFFFFF;
        GdiFlush();
        set_pen(0, 1, 4);
        set_brush(0, 0xFFFFFF);
        SetBrushOrgEx(dc, 0, 0, nullptr);
        return true;
    }

    void set_pen(COLORREF color, int width, int mode) {
        HPEN p = CreatePen(PS_SOLID, width, color);
        SelectObject(dc, p);
        if (pen) DeleteObject(pen);
        pen = p;
        SetROP2(dc, mode == 15 ? R2_NOTXORPEN : R2_COPYPEN);
    }

    void set_brush(int style, COLORREF color) {
        HBRUSH b;
        if (style == 1) {
            b = static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
        } else if (style == 0) {
            b = CreateSolidBrush(color);
        } else {
            b = CreateHatchBrush(style - 2, color); // HS_HORIZONTAL .. HS_DIAGCROSS
        }
        SelectObject(dc, b);
        if (brush) DeleteObject(brush);
        brush = style == 1 ? nullptr : b;
        SetBkMode(dc, style == 0 ? OPAQUE : TRANSPARENT);
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: gdi_reference SCRIPT OUT\n");
        return 2;
    }
    FILE* in = std::fopen(argv[1], "r");
    FILE* out = std::fopen(argv[2], "wb");
    if (!in || !out) {
        std::fprintf(stderr, "gdi_reference: cannot open %s or %s\n", argv[1], argv[2]);
        return 2;
    }
    Canvas c;
    char line[256];
    int n = 0;
    while (std::fgets(line, sizeof line, in)) {
        ++n;
        char op = 0;
        long long a[4] = {0, 0, 0, 0};
        int got = std::sscanf(line, " %c %lld %lld %lld %lld", &op, &a[0], &a[1], &a[2], &a[3]);
        if (got <= 0 || op == '#') continue;
        const int x = static_cast<int>(a[0]), y = static_cast<int>(a[1]);
        const int z = static_cast<int>(a[2]), u = static_cast<int>(a[3]);
        bool ok = true;
        if (op == 'C') {
            ok = c.create(x, y);
        } else if (!c.dc) {
            ok = false;
        } else {
            switch (op) {
            case 'P':
                c.set_pen(static_cast<COLORREF>(a[0]), y, z);
                break;
            case 'B':
                c.set_brush(x, static_cast<COLORREF>(a[1]));
                break;
            case 'O':
                SetBrushOrgEx(c.dc, x, y, nullptr);
                break;
            case 'M':
                MoveToEx(c.dc, x, y, nullptr);
                break;
            case 'L':
                LineTo(c.dc, x, y);
                break;
            case 'S': { // direct, whatever the mix mode, as the canvas's pixel writes are
                const int rop = SetROP2(c.dc, R2_COPYPEN);
                SetPixel(c.dc, x, y, static_cast<COLORREF>(a[2]));
                SetROP2(c.dc, rop);
                break;
            }
            case 'R':
                Rectangle(c.dc, x, y, z, u);
                break;
            case 'E':
                Ellipse(c.dc, x, y, z, u);
                break;
            case 'D':
                GdiFlush();
                ok = std::fwrite(c.bits, 4, static_cast<size_t>(c.w) * c.h, out) ==
                     static_cast<size_t>(c.w) * c.h;
                break;
            default:
                ok = false;
            }
        }
        if (!ok) {
            std::fprintf(stderr, "gdi_reference: line %d failed: %s", n, line);
            return 1;
        }
    }
    c.release();
    return std::fclose(out) == 0 ? 0 : 1;
}
