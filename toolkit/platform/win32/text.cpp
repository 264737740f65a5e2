// The text engine on GDI, shared by the Windows doors: the system's own fonts and rendering.
// Each string is drawn white on black into a scratch DIB the size of its visible line box, at
// our own advances (ExtTextOutW's dx), and the grey levels are blended into the canvas.
#include "platform/text.h"

#include "cp1252.h"
#include "platform/faces.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kb::text {

namespace {

constexpr double kDpi = 96.0;
// Code points beyond the 256 of a byte string are cached up to this many per face.
constexpr std::size_t kMaxCached = 65536;

struct Box {
    std::int64_t left, top, right, bottom;
    bool empty() const { return left >= right || top >= bottom; }
};

Box meet(Box a, Box b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

std::string utf8_of(const wchar_t* w, int n) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, w, n, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(std::max(bytes, 0)), '\0');
    if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, w, n, s.data(), bytes, nullptr, nullptr);
    return s;
}

std::wstring wide_of(const std::string& s) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(std::max(n, 0)), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

// The code points of a string: Windows-1252 bytes, or UTF-8 when it is valid and multi-byte.
std::u32string codes_of(std::string_view s) {
    std::u32string out;
    if (cp1252::is_multibyte_utf8(s) && cp1252::decode_utf8(s, out)) return out;
    out.resize(s.size());
    for (std::size_t i = 0; i < s.size(); ++i)
        out[i] = cp1252::to_unicode(static_cast<unsigned char>(s[i]));
    return out;
}

} // namespace

class Face {
  public:
    Face(HDC dc, HFONT font, std::string family)
        : dc_(dc), font_(font), family_(std::move(family)) {
        TEXTMETRICW tm{};
        GetTextMetricsW(dc_, &tm);
        ascent_ = std::max<int>(0, tm.tmAscent);
        line_height_ = ascent_ + std::max<int>(0, tm.tmDescent);
        overhang_ = std::max<int>(line_height_, tm.tmMaxCharWidth);
        for (int c = 0; c < 256; ++c)
            low_[c] = measure(cp1252::to_unicode(static_cast<unsigned char>(c)));
    }
    ~Face() {
        if (bitmap_) DeleteObject(bitmap_);
        DeleteDC(dc_);
        DeleteObject(font_);
    }
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;

    const std::string& family() const { return family_; }
    int line_height() const { return line_height_; }
    int ascent() const { return ascent_; }
    int overhang() const { return overhang_; } // how far ink may reach past a glyph's advance

    int advance(char32_t cp) {
        if (cp < 256 && cp == cp1252::to_unicode(static_cast<unsigned char>(cp))) return low_[cp];
        auto it = high_.find(cp);
        if (it != high_.end()) return it->second;
        const int a = measure(cp);
        if (high_.size() < kMaxCached) high_.emplace(cp, a);
        return a;
    }

    // A top-down 32-bit scratch image of at least w x h, cleared to black; null on failure.
    std::uint32_t* scratch(int w, int h) {
        if (w > bitmap_w_ || h > bitmap_h_) {
            if (bitmap_) DeleteObject(bitmap_);
            bitmap_ = nullptr;
            bits_ = nullptr;
            bitmap_w_ = std::max(w, bitmap_w_);
            bitmap_h_ = std::max(h, bitmap_h_);
            BITMAPINFO bi{};
            bi.bmiHeader.biSize = sizeof bi.bmiHeader;
            bi.bmiHeader.biWidth = bitmap_w_;
            bi.bmiHeader.biHeight = -bitmap_h_;
            bi.bmiHeader.biPlanes = 1;
            bi.bmiHeader.biBitCount = 32;
            bi.bmiHeader.biCompression = BI_RGB;
            void* bits = nullptr;
            bitmap_ = CreateDIBSection(dc_, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
            if (!bitmap_) {
                bitmap_w_ = bitmap_h_ = 0;
                return nullptr;
            }
            bits_ = static_cast<std::uint32_t*>(bits);
            SelectObject(dc_, bitmap_);
        }
        for (int y = 0; y < h; ++y)
            std::memset(bits_ + static_cast<std::size_t>(y) * bitmap_w_, 0,
                        static_cast<std::size_t>(w) * 4);
        return bits_;
    }
    int scratch_stride() const { return bitmap_w_; }
    HDC dc() const { return dc_; }

  private:
    int measure(char32_t cp) {
        wchar_t w[2];
        int n = 1;
        if (cp >= 0x10000) {
            w[0] = static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10));
            w[1] = static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
            n = 2;
        } else {
            w[0] = static_cast<wchar_t>(cp);
        }
        SIZE s{};
        if (!GetTextExtentPoint32W(dc_, w, n, &s)) return 0;
        return std::max<int>(0, s.cx);
    }

    HDC dc_;
    HFONT font_;
    std::string family_;
    int ascent_ = 0, line_height_ = 0, overhang_ = 0;
    int low_[256] = {};
    std::unordered_map<char32_t, int> high_;
    HBITMAP bitmap_ = nullptr;
    std::uint32_t* bits_ = nullptr;
    int bitmap_w_ = 0, bitmap_h_ = 0;
};

namespace {

struct Registry {
    std::mutex lock;
    Faces<Face> faces;
};

Registry& registry() {
    static Registry* r = new Registry; // never destroyed: faces may outlive static destructors
    return *r;
}

} // namespace

// The face name of the system's message and dialog font ("Segoe UI", "Tahoma" under Wine).
std::string default_family() {
    NONCLIENTMETRICSW m{};
    m.cbSize = sizeof m;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0) &&
        m.lfMessageFont.lfFaceName[0])
        return utf8_of(m.lfMessageFont.lfFaceName, -1).c_str();
    return "MS Shell Dlg 2";
}

