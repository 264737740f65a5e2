// Differential test: each figure's definition, evaluated pixel by pixel (an ellipse's by
// walking it step by step), against the rasterizer on seeded random input, including end
// points and boxes far outside the image.
#include "raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <vector>

using namespace kb;

namespace kb::raster {
namespace {

using i64 = std::int64_t;
using u64 = std::uint64_t;
using i128 = __int128;
using u128 = unsigned __int128;

constexpr std::uint32_t kPaper = 0xFFFFFF, kPen = 0x102030, kBrush = 0x405060;
constexpr int kW = 40, kH = 30;

// ---- the definitions ----------------------------------------------------------------------

// One pixel per major step; the minor coordinate b is the one with b - 1/2 < exact <= b + 1/2.
bool on_thin_line(i64 x0, i64 y0, i64 x1, i64 y1, i64 x, i64 y) {
    i64 dx = x1 - x0, dy = y1 - y0;
    if (dx == 0 && dy == 0) return false;
    bool xmajor = std::abs(dx) >= std::abs(dy);
    i64 a = xmajor ? x : y, b = xmajor ? y : x;
    i64 a0 = xmajor ? x0 : y0, b0 = xmajor ? y0 : x0, a1 = xmajor ? x1 : y1;
    i64 da = xmajor ? dx : dy, db = xmajor ? dy : dx;
    if (a == a1 || a < std::min(a0, a1) || a > std::max(a0, a1)) return false;
    i128 exact2da = 2 * i128{b0} * da + 2 * i128{a - a0} * db; // 2 da * exact
    i128 lo = (2 * i128{b} - 1) * da, hi = (2 * i128{b} + 1) * da;
    return da > 0 ? lo < exact2da && exact2da <= hi : hi <= exact2da && exact2da < lo;
}

// Distance from the pixel centre to the segment, in doubled coordinates; moderate inputs only.
bool on_wide_line(i64 x0, i64 y0, i64 x1, i64 y1, i64 w, i64 x, i64 y) {
    if (x0 == x1 && y0 == y1) return false;
    i64 o = w & 1;
    i128 ax = 2 * x0 + o, ay = 2 * y0 + o, bx = 2 * x1 + o, by = 2 * y1 + o;
    i128 px = 2 * x + 1, py = 2 * y + 1;
    i128 dx = bx - ax, dy = by - ay, vx = px - ax, vy = py - ay;
    i128 dot = vx * dx + vy * dy, len2 = dx * dx + dy * dy;
    if (dot <= 0) return vx * vx + vy * vy <= w * w;
    if (dot >= len2) return (px - bx) * (px - bx) + (py - by) * (py - by) <= w * w;
    i128 cross = vx * dy - vy * dx;
    return cross * cross <= i128{w} * w * len2;
}

// The ellipse's walk, one step at a time, for the top-right quadrant in doubled centre
// coordinates; half[v] is the largest u it visits in row v, for rows vmin <= v <= vmax.
std::map<i64, i64> walk(i64 a, i64 b, i64 vmin, i64 vmax) {
    auto F = [&](i64 u, i64 v) {
        return i128{u} * u * b * b + i128{v} * v * a * a - i128{a} * a * b * b;
    };
    std::map<i64, i64> half;
    i64 u = a, v = b % 2;
    for (;;) {
        if (v > vmax) break;
        if (v >= vmin) half.emplace(v, u);
        const i128 d = F(u - 2, v + 2);
        i64 nu = u - 2, nv = v + 2; // the diagonal
        if (d < 0 && F(u, v + 2) + d < 0) nu = u;
        if (d >= 0 && F(u - 2, v) + d > 0) nv = v;
        if (nu < a % 2 || nv > b) break;
        u = nu;
        v = nv;
    }
    return half;
}

struct Oval {
    i64 l = 0, t = 0, r = 0, b = 0; // sorted, may be empty
    std::map<i64, i64> half;        // from the walk, for boxes wider and taller than 2

