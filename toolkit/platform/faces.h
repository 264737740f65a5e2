// What every text engine shares: the sizes it accepts and its cache of opened faces.
#pragma once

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