namespace {

std::shared_ptr<Face> find(const std::string& family, double points, std::string* why) {
    auto fail = [&](std::string reason) -> std::shared_ptr<Face> {
        if (why) *why = std::move(reason);
        return nullptr;
    };
    const std::string wanted = family.empty() ? default_family() : family;
    LOGFONTW lf{};
    lf.lfHeight = -static_cast<LONG>(std::max(1L, std::lround(points * kDpi / 72.0)));
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfOutPrecision = OUT_TT_PRECIS;
    lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    // Grey levels only: ClearType's coloured fringes would not blend into a canvas of any colour.
    lf.lfQuality = ANTIALIASED_QUALITY;
    lf.lfPitchAndFamily = DEFAULT_PITCH | FF_SWISS;
    const std::wstring name = wide_of(wanted);
    std::wcsncpy(lf.lfFaceName, name.c_str(), LF_FACESIZE - 1);
    HFONT font = CreateFontIndirectW(&lf);
    if (!font) return fail("GDI made no font for \"" + wanted + "\"");
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) {
        DeleteObject(font);
        return fail("GDI gave no device context for the font \"" + wanted + "\"");
    }
    SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    SetTextAlign(dc, TA_TOP | TA_LEFT | TA_NOUPDATECP);
    wchar_t face_name[LF_FACESIZE] = {};
    const int n = GetTextFaceW(dc, LF_FACESIZE, face_name);
    return std::make_shared<Face>(dc, font, n > 0 ? utf8_of(face_name, -1).c_str() : wanted);
}

} // namespace

std::shared_ptr<Face> open(const std::string& family, double points, std::string* why) {
    if (!size_allowed(points, why)) return nullptr;
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    return r.faces.get(family, points, [&] { return find(family, points, why); });
}

// GDI finds a font in well under a millisecond: nothing worth a thread of its own.
void preload(const std::string&, double) {}

const std::string& family_name(const Face& f) { return f.family(); }

int line_height(const Face& f) { return f.line_height(); }

int width(Face& f, std::string_view bytes) {
    if (bytes.empty()) return 0;
    std::int64_t sum = 0;
    for (char32_t c : codes_of(bytes)) {
        sum += f.advance(c);
        if (sum >= INT_MAX) return INT_MAX;
    }
    return static_cast<int>(sum);
}

int draw(raster::Image& img, raster::Rect clip, Face& f, int x, int y, std::string_view bytes,
         std::uint32_t color, const std::uint32_t* box) {
    if (bytes.empty()) return 0;
    if (!img.pixels || img.width <= 0 || img.height <= 0 || img.stride < img.width)
        return width(f, bytes);
    const Box area =
        meet({clip.left, clip.top, clip.right, clip.bottom}, {0, 0, img.width, img.height});
    const std::int64_t left = x, top = y, bottom = top + f.line_height();
    if (meet(area, {left, top, INT64_MAX, bottom}).empty()) return width(f, bytes);

    // Every character is measured; only those that can reach the visible part are drawn.
    const std::u32string codes = codes_of(bytes);
    const std::int64_t reach = area.right + f.overhang();
    std::vector<wchar_t> wide;
    std::vector<INT> dx;
    std::int64_t pen = left, first_pen = left;
    bool started = false;
    for (char32_t c : codes) {
        const int a = f.advance(c);
        if (pen < reach && (started || pen + a + f.overhang() >= area.left)) {
            if (!started) first_pen = pen;
            started = true;
            if (c >= 0x10000) {
                wide.push_back(static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10)));
                wide.push_back(static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
                dx.push_back(a);
                dx.push_back(0);
            } else {
                wide.push_back(static_cast<wchar_t>(c));
                dx.push_back(a);
            }
        }
        pen += a;
    }
    const int total = static_cast<int>(std::min<std::int64_t>(pen - left, INT_MAX));
    // The line box ends at the string's advance, even where a glyph would overhang it.
    const Box visible = meet(area, {left, top, pen, bottom});
    if (visible.empty()) return total;
    const raster::Rect vis{int(visible.left), int(visible.top), int(visible.right),
                           int(visible.bottom)};
    if (box) raster::fill_rect(img, vis, vis, *box);
    if (wide.empty()) return total;

    const int w = vis.right - vis.left, h = vis.bottom - vis.top;
    std::uint32_t* bits = f.scratch(w, h);
    if (!bits) return total;
    const std::int64_t ox = first_pen - visible.left, oy = top - visible.top;
    if (ox < INT_MIN / 2 || ox > INT_MAX / 2) return total;
    ExtTextOutW(f.dc(), static_cast<int>(ox), static_cast<int>(oy), 0, nullptr, wide.data(),
                static_cast<UINT>(wide.size()), dx.data());
    GdiFlush();

    color &= 0xFFFFFF;
    const int stride = f.scratch_stride();
    for (int row = 0; row < h; ++row) {
        const std::uint32_t* src = bits + static_cast<std::size_t>(row) * stride;
        std::uint32_t* dst =
            img.pixels + static_cast<std::size_t>(vis.top + row) * img.stride + vis.left;
        for (int i = 0; i < w; ++i) {
            const std::uint32_t a = (src[i] >> 8) & 0xFF; // green: grey levels in every channel
            if (a == 0) continue;
            dst[i] = a == 255 ? color : blend(color, dst[i], a);
        }
    }
    return total;
}

} // namespace kb::text
