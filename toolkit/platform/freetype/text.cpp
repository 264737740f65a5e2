// The text engine on FreeType and fontconfig: nothing else sees their headers.
#include "platform/text.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kb::text {

namespace {

constexpr double kDpi = 96.0;

struct FtGlyph {
    bool ready = false;
    Glyph glyph;
    std::unique_ptr<std::uint8_t[]> coverage; // glyph.coverage, where it has ink
};

class FtFace final : public EngineFace {
  public:
    FtFace(FT_Face ft, std::string family) : ft_(ft), family_(std::move(family)) {
        const FT_Size_Metrics& m = ft_->size->metrics;
        ascender_ = static_cast<int>(std::max<FT_Pos>(0, (m.ascender + 63) >> 6));
        const int descender = static_cast<int>(std::max<FT_Pos>(0, (-m.descender + 63) >> 6));
        line_height_ = ascender_ + descender;
        // Lowest left bearing any glyph can have, with a pixel of slack for hinting: lets a
        // draw stop at the clip without cutting off a glyph that leans back into it.
        const FT_Pos x_min = FT_IS_SCALABLE(ft_) ? FT_MulFix(ft_->bbox.xMin, m.x_scale) : 0;
        lean_ = 1 - static_cast<int>(std::min<FT_Pos>(0, x_min >> 6));
        glyphs_.resize(static_cast<std::size_t>(std::max<FT_Long>(ft_->num_glyphs, 1)));
        load_flags_ = FT_LOAD_DEFAULT | (FT_IS_SCALABLE(ft_) ? FT_LOAD_NO_BITMAP : 0);
    }
    ~FtFace() override { FT_Done_Face(ft_); }
    FtFace(const FtFace&) = delete;
    FtFace& operator=(const FtFace&) = delete;

    const std::string& family() const override { return family_; }
    FaceMetrics metrics() const override { return {ascender_, line_height_, lean_}; }

    // Every glyph stays as long as the face: they are rendered once each, by glyph index.
    const Glyph& glyph(char32_t cp) override {
        if (cp < 256) return by_index(FT_Get_Char_Index(ft_, cp));
        auto it = high_.find(cp);
        if (it != high_.end()) return *it->second;
        const FT_UInt index = FT_Get_Char_Index(ft_, cp);
        // Code points the font lacks share the missing glyph and stay out of the map, so
        // arbitrary input cannot grow it beyond the font's own character map.
        if (index == 0) return by_index(0);
        const Glyph& g = by_index(index);
        high_.emplace(cp, &g);
        return g;
    }

  private:
    const Glyph& by_index(FT_UInt index) {
        if (index >= glyphs_.size()) index = 0;
        FtGlyph& g = glyphs_[index];
        if (!g.ready) render(index, g);
        return g.glyph;
    }

    void render(FT_UInt index, FtGlyph& fg) {
        fg.ready = true; // a glyph that fails to load stays empty, with no advance
        Glyph& g = fg.glyph;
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
        fg.coverage = std::make_unique<std::uint8_t[]>(std::size_t(g.w) * std::size_t(g.h));
        std::uint8_t* out = fg.coverage.get();
        g.coverage = out;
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
    std::vector<FtGlyph> glyphs_; // by glyph index; sized once, so pointers into it stay valid
    std::unordered_map<char32_t, const Glyph*> high_;
};

// The libraries, set up on first need; the toolkit's text lock guards them.
struct Libraries {
    FT_Library ft = nullptr;
    bool fc_ready = false;
};

Libraries& libraries() {
    static Libraries l;
    return l;
}

std::string fc_string(FcPattern* p, const char* object) {
    FcChar8* s = nullptr;
    if (FcPatternGetString(p, object, 0, &s) != FcResultMatch || !s) return {};
    return reinterpret_cast<const char*>(s);
}

// Opens one fontconfig candidate at the size; null when FreeType refuses it.
std::unique_ptr<EngineFace> try_open(FT_Library lib, FcPattern* candidate, double points,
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
            return std::make_unique<FtFace>(ft, std::move(family));
        }
        FT_Done_Face(ft);
    }
    if (tried.empty()) tried = file + " (FreeType error " + std::to_string(err) + ")";
    return nullptr;
}

} // namespace

std::unique_ptr<EngineFace> find_face(const std::string& family, double points, std::string* why) {
    Libraries& r = libraries();
    auto fail = [&](std::string reason) -> std::unique_ptr<EngineFace> {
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
    std::unique_ptr<EngineFace> face;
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

std::string default_family() { return "DejaVu Sans"; }

bool find_is_slow() { return true; }

} // namespace kb::text
