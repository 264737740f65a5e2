// Measuring and drawing any bytes at any position. The image is a window into a larger buffer,
// so a glyph drawn past the clip or the image lands in a guard border and is seen.
// Invariants: nothing outside the clip changes, the clipped drawing equals the unclipped one
// inside the clip, widths are never negative, and for strings that are read byte by byte
// (neither the whole nor either part is multi-byte UTF-8) the width of the whole is the sum of
// the widths of the parts.
#include "cp1252.h"
#include "raster.h"
#include "text.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace kb;

namespace {

namespace raster = kb::raster;
namespace text = kb::text;

constexpr int kW = 96, kH = 40, kGuard = 24;
constexpr int kStride = kW + 2 * kGuard, kRows = kH + 2 * kGuard;

std::shared_ptr<text::Face> g_faces[2];

// The call being checked, printed when a check fails.
struct Call {
    bool serif;
    raster::Rect clip;
    int x, y;
    std::uint32_t color;
    bool boxed;
    std::uint32_t box;
    const std::string* bytes;
} g_call;

[[noreturn]] void fail(const char* what, long long a, long long b) {
    const Call& c = g_call;
    std::fprintf(stderr,
                 "text_fuzz: %s (%lld, %lld)\n  face %d, clip {%d, %d, %d, %d}, at (%d, %d), "
                 "colour %08x, box %d %08x, %zu bytes:",
                 what, a, b, c.serif, c.clip.left, c.clip.top, c.clip.right, c.clip.bottom, c.x,
                 c.y, c.color, c.boxed, c.box, c.bytes->size());
    for (unsigned char ch : *c.bytes) std::fprintf(stderr, " %02x", ch);
    std::fprintf(stderr, "\n");
    std::abort();
}

struct Buffer {
    std::vector<std::uint32_t> px;
    explicit Buffer(std::uint32_t seed) : px(kStride * kRows) {
        for (std::size_t i = 0; i < px.size(); ++i) px[i] = seed ^ std::uint32_t(i * 0x9E3779B9u);
        // A canvas's pixels carry no top byte; the guard border is noise, top byte included.
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) px[(y + kGuard) * kStride + x + kGuard] &= 0xFFFFFF;
    }
    raster::Image image() { return {px.data() + kGuard * kStride + kGuard, kW, kH, kStride}; }
    std::uint32_t at(int x, int y) const { return px[(y + kGuard) * kStride + x + kGuard]; }
};

int coord(FuzzedDataProvider& in, int lo, int hi) {
    switch (in.ConsumeIntegralInRange(0, 4)) {
    case 0:
        return in.ConsumeIntegral<std::int32_t>();
    case 1:
        return in.PickValueInArray({INT_MIN, INT_MAX, INT_MAX - 5, INT_MIN + 5, -1000000});
    default:
        return in.ConsumeIntegralInRange(lo, hi);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string why;
    g_faces[0] = text::open("", 8, &why);
    g_faces[1] = text::open("DejaVu Serif", 20, &why);
    if (!g_faces[0] || !g_faces[1]) {
        std::fprintf(stderr, "text_fuzz: no font: %s\n", why.c_str());
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    text::Face& face = *g_faces[in.ConsumeBool()];
    const bool random_clip = in.ConsumeIntegralInRange(0, 3) == 0;
    raster::Rect clip;
    if (random_clip) {
        clip = {coord(in, -10, kW + 10), coord(in, -10, kH + 10), coord(in, -10, kW + 10),
                coord(in, -10, kH + 10)};
    } else {
        const int l = in.ConsumeIntegralInRange(0, kW), t = in.ConsumeIntegralInRange(0, kH);
        clip = {l, t, in.ConsumeIntegralInRange(l, kW), in.ConsumeIntegralInRange(t, kH)};
    }
    const int x = coord(in, -120, kW + 10), y = coord(in, -40, kH + 10);
    const std::uint32_t color = in.ConsumeIntegral<std::uint32_t>();
    const std::uint32_t box = in.ConsumeIntegral<std::uint32_t>();
    const bool boxed = in.ConsumeBool();
    const std::size_t split = in.ConsumeIntegral<std::uint16_t>();
    const std::uint32_t seed = in.ConsumeIntegral<std::uint32_t>();
    const std::string s = in.ConsumeRemainingBytesAsString();

    g_call = {&face == g_faces[1].get(), clip, x, y, color, boxed, box, &s};
    const int w = text::width(face, s);
    if (w < 0) fail("negative width", w, 0);
    const std::size_t k = s.empty() ? 0 : split % (s.size() + 1);
    const std::string a = s.substr(0, k), b = s.substr(k);
    if (!kb::cp1252::is_multibyte_utf8(s) && !kb::cp1252::is_multibyte_utf8(a) &&
        !kb::cp1252::is_multibyte_utf8(b)) {
        const long long sum = 0LL + text::width(face, a) + text::width(face, b);
        if (sum != w) fail("width of the whole is not the sum of the parts", w, sum);
    }

    const raster::Rect eff = {std::max(clip.left, 0), std::max(clip.top, 0),
                              std::min(clip.right, kW), std::min(clip.bottom, kH)};
    Buffer before(seed), clipped = before, whole = before;
    raster::Image ci = clipped.image(), wi = whole.image();
    text::draw(ci, clip, face, x, y, s, color, boxed ? &box : nullptr);
    text::draw(wi, raster::bounds(wi), face, x, y, s, color, boxed ? &box : nullptr);
    for (int py = -kGuard; py < kH + kGuard; ++py)
        for (int px = -kGuard; px < kW + kGuard; ++px) {
            const bool in_clip =
                px >= eff.left && px < eff.right && py >= eff.top && py < eff.bottom;
            if (!in_clip && clipped.at(px, py) != before.at(px, py))
                fail("pixel outside the clip changed", px, py);
            if (px < 0 || py < 0 || px >= kW || py >= kH) {
                if (whole.at(px, py) != before.at(px, py))
                    fail("pixel outside the image changed", px, py);
            } else if (in_clip && clipped.at(px, py) != whole.at(px, py)) {
                fail("clipped text differs inside the clip", px, py);
            }
        }
    return 0;
}
