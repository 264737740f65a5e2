// The text engine on FreeType and fontconfig, shared by the Linux doors: nothing else sees
// their headers.
#include "platform/text.h"

#include "cp1252.h"
#include "platform/faces.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>
#if !defined(_WIN32)
#include <pthread.h>
#endif

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kb::text {

namespace {

constexpr double kDpi = 96.0;
// Beyond this a single glyph bitmap runs into megabytes; no canvas needs it.

struct Glyph {
    bool ready = false;
    int left = 0;           // bitmap origin relative to the pen, x to the right
    int top = 0;            // bitmap origin relative to the baseline, y upwards
    int w = 0, h = 0;       // coverage bitmap, w bytes per row
    int advance = 0;        // whole pixels, never negative
    std::size_t offset = 0; // into Face::coverage
};

// 64-bit box so that x + width and friends cannot overflow before clipping.
struct Box {
    std::int64_t left, top, right, bottom;
    bool empty() const { return left >= right || top >= bottom; }
};

Box meet(Box a, Box b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

Box box_of(raster::Rect r) { return {r.left, r.top, r.right, r.bottom}; }

// Only for boxes already inside the image, which fit in int.
raster::Rect rect_of(Box b) { return {int(b.left), int(b.top), int(b.right), int(b.bottom)}; }

bool is_ascii(std::string_view s) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t n = s.size(), i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        if (word & 0x8080808080808080ull) return false;
    }
    for (; i < n; ++i)
        if (p[i] & 0x80) return false;
    return true;
}

} // namespace

class Face {
  public:
    Face(FT_Face ft, std::string family) : ft_(ft), family_(std::move(family)) {
        const FT_Size_Metrics& m = ft_->size->metrics;
        ascender_ = static_cast<int>(std::max<FT_Pos>(0, (m.ascender + 63) >> 6));
        const int descender = static_cast<int>(std::max<FT_Pos>(0, (-m.descender + 63) >> 6));
        line_height_ = ascender_ + descender;
        // Lowest left bearing any glyph can have, with a pixel of slack for hinting: lets a
        // draw stop at the clip without cutting off a glyph that leans back into it.
        const FT_Pos x_min = FT_IS_SCALABLE(ft_) ? FT_MulFix(ft_->bbox.xMin, m.x_scale) : 0;
        lean_ = static_cast<int>(std::min<FT_Pos>(0, x_min >> 6)) - 1;
        glyphs_.resize(static_cast<std::size_t>(std::max<FT_Long>(ft_->num_glyphs, 1)));
        load_flags_ = FT_LOAD_DEFAULT | (FT_IS_SCALABLE(ft_) ? FT_LOAD_NO_BITMAP : 0);
    }
    ~Face() { FT_Done_Face(ft_); }
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;

    const std::string& family() const { return family_; }
    int ascender() const { return ascender_; }
    int line_height() const { return line_height_; }
    int lean() const { return lean_; }
    const std::uint8_t* coverage(const Glyph& g) const { return coverage_.data() + g.offset; }

    const Glyph& glyph(char32_t cp) {
        if (cp < 256) {
            const Glyph* g = low_[cp];
            if (!g) g = low_[cp] = &by_index(FT_Get_Char_Index(ft_, cp));
            return *g;
        }
        auto it = high_.find(cp);
        if (it != high_.end()) return *it->second;
        const FT_UInt index = FT_Get_Char_Index(ft_, cp);
        // Code points the font lacks share the missing glyph and stay out of the map, so
        // arbitrary input cannot grow it beyond the font's own character map.
        if (index == 0) return by_index(0);
        Glyph& g = by_index(index);
        high_.emplace(cp, &g);
        return g;
    }

  private:
    Glyph& by_index(FT_UInt index) {
        if (index >= glyphs_.size()) index = 0;
        Glyph& g = glyphs_[index];
        if (!g.ready) render(index, g);
        return g;
    }

