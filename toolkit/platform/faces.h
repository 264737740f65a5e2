// What every text engine shares: the sizes it accepts, its cache of opened faces, and how a
// glyph's grey level is blended into the canvas.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace kb::text {

constexpr double kMaxPoints = 1000.0;

// False, with `why` filled, for a size outside (0, kMaxPoints] (NaN too).
inline bool size_allowed(double points, std::string* why) {
    if (points > 0 && points <= kMaxPoints) return true;
    if (why) {
        char text[96];
        std::snprintf(text, sizeof text, "font size %g pt is outside (0, %g]", points, kMaxPoints);
        *why = text;
    }
    return false;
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

// One face per family and size, kept for the process. Not locked: the engine's lock guards it.
template <class Face> class Faces {
  public:
    // The cached face, or what `find()` gives, kept when it is not null.
    template <class Find>
    std::shared_ptr<Face> get(const std::string& family, double points, Find find) {
        auto key = std::make_pair(family, points);
        auto it = faces_.find(key);
        if (it != faces_.end()) return it->second;
        std::shared_ptr<Face> face = find();
        if (face) faces_.emplace(std::move(key), face);
        return face;
    }

    bool has(const std::string& family, double points) const {
        return faces_.count({family, points}) != 0;
    }

  private:
    std::map<std::pair<std::string, double>, std::shared_ptr<Face>> faces_;
};

} // namespace kb::text
