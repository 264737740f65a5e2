// The toolkit's text on any engine: the engine's faces cached, strings decoded once, measured,
// clipped to the line box, the box filled and the glyphs blended.
#include "text.h"

#include "cp1252.h"
#include "platform/text.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#if !defined(_WIN32)
#include <pthread.h>
#endif

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kb::text {

namespace {

constexpr double kMaxPoints = 1000.0;

// False, with `why` filled, for a size outside (0, kMaxPoints] (NaN too).
bool size_allowed(double points, std::string* why) {
    if (points > 0 && points <= kMaxPoints) return true;
    if (why) {
        char text[96];
        std::snprintf(text, sizeof text, "font size %g pt is outside (0, %g]", points, kMaxPoints);
        *why = text;
    }
    return false;
}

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

// The engine's face and its glyphs of the first 256 code points, asked for once each.
class Face {
  public:
    explicit Face(std::unique_ptr<EngineFace> engine)
        : engine_(std::move(engine)), metrics_(engine_->metrics()) {}

    const std::string& family() const { return engine_->family(); }
    const FaceMetrics& metrics() const { return metrics_; }

    const Glyph& glyph(char32_t code) {
        if (code >= 256) return engine_->glyph(code);
        const Glyph* g = low_[code];
        if (!g) g = low_[code] = &engine_->glyph(code);
        return *g;
    }

  private:
    std::unique_ptr<EngineFace> engine_;
    FaceMetrics metrics_;
    const Glyph* low_[256] = {};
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

// dst = (src * a + dst * (255 - a)) / 255 for each channel; red and blue share one word.
inline std::uint32_t blend(std::uint32_t src, std::uint32_t dst, std::uint32_t a) {
    const std::uint32_t b = 255 - a;
    std::uint32_t rb = (src & 0xFF00FF) * a + (dst & 0xFF00FF) * b;
    std::uint32_t g = (src & 0x00FF00) * a + (dst & 0x00FF00) * b;
    // Exact division by 255 for every value these sums can take.
    rb = ((rb + 0x010001 + ((rb >> 8) & 0xFF00FF)) >> 8) & 0xFF00FF;
    g = ((g + 0x000100 + ((g >> 8) & 0xFFFF00)) >> 8) & 0x00FF00;
    return rb | g;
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

void blit(const raster::Image& img, Box clip, const Glyph& g, std::int64_t gx, std::int64_t gy,
          std::uint32_t color) {
    const Box ink = meet(clip, {gx, gy, gx + g.w, gy + g.h});
    if (ink.empty()) return;
    const std::uint8_t* src = g.coverage + (ink.top - gy) * g.w + (ink.left - gx);
    std::uint32_t* dst = img.pixels + ink.top * img.stride + ink.left;
    const std::int64_t n = ink.right - ink.left;
    for (std::int64_t y = ink.top; y < ink.bottom; ++y, src += g.w, dst += img.stride)
        blend_row(dst, src, n, color);
}

// One face per family and size, kept for the process, and every engine call, under one lock.
struct Registry {
    std::mutex lock;
    bool preloading = false; // a preload was started
    std::map<std::pair<std::string, double>, std::shared_ptr<Face>> faces;

    // The cached face, or a new one; `made` says which.
    std::shared_ptr<Face> get(const std::string& family, double points, std::string* why,
                              bool* made = nullptr) {
        auto key = std::make_pair(family, points);
        auto it = faces.find(key);
        if (it != faces.end()) return it->second;
        std::unique_ptr<EngineFace> engine = find_face(family, points, why);
        if (!engine) return nullptr;
        auto face = std::make_shared<Face>(std::move(engine));
        faces.emplace(std::move(key), face);
        if (made) *made = true;
        return face;
    }
};

// Never destroyed: faces handed out may outlive every static destructor.
Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

// The preload does all its work under the registry's lock: a fork waits for it (so a child
// never inherits the lock held by a thread it does not have), and so does the process's end.
#if !defined(_WIN32)
void hold_registry() { registry().lock.lock(); }
void release_registry() { registry().lock.unlock(); }
#endif
void wait_for_preload() { std::lock_guard<std::mutex> hold(registry().lock); }

} // namespace

std::shared_ptr<Face> open(const std::string& family, double points, std::string* why) {
    if (!size_allowed(points, why)) return nullptr;
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    return r.get(family, points, why);
}

void preload(const std::string& family, double points) {
    if (!find_is_slow() || !size_allowed(points, nullptr)) return;
    Registry& r = registry();
    {
        std::lock_guard<std::mutex> hold(r.lock);
        if (r.preloading || r.faces.count({family, points})) return;
        r.preloading = true;
    }
#if !defined(_WIN32)
    pthread_atfork(hold_registry, release_registry, release_registry);
#endif
    std::atexit(wait_for_preload);
    std::thread([family, points] {
        Registry& r = registry();
        std::lock_guard<std::mutex> hold(r.lock);
        // Null: the caller's own open() finds out why. A face the program opened first is the
        // program's: its glyphs are not rendered here, outside the program's thread.
        bool made = false;
        if (std::shared_ptr<Face> face = r.get(family, points, nullptr, &made); face && made)
            for (char32_t c = 32; c < 127; ++c) face->glyph(c);
    }).detach();
}

const std::string& family_name(const Face& f) { return f.family(); }

int line_height(const Face& f) { return f.metrics().line_height; }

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
    const FaceMetrics& m = f.metrics();
    const std::int64_t left = x, top = y, bottom = top + m.line_height;
    const Box visible = meet(area, {left, top, left + full, bottom});
    if (visible.empty()) return width;
    if (box) raster::fill_rect(img, rect_of(visible), rect_of(visible), *box);

    color &= 0xFFFFFF;
    const std::int64_t baseline = top + m.ascent;
    // A glyph whose pen lies this far right of the visible part cannot lean back into it.
    const std::int64_t stop = visible.right + m.lean;
    std::int64_t pen = left;
    codes.each(f, [&](const Glyph& g) {
        if (pen >= stop) return false;
        if (g.w) blit(img, visible, g, pen + g.left, baseline - g.top, color);
        pen += g.advance;
        return true;
    });
    return width;
}

} // namespace kb::text