    void render(FT_UInt index, Glyph& g) {
        g.ready = true; // a glyph that fails to load stays empty, with no advance
        if (FT_Load_Glyph(ft_, index, load_flags_) != 0) return;
        FT_GlyphSlot slot = ft_->glyph;
        g.advance = static_cast<int>(std::max<FT_Pos>(0, (slot->advance.x + 32) >> 6));
        if (slot->format != FT_GLYPH_FORMAT_BITMAP &&
            FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
            return;
        const FT_Bitmap& bm = slot->bitmap;
        if (bm.width == 0 || bm.rows == 0 || !bm.buffer) return;
        const FT_Pixel_Mode mode = static_cast<FT_Pixel_Mode>(bm.pixel_mode);
        if (mode != FT_PIXEL_MODE_GRAY && mode != FT_PIXEL_MODE_MONO && mode != FT_PIXEL_MODE_BGRA)
            return;
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        g.w = static_cast<int>(bm.width);
        g.h = static_cast<int>(bm.rows);
        g.offset = coverage_.size();
        coverage_.resize(coverage_.size() + std::size_t(g.w) * std::size_t(g.h));
        std::uint8_t* out = coverage_.data() + g.offset;
        const int grays = std::max(2, int(bm.num_grays));
        for (int y = 0; y < g.h; ++y) {
            const unsigned char* row = bm.buffer + std::ptrdiff_t(y) * bm.pitch;
            if (bm.pitch < 0) row = bm.buffer + std::ptrdiff_t(g.h - 1 - y) * -bm.pitch;
            for (int x = 0; x < g.w; ++x) {
                unsigned v = 0;
                if (mode == FT_PIXEL_MODE_GRAY)
                    v = grays == 256 ? row[x] : row[x] * 255u / unsigned(grays - 1);
                else if (mode == FT_PIXEL_MODE_MONO)
                    v = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
                else
                    v = row[4 * x + 3]; // colour glyphs: their alpha is the coverage
                *out++ = static_cast<std::uint8_t>(std::min(v, 255u));
            }
        }
    }

    FT_Face ft_;
    std::string family_;
    int ascender_ = 0;
    int line_height_ = 0;
    int lean_ = 0;
    FT_Int32 load_flags_ = FT_LOAD_DEFAULT;
    std::vector<Glyph> glyphs_; // by glyph index; sized once, so pointers into it stay valid
    std::vector<std::uint8_t> coverage_;
    const Glyph* low_[256] = {};
    std::unordered_map<char32_t, const Glyph*> high_;
};

namespace {

// The code points of a string, decided once: plain bytes (ASCII or Windows-1252) or UTF-8.
class Codes {
  public:
    explicit Codes(std::string_view s) : bytes_(s) {
        if (is_ascii(s)) {
            kind_ = Kind::Ascii;
        } else if (cp1252::is_multibyte_utf8(s) && cp1252::decode_utf8(s, wide_)) {
            kind_ = Kind::Wide;
        }
    }

    // Calls fn(glyph) for each character until fn returns false.
    template <class Fn> void each(Face& f, Fn&& fn) const {
        switch (kind_) {
        case Kind::Ascii:
            for (unsigned char c : bytes_)
                if (!fn(f.glyph(c))) return;
            return;
        case Kind::Cp1252:
            for (unsigned char c : bytes_)
                if (!fn(f.glyph(cp1252::to_unicode(c)))) return;
            return;
        case Kind::Wide:
            for (char32_t c : wide_)
                if (!fn(f.glyph(c))) return;
            return;
        }
    }

  private:
    enum class Kind { Ascii, Cp1252, Wide };
    std::string_view bytes_;
    Kind kind_ = Kind::Cp1252;
    std::u32string wide_;
};

// Advance of the string, stopping early once it reaches `limit`.
std::int64_t advance(Face& f, const Codes& codes, std::int64_t limit) {
    std::int64_t sum = 0;
    codes.each(f, [&](const Glyph& g) {
        sum += g.advance;
        return sum < limit;
    });
    return sum;
}

#if defined(__SSE2__)
// Two pixels per register, one 16-bit lane per channel; every sum stays below 65536, so the
// same exact division by 255 works lane by lane.
inline __m128i mix(__m128i color, __m128i dst, __m128i a) {
    const __m128i x = _mm_add_epi16(_mm_mullo_epi16(color, a),
                                    _mm_mullo_epi16(dst, _mm_sub_epi16(_mm_set1_epi16(255), a)));
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, _mm_set1_epi16(1)), _mm_srli_epi16(x, 8)),
                          8);
}
#endif