    Oval() = default;
    // Walks only as far as the image's rows (and their neighbours) need.
    Oval(i64 l_, i64 t_, i64 r_, i64 b_) : l(l_), t(t_), r(r_), b(b_) {
        const i64 ya = std::max<i64>(t, -1), yb = std::min<i64>(b - 1, kH);
        if (r - l <= 2 || b - t <= 2 || ya > yb) return;
        const i64 va = 2 * ya + 1 - (t + b), vb = 2 * yb + 1 - (t + b);
        const i64 vmin = va <= 0 && vb >= 0 ? 0 : std::min(std::abs(va), std::abs(vb));
        half = walk(r - l - 1, b - t - 1, vmin, std::max(std::abs(va), std::abs(vb)));
    }
    bool covered(i64 x, i64 y) const {
        if (x < l || x >= r || y < t || y >= b || (r - l == 1 && b - t == 1)) return false;
        if (r - l <= 2 || b - t <= 2) return true;
        const i64 u = std::abs(2 * x + 1 - (l + r)), v = std::abs(2 * y + 1 - (t + b));
        auto it = half.find(v);
        return it != half.end() && u <= it->second;
    }
    bool inside(i64 x, i64 y) const {
        return covered(x, y) && covered(x - 1, y) && covered(x + 1, y) && covered(x, y - 1) &&
               covered(x, y + 1);
    }
};

const char* const kHatch[7][8] = {
    {"########", "########", "########", "########", "########", "########", "########",
     "########"},
    {"........", "........", "........", "########", "........", "........", "........",
     "........"},
    {"....#...", "....#...", "....#...", "....#...", "....#...", "....#...", "....#...",
     "....#..."},
    {"#.......", ".#......", "..#.....", "...#....", "....#...", ".....#..", "......#.",
     ".......#"},
    {".......#", "......#.", ".....#..", "....#...", "...#....", "..#.....", ".#......",
     "#......."},
    {"....#...", "....#...", "....#...", "########", "....#...", "....#...", "....#...",
     "....#..."},
    {"#......#", ".#....#.", "..#..#..", "...##...", "...##...", "..#..#..", ".#....#.",
     "#......#"},
};

bool hatch(Pattern p, i64 x, i64 y) { return kHatch[int(p)][y % 8][x % 8] == '#'; }

// ---- random input -------------------------------------------------------------------------

struct Dice {
    std::mt19937_64 rng;
    explicit Dice(u64 seed) : rng(seed) {}

    i64 in(i64 lo, i64 hi) { return std::uniform_int_distribution<i64>(lo, hi)(rng); }

    // Near the image, a little way off, anywhere in int32, or an extreme.
    int coord(int extent) {
        static const int kEdges[] = {INT_MIN,     INT_MIN + 1, INT_MAX,
                                     INT_MAX - 1, -(1 << 30),  1 << 30};
        switch (in(0, 6)) {
        case 0:
        case 1:
        case 2:
            return int(in(-8, extent + 8));
        case 3:
            return int(in(-3000, 3000));
        case 4:
            return int(in(INT_MIN, INT_MAX));
        case 5:
            return kEdges[in(0, 5)];
        default:
            return int(in(-200000, 200000));
        }
    }

    Rect clip() {
        switch (in(0, 3)) {
        case 0:
            return {0, 0, kW, kH};
        case 1:
            return {INT_MIN, INT_MIN, INT_MAX, INT_MAX};
        default: {
            int l = int(in(0, kW)), t = int(in(0, kH));
            return {l, t, int(in(l, kW)), int(in(t, kH))};
        }
        }
    }

    Pattern pattern() { return Pattern(in(0, 6)); }
};

struct Case {
    std::string what;
    Rect clip;
    std::function<void(Image&, Rect)> draw;
    std::function<std::uint32_t(i64, i64)> expect; // pixel colour, kPaper when untouched
};

// Returns whether the definition has any pixel inside the clip, so that a test can see that
// its random input is not mostly invisible.
bool check(const Case& c) {
    std::vector<std::uint32_t> px(kW * kH, kPaper);
    Image img{px.data(), kW, kH, kW};
    c.draw(img, c.clip);
    Rect in = intersect(c.clip, bounds(img));
    bool any = false;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            bool visible = x >= in.left && x < in.right && y >= in.top && y < in.bottom;
            std::uint32_t want = visible ? c.expect(x, y) : kPaper;
            any |= want != kPaper;
            EXPECT_EQ(px[y * kW + x], want)
                << c.what << " clip {" << c.clip.left << "," << c.clip.top << "," << c.clip.right
                << "," << c.clip.bottom << "} at (" << x << "," << y << ")";
            if (px[y * kW + x] != want) return any;
        }
    }
    return any;
}

