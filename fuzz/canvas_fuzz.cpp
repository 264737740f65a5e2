// Raster primitives and the canvas over them with whatever numbers a program hands in.
//
// Raster: a 64x48 image that is a window into a larger buffer, so a write beyond the image
// lands in a guard border; a random clip. After every primitive: nothing outside the clip
// changed, every written pixel has a zero top byte, the clipped figure equals the unclipped
// one inside the clip, NotXor drawn twice restores the image, and a thin line's pixels do not
// depend on its direction.
// Canvas: a framebuffer of exactly 12 KiB (a whole number of pages, so the sanitizer sees the
// first byte past it), pens and brushes with any byte as mode and style, positions from Round
// and Trunc of any double. Unknown modes draw as pmCopy, unknown styles as bsClear.
#include "forms.h"
#include "framebuffer.h"
#include "raster.h"
#include "runtime.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace kb;

namespace {

namespace raster = kb::raster;

constexpr int kW = 64, kH = 48, kGuard = 8;
constexpr int kStride = kW + 2 * kGuard, kRows = kH + 2 * kGuard;

// Buffer coordinates: the image's (0, 0) is (kGuard, kGuard).
struct Buffer {
    std::vector<std::uint32_t> px = std::vector<std::uint32_t>(kStride * kRows);
    raster::Image image() { return {px.data() + kGuard * kStride + kGuard, kW, kH, kStride}; }
    std::uint32_t at(int x, int y) const { return px[(y + kGuard) * kStride + x + kGuard]; }
};

int coord(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 5)) {
    case 0:
        return in.ConsumeIntegral<std::int32_t>();
    case 1:
        return in.PickValueInArray({INT_MIN, INT_MIN + 1, INT_MAX, INT_MAX - 1, -1, 0});
    case 2:
        return in.ConsumeIntegralInRange(-(1 << 20), 1 << 20);
    default:
        return in.ConsumeIntegralInRange(-20, 84);
    }
}

int width(FuzzedDataProvider& in) {
    if (in.ConsumeIntegralInRange(0, 15) == 0)
        return in.PickValueInArray({0, -1, INT_MIN, 1000000, INT_MAX, 1 << 20, 65536, 1000});
    return in.ConsumeIntegralInRange(1, 8);
}

raster::Rect clip_of(FuzzedDataProvider& in) {
    if (in.ConsumeBool()) return {coord(in), coord(in), coord(in), coord(in)};
    const int l = in.ConsumeIntegralInRange(0, kW), t = in.ConsumeIntegralInRange(0, kH);
    return {l, t, in.ConsumeIntegralInRange(l, kW), in.ConsumeIntegralInRange(t, kH)};
}

raster::Stroke stroke_of(FuzzedDataProvider& in, bool notxor) {
    return {in.ConsumeIntegral<std::uint32_t>(), notxor ? raster::Mode::NotXor : raster::Mode::Copy,
            width(in)};
}

raster::Fill fill_of(FuzzedDataProvider& in, bool notxor) {
    return {in.ConsumeIntegral<std::uint32_t>(),
            static_cast<raster::Pattern>(in.ConsumeIntegralInRange(0, 6)),
            notxor ? raster::Mode::NotXor : raster::Mode::Copy};
}

struct Primitive {
    enum Kind { Line, Rectangle, Ellipse, FillRect } kind;
    int a, b, c, d;
    bool has_outline, has_fill;
    raster::Stroke s;
    raster::Fill f;

    void draw(raster::Image& img, raster::Rect clip) const {
        switch (kind) {
        case Line:
            raster::line(img, clip, a, b, c, d, s);
            break;
        case Rectangle:
            raster::rectangle(img, clip, a, b, c, d, has_outline ? &s : nullptr,
                              has_fill ? &f : nullptr);
            break;
        case Ellipse:
            raster::ellipse(img, clip, a, b, c, d, has_outline ? &s : nullptr,
                            has_fill ? &f : nullptr);
            break;
        case FillRect:
            raster::fill_rect(img, clip, {a, b, c, d}, s.color);
            break;
        }
    }
    void print(raster::Rect clip) const {
        static const char* names[] = {"line", "rectangle", "ellipse", "fill_rect"};
        std::fprintf(stderr,
                     "  %s(%d, %d, %d, %d) clip {%d, %d, %d, %d} outline %d (mode %d, width %d) "
                     "fill %d (mode %d, pattern %d)\n",
                     names[kind], a, b, c, d, clip.left, clip.top, clip.right, clip.bottom,
                     has_outline, int(s.mode), s.width, has_fill, int(f.mode), int(f.pattern));
    }
    // Every ink it uses inverts, so drawing it twice is the identity.
    bool inverting() const {
        if (kind == FillRect || (!has_outline && !has_fill)) return false;
        return (!has_outline || s.mode == raster::Mode::NotXor) &&
               (!has_fill || f.mode == raster::Mode::NotXor);
    }
};