// Pixels with coverage 0 keep their value exactly, coverage 255 gets `color` exactly.
inline void blend_row(std::uint32_t* dst, const std::uint8_t* cov, std::int64_t n,
                      std::uint32_t color) {
    std::int64_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i solid = _mm_set1_epi32(static_cast<int>(color));
    const __m128i wide = _mm_unpacklo_epi8(solid, zero);
    for (; i + 4 <= n; i += 4) {
        std::uint32_t a4;
        std::memcpy(&a4, cov + i, 4);
        if (a4 == 0) continue;
        __m128i* out = reinterpret_cast<__m128i*>(dst + i);
        if (a4 == 0xFFFFFFFF) {
            _mm_storeu_si128(out, solid);
            continue;
        }
        __m128i a = _mm_cvtsi32_si128(static_cast<int>(a4));
        a = _mm_unpacklo_epi8(a, a);
        a = _mm_unpacklo_epi16(a, a); // each coverage byte once per channel of its pixel
        const __m128i d = _mm_loadu_si128(out);
        const __m128i lo = mix(wide, _mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(a, zero));
        const __m128i hi = mix(wide, _mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(a, zero));
        _mm_storeu_si128(out, _mm_packus_epi16(lo, hi));
    }
    if (i + 2 <= n) {
        std::uint16_t a2;
        std::memcpy(&a2, cov + i, 2);
        if (a2 != 0) {
            __m128i a = _mm_cvtsi32_si128(a2);
            a = _mm_unpacklo_epi8(a, a);
            a = _mm_unpacklo_epi16(a, a);
            __m128i* out = reinterpret_cast<__m128i*>(dst + i);
            const __m128i d = _mm_loadl_epi64(out);
            const __m128i lo = mix(wide, _mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(a, zero));
            _mm_storel_epi64(out, _mm_packus_epi16(lo, zero));
        }
        i += 2;
    }
#endif
    for (; i < n; ++i) {
        const std::uint32_t a = cov[i];
        if (a == 0) continue;
        dst[i] = a == 255 ? color : blend(color, dst[i], a);
    }
}

void blit(const raster::Image& img, Box clip, const Face& f, const Glyph& g, std::int64_t gx,
          std::int64_t gy, std::uint32_t color) {
    const Box ink = meet(clip, {gx, gy, gx + g.w, gy + g.h});
    if (ink.empty()) return;
    const std::uint8_t* src = f.coverage(g) + (ink.top - gy) * g.w + (ink.left - gx);
    std::uint32_t* dst = img.pixels + ink.top * img.stride + ink.left;
    const std::int64_t n = ink.right - ink.left;
    for (std::int64_t y = ink.top; y < ink.bottom; ++y, src += g.w, dst += img.stride)
        blend_row(dst, src, n, color);
}

struct Registry {
    std::mutex lock;
    FT_Library ft = nullptr;
    bool fc_ready = false;
    bool preloading = false; // a preload was started
    Faces<Face> faces;
};

// Never destroyed: faces handed out may outlive every static destructor.
Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

std::string fc_string(FcPattern* p, const char* object) {
    FcChar8* s = nullptr;
    if (FcPatternGetString(p, object, 0, &s) != FcResultMatch || !s) return {};
    return reinterpret_cast<const char*>(s);
}

// Opens one fontconfig candidate at the size; null when FreeType refuses it.
std::shared_ptr<Face> try_open(FT_Library lib, FcPattern* candidate, double points,
                               std::string& tried) {
    const std::string file = fc_string(candidate, FC_FILE);
    if (file.empty()) return nullptr;
    int index = 0;
    FcPatternGetInteger(candidate, FC_INDEX, 0, &index);
    FT_Face ft = nullptr;
    FT_Error err = FT_New_Face(lib, file.c_str(), index, &ft);
    if (err == 0) {
        err = FT_Set_Char_Size(ft, 0, std::max<FT_F26Dot6>(1, std::lround(points * 64)),
                               FT_UInt(kDpi), FT_UInt(kDpi));
        if (err == 0) {
            std::string family = fc_string(candidate, FC_FAMILY);
            if (family.empty()) family = ft->family_name ? ft->family_name : "";
            return std::make_shared<Face>(ft, std::move(family));
        }
        FT_Done_Face(ft);
    }
    if (tried.empty()) tried = file + " (FreeType error " + std::to_string(err) + ")";
    return nullptr;
}