// Counts the cases that show something, and those among them with a coordinate far away.
struct Seen {
    int cases = 0, shown = 0, far = 0;
    void add(bool shown_now, std::initializer_list<i64> coords) {
        ++cases;
        shown += shown_now;
        far += shown_now && std::any_of(coords.begin(), coords.end(),
                                        [](i64 v) { return v < -100000 || v > 100000; });
    }
    void expect_enough(bool with_far = true) const {
        EXPECT_GT(shown, cases / 4) << far << " far of " << shown << " shown, " << cases;
        if (with_far) {
            EXPECT_GT(far, cases / 20) << far << " far of " << shown << " shown";
        }
    }
};

std::string describe(const char* name, std::initializer_list<i64> v) {
    std::ostringstream s;
    s << name;
    for (i64 x : v) s << ' ' << x;
    return s.str();
}

// ---- the comparisons ----------------------------------------------------------------------

TEST(RasterReference, ThinLines) {
    Dice d(1);
    Seen seen;
    for (int n = 0; n < 4000; ++n) {
        int x0 = d.coord(kW), y0 = d.coord(kH), x1 = d.coord(kW), y1 = d.coord(kH);
        if (n % 3 == 0) { // far end points whose line crosses the image at (px, py)
            i64 px = d.in(0, kW - 1), py = d.in(0, kH - 1);
            x0 = d.coord(kW);
            y0 = d.coord(kH);
            i64 rx = 2 * px - x0, ry = 2 * py - y0;
            if (rx < INT_MIN || rx > INT_MAX || ry < INT_MIN || ry > INT_MAX) continue;
            x1 = int(rx);
            y1 = int(ry);
        }
        Stroke s{kPen, Mode::Copy, int(d.in(-1, 1))};
        seen.add(check({describe("line", {x0, y0, x1, y1}), d.clip(),
                        [=](Image& i, Rect c) { line(i, c, x0, y0, x1, y1, s); },
                        [=](i64 x, i64 y) {
                            return on_thin_line(x0, y0, x1, y1, x, y) ? kPen : kPaper;
                        }}),
                 {x0, y0, x1, y1});
        if (HasFailure()) return;
    }
    seen.expect_enough();
}

TEST(RasterReference, WideLines) {
    Dice d(2);
    Seen seen;
    for (int n = 0; n < 2000; ++n) {
        auto c = [&](int extent) {
            return int(d.in(0, 3) ? d.in(-20, extent + 20) : d.in(-9999, 9999));
        };
        int x0 = c(kW), y0 = c(kH), x1 = c(kW), y1 = c(kH), w = int(d.in(2, 12));
        Stroke s{kPen, Mode::Copy, w};
        seen.add(check({describe("wide line", {x0, y0, x1, y1, w}), d.clip(),
                        [=](Image& i, Rect cl) { line(i, cl, x0, y0, x1, y1, s); },
                        [=](i64 x, i64 y) {
                            return on_wide_line(x0, y0, x1, y1, w, x, y) ? kPen : kPaper;
                        }}),
                 {x0, y0, x1, y1});
        if (HasFailure()) return;
    }
    seen.expect_enough(false);
}

// With NotXor, what the GDI canvas's outline path passes twice stays as it was; on white paper
// a NotXor pen over the brush shows ~(pen ^ brush).
constexpr std::uint32_t kPenOverBrush = ~(kPen ^ kBrush) & 0xFFFFFF;