Primitive primitive_of(FuzzedDataProvider& in) {
    Primitive p{};
    p.kind = static_cast<Primitive::Kind>(in.ConsumeIntegralInRange(0, 3));
    p.a = coord(in);
    p.b = coord(in);
    p.c = coord(in);
    p.d = coord(in);
    const bool notxor = in.ConsumeBool();
    p.has_outline = p.kind == Primitive::Line || in.ConsumeBool();
    p.has_fill = p.kind != Primitive::Line && in.ConsumeBool();
    p.s = stroke_of(in, notxor);
    p.f = fill_of(in, in.ConsumeBool() ? notxor : !notxor);
    return p;
}

// The primitive being checked, printed when a check fails.
const Primitive* g_drawing = nullptr;
raster::Rect g_clip;

[[noreturn]] void fail(const char* what, int x, int y) {
    std::fprintf(stderr, "canvas_fuzz: %s at (%d, %d)\n", what, x, y);
    if (g_drawing) g_drawing->print(g_clip);
    std::abort();
}

bool inside(raster::Rect r, int x, int y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

void raster_round(FuzzedDataProvider& in, Buffer& buf) {
    const raster::Rect clip = clip_of(in);
    const raster::Rect eff = {std::max(clip.left, 0), std::max(clip.top, 0),
                              std::min(clip.right, kW), std::min(clip.bottom, kH)};
    const Primitive p = primitive_of(in);
    g_drawing = &p;
    g_clip = clip;

    const Buffer before = buf;
    raster::Image img = buf.image();
    p.draw(img, clip);
    for (int y = -kGuard; y < kH + kGuard; ++y)
        for (int x = -kGuard; x < kW + kGuard; ++x) {
            const std::uint32_t now = buf.at(x, y);
            if (now == before.at(x, y)) continue;
            if (!inside(eff, x, y)) fail("pixel outside the clip changed", x, y);
            if (now >> 24) fail("written pixel has a top byte", x, y);
        }

    // The clip cuts the figure and does nothing else.
    Buffer whole = before;
    raster::Image wimg = whole.image();
    p.draw(wimg, raster::bounds(wimg));
    for (int y = eff.top; y < eff.bottom; ++y)
        for (int x = eff.left; x < eff.right; ++x)
            if (whole.at(x, y) != buf.at(x, y))
                fail("clipped figure differs inside the clip", x, y);

    if (p.inverting()) {
        Buffer twice = buf;
        raster::Image timg = twice.image();
        p.draw(timg, clip);
        if (twice.px != before.px) fail("NotXor twice did not restore the image", p.a, p.b);
    }

    // Both directions give the same pixels once each end point is added.
    if (p.kind == Primitive::Line && p.s.width <= 1 && (p.a != p.c || p.b != p.d)) {
        raster::Stroke s = p.s;
        s.mode = raster::Mode::Copy;
        s.color = 0xFFFFFF;
        Buffer fwd, back;
        raster::Image fimg = fwd.image(), bimg = back.image();
        raster::line(fimg, clip, p.a, p.b, p.c, p.d, s);
        raster::line(bimg, clip, p.c, p.d, p.a, p.b, s);
        if (inside(eff, p.c, p.d)) fwd.px[(p.d + kGuard) * kStride + p.c + kGuard] = 0xFFFFFF;
        if (inside(eff, p.a, p.b)) back.px[(p.b + kGuard) * kStride + p.a + kGuard] = 0xFFFFFF;
        if (fwd.px != back.px) fail("line depends on its direction", p.a, p.b);
    }
    g_drawing = nullptr;
}

// ---- the canvas ----------------------------------------------------------------------------

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kEdges[] = {kNan,
                             -kNan,
                             kInf,
                             -kInf,
                             1e300,
                             -1e300,
                             2147483647.5,
                             2147483648.0,
                             -2147483648.5,
                             -2147483649.0,
                             0.5,
                             -0.5,
                             1.5,
                             2.5,
                             -0.0,
                             4.9e-324,
                             9.2233720368547758e18};

double any_double(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: {
        const std::uint64_t bits = in.ConsumeIntegral<std::uint64_t>();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    case 1:
        return in.PickValueInArray(kEdges);
    default:
        return in.ConsumeFloatingPointInRange(-100.0, 200.0);
    }
}

// Round: nearest, halves to even; Trunc: toward zero; both saturate, NaN gives 0.
void check_conversions(double v) {
    const long double l = v;
    std::int32_t r = 0, t = 0;
    if (!std::isnan(l)) {
        const long double rr = std::nearbyint(l), tt = std::trunc(l);
        r = rr >= 2147483647.0L ? INT_MAX : rr <= -2147483648.0L ? INT_MIN : std::int32_t(rr);
        t = tt >= 2147483647.0L ? INT_MAX : tt <= -2147483648.0L ? INT_MIN : std::int32_t(tt);
    }
    if (Round(l) != r || Trunc(l) != t) {
        std::fprintf(stderr, "canvas_fuzz: Round/Trunc(%.17g) = %d/%d, expected %d/%d\n", v,
                     Round(l), Trunc(l), r, t);
        std::abort();
    }
}

int position(FuzzedDataProvider& in) {
    if (in.ConsumeBool()) return coord(in);
    const double v = any_double(in);
    check_conversions(v);
    return in.ConsumeBool() ? Round(v) : Trunc(v);
}

TPenMode known(TPenMode m) { return m == pmNotXor ? pmNotXor : pmCopy; }
TBrushStyle known(TBrushStyle s) {
    switch (s) {
    case bsSolid:
    case bsHorizontal:
    case bsVertical:
    case bsFDiagonal:
    case bsBDiagonal:
    case bsCross:
    case bsDiagCross:
        return s;
    default:
        return bsClear;
    }
}

// The same operation on a canvas with any bytes as mode and style, and on one with those
// bytes replaced by what they must mean.
struct Twin {
    kb::Framebuffer fb{kW, kH, 0x123456}, ref{kW, kH, 0x123456};
    TCanvas any{fb}, sane{ref};

    template <class F> void both(F&& f) {
        f(any);
        f(sane);
    }
    bool same() const {
        return std::memcmp(fb.pixels(), ref.pixels(), sizeof(std::uint32_t) * kW * kH) == 0;
    }
};

void canvas_round(FuzzedDataProvider& in, Twin& t) {
    const auto mode = static_cast<TPenMode>(in.ConsumeIntegral<std::uint8_t>());
    const auto style = static_cast<TBrushStyle>(in.ConsumeIntegral<std::uint8_t>());
    const TColor pen = in.ConsumeIntegral<std::int32_t>(),
                 brush = in.ConsumeIntegral<std::int32_t>();
    const int w = width(in);
    t.any.Pen()->SetMode(mode);
    t.sane.Pen()->SetMode(known(mode));
    t.both([&](TCanvas& c) {
        c.Pen()->SetColor(pen);
        c.Pen()->SetWidth(w);
        c.Brush()->SetColor(brush);
    });
    t.any.Brush()->SetStyle(style);
    t.sane.Brush()->SetStyle(known(style));

    const int op = in.ConsumeIntegralInRange(0, 7);
    const int a = position(in), b = position(in), c = position(in), d = position(in);
    const std::string text = op == 7 ? in.ConsumeRandomLengthString(12) : std::string();
    std::vector<std::uint32_t> before(t.fb.pixels(), t.fb.pixels() + kW * kH);
    auto draw = [&](TCanvas& cv) {
        switch (op) {
        case 0:
            cv.MoveTo(a, b);
            cv.LineTo(c, d);
            break;
        case 1:
            cv.Rectangle(a, b, c, d);
            break;
        case 2:
            cv.Ellipse(a, b, c, d);
            break;
        case 3:
            cv.FillRect(a, b, c, d);
            break;
        case 4:
            cv.SetPixel(a, b, pen);
            break;
        case 5:
            (void)cv.Pixel(a, b);
            break;
        case 6:
            cv.SetPenPos({a, b});
            break;
        case 7:
            cv.TextOut(a, b, text);
            break;
        }
    };
    t.both(draw);
    if (!t.same()) fail("unknown pen mode or brush style drew differently", a, b);
    if (op == 0 && (t.any.PenPos().X != c || t.any.PenPos().Y != d))
        fail("LineTo did not stand at its end", c, d);
    if (op == 7) {
        const long long end = 0LL + a + t.any.TextWidth(text);
        if (t.any.PenPos().X != std::clamp<long long>(end, INT_MIN, INT_MAX) ||
            t.any.PenPos().Y != b)
            fail("TextOut did not stand at the text's end", a, b);
    }
    if (op == 5) {
        const bool in_canvas = a >= 0 && b >= 0 && a < kW && b < kH;
        if ((t.any.Pixel(a, b) == clInvalid) == in_canvas) fail("Pixel inside/outside", a, b);
    }
    // Line, rectangle and ellipse in pmNotXor invert what they cover: twice is nothing.
    if (op <= 2 && known(mode) == pmNotXor) {
        t.both(draw);
        if (!std::equal(before.begin(), before.end(), t.fb.pixels()))
            fail("pmNotXor twice did not restore the canvas", a, b);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    Buffer buf;
    const std::uint32_t seed = in.ConsumeIntegral<std::uint32_t>();
    // Pixels carry no top byte (NotXor clears it, so only such images are restored); the guard
    // border is noise, top byte included.
    for (std::size_t i = 0; i < buf.px.size(); ++i)
        buf.px[i] = (seed * 2654435761u) ^ static_cast<std::uint32_t>(i * 0x9E3779B9u);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) buf.px[(y + kGuard) * kStride + x + kGuard] &= 0xFFFFFF;
    Twin twin;
    for (int round = 0; round < 16 && in.remaining_bytes() > 0; ++round) {
        if (in.ConsumeBool())
            raster_round(in, buf);
        else
            canvas_round(in, twin);
    }
    return 0;
}