std::shared_ptr<Face> find(Registry& r, const std::string& family, double points,
                           std::string* why) {
    auto fail = [&](std::string reason) -> std::shared_ptr<Face> {
        if (why) *why = std::move(reason);
        return nullptr;
    };
    if (!r.ft && FT_Init_FreeType(&r.ft) != 0) {
        r.ft = nullptr;
        return fail("FreeType could not be initialised");
    }
    if (!r.fc_ready && !(r.fc_ready = FcInit())) return fail("fontconfig could not be initialised");

    const std::string wanted = family.empty() ? "sans-serif" : family;
    FcPattern* pat = FcPatternCreate();
    if (!pat) return fail("out of memory while asking fontconfig for \"" + wanted + "\"");
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(wanted.c_str()));
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    FcPatternAddDouble(pat, FC_SIZE, points);
    FcPatternAddDouble(pat, FC_DPI, kDpi);
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);

    std::string tried;
    std::shared_ptr<Face> face;
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(nullptr, pat, &result)) {
        face = try_open(r.ft, match, points, tried);
        FcPatternDestroy(match);
    }
    // The best match would not open: walk every font in fontconfig's order of preference.
    if (!face) {
        if (FcFontSet* all = FcFontSort(nullptr, pat, FcFalse, nullptr, &result)) {
            for (int i = 0; i < all->nfont && !face; ++i)
                face = try_open(r.ft, all->fonts[i], points, tried);
            FcFontSetDestroy(all);
        }
    }
    FcPatternDestroy(pat);
    if (face) return face;
    if (tried.empty())
        return fail("no font found for \"" + wanted + "\": fontconfig knows no font files");
    return fail("no font found for \"" + wanted + "\": no installed font file could be opened, " +
                "the first was " + tried);
}

} // namespace

std::string default_family() { return "DejaVu Sans"; }

std::shared_ptr<Face> open(const std::string& family, double points, std::string* why) {
    if (!size_allowed(points, why)) return nullptr;
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    return r.faces.get(family, points, [&] { return find(r, family, points, why); });
}

namespace {
// The preload does all its work under the registry's lock: a fork waits for it (so a child
// never inherits the lock held by a thread it does not have), and so does the process's end.
void hold_registry() { registry().lock.lock(); }
void release_registry() { registry().lock.unlock(); }
void wait_for_preload() { std::lock_guard<std::mutex> hold(registry().lock); }
} // namespace

void preload(const std::string& family, double points) {
    if (!size_allowed(points, nullptr)) return;
    Registry& r = registry();
    {
        std::lock_guard<std::mutex> hold(r.lock);
        if (r.preloading || r.faces.has(family, points)) return;
        r.preloading = true;
    }
#if !defined(_WIN32)
    pthread_atfork(hold_registry, release_registry, release_registry);
#endif
    std::atexit(wait_for_preload);
    std::thread([family, points] {
        Registry& r = registry();
        std::lock_guard<std::mutex> hold(r.lock);
        r.faces.get(family, points, [&] {
            std::shared_ptr<Face> face = find(r, family, points, nullptr);
            // Null: the caller's own open() finds out why.
            if (face)
                for (char32_t c = 32; c < 127; ++c) face->glyph(c);
            return face;
        });
    }).detach();
}

const std::string& family_name(const Face& f) { return f.family(); }

int line_height(const Face& f) { return f.line_height(); }

int width(Face& f, std::string_view bytes) {
    if (bytes.empty()) return 0;
    return static_cast<int>(std::min<long long>(advance(f, Codes(bytes), INT_MAX), INT_MAX));
}

int draw(raster::Image& img, raster::Rect clip, Face& f, int x, int y, std::string_view bytes,
         std::uint32_t color, const std::uint32_t* box) {
    if (bytes.empty()) return 0;
    // One decoding and one sum of the advances serve the caller's width and the clipping.
    const Codes codes(bytes);
    const std::int64_t full = advance(f, codes, INT_MAX);
    const int width = static_cast<int>(std::min<std::int64_t>(full, INT_MAX));
    if (!img.pixels || img.width <= 0 || img.height <= 0 || img.stride < img.width) return width;
    const Box area = meet(box_of(clip), {0, 0, img.width, img.height});
    const std::int64_t left = x, top = y, bottom = top + f.line_height();
    const Box visible = meet(area, {left, top, left + full, bottom});
    if (visible.empty()) return width;
    if (box) raster::fill_rect(img, rect_of(visible), rect_of(visible), *box);

    color &= 0xFFFFFF;
    const std::int64_t baseline = top + f.ascender();
    const std::int64_t stop = visible.right - f.lean();
    std::int64_t pen = left;
    codes.each(f, [&](const Glyph& g) {
        if (pen >= stop) return false;
        if (g.w) blit(img, visible, f, g, pen + g.left, baseline - g.top, color);
        pen += g.advance;
        return true;
    });
    return width;
}

} // namespace kb::text