// A rectangle as the rule table defines it, on white paper.
Case rectangle_case(int l, int t, int r, int b, int w, bool filled, Stroke s, Fill f, Rect clip) {
    const i64 L = std::min(l, r), R = std::max(l, r), T = std::min(t, b), B = std::max(t, b);
    const i64 band = std::max(w, 1);
    // A 1-px outline one pixel wide or high goes there and back: NotXor keeps its two ends.
    const bool ends_only = w && w <= 1 && s.mode == Mode::NotXor && (R - L == 1 || B - T == 1);
    return {describe("rectangle", {l, t, r, b, w, filled, int(f.pattern), int(s.mode)}), clip,
            [=](Image& i, Rect c) {
                rectangle(i, c, l, t, r, b, w ? &s : nullptr, filled ? &f : nullptr);
            },
            [=](i64 x, i64 y) {
                if (x < L || x >= R || y < T || y >= B) return kPaper;
                if (R - L == 1 && B - T == 1) return kPaper;
                if (ends_only)
                    return (x == L && y == T) || (x == R - 1 && y == B - 1) ? kPen : kPaper;
                i64 edge = std::min({x - L, R - 1 - x, y - T, B - 1 - y});
                if (edge < band) return w ? kPen : kPaper;
                return filled && hatch(f.pattern, x, y) ? kBrush : kPaper;
            }};
}

TEST(RasterReference, Rectangles) {
    Dice d(3);
    Seen seen;
    for (int n = 0; n < 3000; ++n) {
        int l = d.coord(kW), t = d.coord(kH), r = d.coord(kW), b = d.coord(kH);
        if (n % 3 == 0) { // small boxes: 1x1, one pixel wide or high
            l = int(d.in(-2, kW)), t = int(d.in(-2, kH));
            r = l + int(d.in(0, 4)), b = t + int(d.in(0, 4));
        }
        int w = int(d.in(0, 4)); // 0: no outline
        bool filled = w == 0 || d.in(0, 3) != 0;
        Stroke s{kPen, d.in(0, 1) ? Mode::NotXor : Mode::Copy, w};
        Fill f{kBrush, d.pattern(), d.in(0, 1) ? Mode::NotXor : Mode::Copy};
        seen.add(check(rectangle_case(l, t, r, b, w, filled, s, f, d.clip())), {l, t, r, b});
        if (HasFailure()) return;
    }
    seen.expect_enough();
}

// An ellipse as the rule table defines it (its rows from the walk), on white paper.
Case ellipse_case(int l, int t, int r, int b, int w, bool filled, Stroke s, Fill f, Rect clip) {
    const i64 L = std::min(l, r), T = std::min(t, b), R = std::max(l, r), B = std::max(t, b);
    const bool thin = R - L <= 2 || B - T <= 2, xor_pen = w && s.mode == Mode::NotXor;
    const bool ends_only = xor_pen && w <= 1 && (R - L == 1 || B - T == 1) && R - L + B - T > 3;
    const i64 mid_row = (B - T) % 2 ? (T + B - 1) / 2 : INT64_MIN;
    Oval outer(L, T, R, B);
    i64 k = std::max(w, 1) - 1;
    Oval inner = R - L > 2 * k && B - T > 2 * k ? Oval(L + k, T + k, R - k, B - k) : Oval();
    return {describe("ellipse", {l, t, r, b, w, filled, int(f.pattern), int(s.mode)}), clip,
            [=](Image& i, Rect c) {
                ellipse(i, c, l, t, r, b, w ? &s : nullptr, filled ? &f : nullptr);
            },
            [=](i64 x, i64 y) {
                const bool brush = filled && !thin && hatch(f.pattern, x, y);
                if (ends_only)
                    return (x == L && y == T) || (x == R - 1 && y == B - 1) ? kPen : kPaper;
                if (inner.inside(x, y)) return brush ? kBrush : kPaper;
                if (!w || !outer.covered(x, y)) return kPaper;
                if (w > 1 || thin || !xor_pen) return kPen;
                // A 1-px NotXor outline over the fill; the middle row's pixels but its ends
                // twice.
                if (y == mid_row && x != L && x != R - 1) return brush ? kBrush : kPaper;
                return brush ? kPenOverBrush : kPen;
            }};
}

