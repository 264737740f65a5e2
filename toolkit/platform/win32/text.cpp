// The text engine on GDI, shared by the Windows doors: the system's own fonts and rendering,
// one glyph at a time.
#include "platform/text.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kb::text {

namespace {

// Points become pixels as points * 96 / 72, so a 9-point font is 12 pixels high.
constexpr double kDpi = 96.0;
// Code points beyond the 256 of a byte string are cached up to this many per face.
constexpr std::size_t kMaxCached = 65536;

// With n = -1 the text is read up to its terminator, and that terminator is counted into the
// result; callers passing -1 take .c_str() to drop it. A failed conversion gives an empty string.
std::string utf8_of(const wchar_t* w, int n) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, w, n, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(std::max(bytes, 0)), '\0');
    if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, w, n, s.data(), bytes, nullptr, nullptr);
    return s;
}

// The length is passed explicitly, so no terminator ends up in the result; empty or unconvertible
// input gives an empty string.
std::wstring wide_of(const std::string& s) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(std::max(n, 0)), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

// One glyph as GDI draws it: white on black into a scratch bitmap, alone at its pen, at the
// grey levels of its antialiasing; the bitmap cut to its ink.
struct GdiGlyph {
    Glyph glyph;
    std::vector<std::uint8_t> coverage;
};

class GdiFace final : public EngineFace {
  public:
    GdiFace(HDC dc, HFONT font, std::string family)
        : dc_(dc), font_(font), family_(std::move(family)) {
        TEXTMETRICW tm{};
        GetTextMetricsW(dc_, &tm);
        ascent_ = std::max<int>(0, tm.tmAscent);
        line_height_ = ascent_ + std::max<int>(0, tm.tmDescent);
        overhang_ = std::max<int>(line_height_, tm.tmMaxCharWidth);
    }
    ~GdiFace() override {
        if (bitmap_) DeleteObject(bitmap_);
        DeleteDC(dc_);
        DeleteObject(font_);
    }
    GdiFace(const GdiFace&) = delete;
    GdiFace& operator=(const GdiFace&) = delete;

    const std::string& family() const override { return family_; }
    // Ink reaches at most `overhang_` past a glyph's pen, either way.
    FaceMetrics metrics() const override { return {ascent_, line_height_, overhang_}; }

    const Glyph& glyph(char32_t cp) override {
        auto it = glyphs_.find(cp);
        if (it != glyphs_.end()) return it->second.glyph;
        if (cp >= 256 && glyphs_.size() >= kMaxCached) {
            render(cp, passing_);
            return passing_.glyph;
        }
        GdiGlyph& g = glyphs_[cp];
        render(cp, g);
        return g.glyph;
    }

  private:
    static int units(char32_t cp, wchar_t* w) {
        if (cp < 0x10000) {
            w[0] = static_cast<wchar_t>(cp);
            return 1;
        }
        w[0] = static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10));
        w[1] = static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        return 2;
    }

    void render(char32_t cp, GdiGlyph& out) {
        out = GdiGlyph{};
        wchar_t w[2];
        const int n = units(cp, w);
        SIZE size{};
        if (!GetTextExtentPoint32W(dc_, w, n, &size)) return;
        Glyph& g = out.glyph;
        g.advance = std::max<int>(0, size.cx);
        // The pen `overhang_` from the left, the line box's height: all the ink it can have.
        const int sw = g.advance + 2 * overhang_, sh = std::max(line_height_, 1);
        std::uint32_t* bits = scratch(sw, sh);
        if (!bits) return;
        // Its own advance, and none for a surrogate pair's second half, as a string gives them.
        INT dx[2] = {g.advance, 0};
        ExtTextOutW(dc_, overhang_, 0, 0, nullptr, w, static_cast<UINT>(n), dx);
        GdiFlush();
        int x0 = sw, y0 = sh, x1 = -1, y1 = -1;
        for (int y = 0; y < sh; ++y)
            for (int x = 0; x < sw; ++x)
                if ((bits[static_cast<std::size_t>(y) * bitmap_w_ + x] >> 8) & 0xFF) {
                    x0 = std::min(x0, x);
                    x1 = std::max(x1, x);
                    y0 = std::min(y0, y);
                    y1 = std::max(y1, y);
                }
        if (x1 < 0) return;
        g.w = x1 - x0 + 1;
        g.h = y1 - y0 + 1;
        g.left = x0 - overhang_;
        g.top = ascent_ - y0;
        out.coverage.resize(static_cast<std::size_t>(g.w) * g.h);
        for (int y = 0; y < g.h; ++y)
            for (int x = 0; x < g.w; ++x) // green: the grey level, in every channel alike
                out.coverage[static_cast<std::size_t>(y) * g.w + x] = static_cast<std::uint8_t>(
                    (bits[static_cast<std::size_t>(y0 + y) * bitmap_w_ + x0 + x] >> 8) & 0xFF);
        g.coverage = out.coverage.data();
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

    HDC dc_;
    HFONT font_;
    std::string family_;
    int ascent_ = 0, line_height_ = 0, overhang_ = 0;
    std::unordered_map<char32_t, GdiGlyph> glyphs_; // nodes: their glyphs stay where they are
    GdiGlyph passing_;                              // beyond the cache: until the next call
    HBITMAP bitmap_ = nullptr;
    std::uint32_t* bits_ = nullptr;
    int bitmap_w_ = 0, bitmap_h_ = 0;
};

} // namespace

// The face name of the system's message and dialog font ("Segoe UI", "Tahoma" under Wine).
std::string default_family() {
    NONCLIENTMETRICSW m{};
    // Windows recognises the structure's version by this size, so it must be set before the call.
    m.cbSize = sizeof m;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0) &&
        m.lfMessageFont.lfFaceName[0])
        return utf8_of(m.lfMessageFont.lfFaceName, -1).c_str();
    return "MS Shell Dlg 2";
}

namespace {

std::unique_ptr<EngineFace> find(const std::string& family, double points, std::string* why) {
    auto fail = [&](std::string reason) -> std::unique_ptr<EngineFace> {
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
    return std::make_unique<GdiFace>(dc, font, n > 0 ? utf8_of(face_name, -1).c_str() : wanted);
}

} // namespace

std::unique_ptr<EngineFace> find_face(const std::string& family, double points, std::string* why) {
    return find(family, points, why);
}

// GDI finds a font in well under a millisecond: nothing worth a thread of its own.
bool find_is_slow() { return false; }

} // namespace kb::text