// Sizes are bounded so that the walk stays cheap: up to 300,000, with rows far from the walk's
// start; the positions are anywhere.
TEST(RasterReference, Ellipses) {
    Dice d(4);
    Seen seen;
    auto size = [&] {
        switch (d.in(0, 5)) {
        case 0:
            return d.in(0, 12);
        case 1:
            return d.in(0, 8); // with the other side long: thin and flat
        case 2:
        case 3:
            return d.in(0, 200);
        case 4:
            return d.in(0, 5000);
        default:
            return d.in(0, 1) ? d.in(0, 60) : d.in(0, 300000);
        }
    };
    for (int n = 0; n < 3000; ++n) {
        i64 l, t, r, b;
        if (n % 2 == 0) { // a circle whose edge crosses the image
            i64 rad = size();
            double angle = double(d.in(0, 359)) * 3.14159265358979 / 180;
            i64 px = d.in(0, kW - 1), py = d.in(0, kH - 1);
            i64 cx = px - i64(std::lround(rad * std::cos(angle))),
                cy = py - i64(std::lround(rad * std::sin(angle)));
            l = cx - rad, r = cx + rad + d.in(0, 1), t = cy - rad, b = cy + rad + d.in(0, 1);
        } else {
            i64 w = size(), h = size();
            l = d.in(0, 3) ? d.in(-w - 4, kW + 4) : d.coord(kW);
            t = d.in(0, 3) ? d.in(-h - 4, kH + 4) : d.coord(kH);
            r = l + w;
            b = t + h;
            if (d.in(0, 1)) std::swap(l, r);
            if (d.in(0, 1)) std::swap(t, b);
        }
        if (std::min({l, t, r, b}) < INT_MIN || std::max({l, t, r, b}) > INT_MAX) continue;
        int w = int(d.in(0, 4));
        bool filled = w == 0 || d.in(0, 3) != 0;
        Stroke s{kPen, d.in(0, 1) ? Mode::NotXor : Mode::Copy, w};
        Fill f{kBrush, d.pattern(), d.in(0, 1) ? Mode::NotXor : Mode::Copy};
        seen.add(check(ellipse_case(int(l), int(t), int(r), int(b), w, filled, s, f, d.clip())),
                 {l, t, r, b});
        if (HasFailure()) return;
    }
    seen.expect_enough(false);
}

// Every box up to 21x21, odd and even sizes, whole and cut: by the clip at each edge and
// through the middle rows, and hanging over each edge of the image; pens of width 0-3, both
// modes, hatched and solid fills. An ellipse's mirrored rows are found once for both, a
// rectangle's sides written in one loop: a cut that falls between a row and its mirror, or
// through one side only, shows where they go wrong.
TEST(RasterReference, SmallFiguresWholeAndCut) {
    const Rect all{0, 0, kW, kH};
    const Pattern patterns[] = {Pattern::Solid, Pattern::Cross, Pattern::DiagCross};
    int n = 0;
    for (int w = 1; w <= 21; ++w) {
        for (int h = 1; h <= 21; ++h) {
            const int l = 9, t = 4;
            const struct {
                int l, t;
                Rect clip;
            } places[] = {
                {l, t, all},
                {l, t, {l + w / 3, 0, kW, kH}},
                {l, t, {0, 0, l + w - w / 3, kH}},
                {l, t, {0, t + h / 3, kW, kH}},
                {l, t, {0, 0, kW, t + h - h / 3}},
                {l, t, {0, t + h / 2 - 1, kW, t + h / 2 + 1}},
                {-w / 2, -h / 2, all},
                {kW - w / 2, kH - h / 2, all},
            };
            for (const auto& at : places) {
                for (int pen = 0; pen <= 3; ++pen, ++n) {
                    const Stroke s{kPen, n % 2 ? Mode::NotXor : Mode::Copy, pen};
                    const Fill f{kBrush, patterns[n % 3], n % 5 < 2 ? Mode::NotXor : Mode::Copy};
                    const bool filled = pen == 0 || (n / 2) % 3 != 0;
                    for (bool oval : {false, true}) {
                        const int r = at.l + w, b = at.t + h;
                        check(oval ? ellipse_case(at.l, at.t, r, b, pen, filled, s, f, at.clip)
                                   : rectangle_case(at.l, at.t, r, b, pen, filled, s, f, at.clip));
                        if (HasFailure()) return;
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace kb::raster
