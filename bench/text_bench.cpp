// Our text door against cairo's toy text API: same font, same pixel size, same string, the
// same size of image, one run. Both sides draw black on white at one spot, over and over.
#include "text.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

using namespace kb;

namespace {

namespace text = kb::text;

constexpr int kW = 1900, kH = 1000;
constexpr double kPixels = 14;
// 14 pixels give 14 * 72 / 96 = 10.5 points; cairo_set_font_size takes the 14 directly, since its
// user units are pixels here.
constexpr double kPoints = kPixels * 72 / 96; // our faces are sized in points at 96 dpi
constexpr int kX = 100, kY = 100;

struct Sample {
    const char* name;
    const char* utf8; // 20 characters; both sides read UTF-8
};
// The umlaut literal is split after \x9F because a hex escape takes in every hex digit that
// follows, and the "e" of the next word part would be one.
const Sample kSamples[] = {
    {"ascii", "Hallo Welt 12345 abc"},
    {"umlauts", "Gr\xC3\xBC\xC3\x9F"
                "e aus K\xC3\xB6ln 12345"},
};

// The face is opened on the first call and kept, so opening it costs no benchmark loop any time.
std::shared_ptr<text::Face> our_face() {
    static std::shared_ptr<text::Face> face = [] {
        std::string why;
        auto f = text::open("DejaVu Sans", kPoints, &why);
        // The family name is checked as well, since a different face would make the comparison
        // with cairo meaningless; the program then ends with status 1.
        if (!f || text::family_name(*f) != "DejaVu Sans") {
            std::fprintf(stderr, "DejaVu Sans not available: %s\n", why.c_str());
            std::exit(1);
        }
        return f;
    }();
    return face;
}

// 4096-aligned, as the toolkit allocates its frame buffers.
struct Frame {
    std::uint32_t* pixels =
        static_cast<std::uint32_t*>(std::aligned_alloc(4096, sizeof(std::uint32_t) * kW * kH));
    Frame() { std::fill(pixels, pixels + kW * kH, 0xFFFFFFu); }
    ~Frame() { std::free(pixels); }
};

void ours_draw(benchmark::State& state, const Sample& s) {
    auto face = our_face();
    Frame frame;
    kb::raster::Image img = {frame.pixels, kW, kH, kW};
    for (auto _ : state) {
        // The frame is not cleared between iterations, so from the second one on the text lands on
        // its own earlier ink, just as in cairo_draw.
        text::draw(img, {0, 0, kW, kH}, *face, kX, kY, s.utf8, 0x000000, nullptr);
        benchmark::ClobberMemory();
    }
    state.counters["width"] = text::width(*face, s.utf8);
}

void ours_width(benchmark::State& state, const Sample& s) {
    auto face = our_face();
    for (auto _ : state) benchmark::DoNotOptimize(text::width(*face, s.utf8));
    state.counters["width"] = text::width(*face, s.utf8);
}

struct Cairo {
    // The surface must stay declared before cr: members are initialised in declaration order, and
    // cairo_create needs it.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kW, kH);
    cairo_t* cr = cairo_create(surface);
    Cairo() {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                               CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, kPixels);
        cairo_set_source_rgb(cr, 0, 0, 0);
    }
    ~Cairo() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
};

void cairo_draw(benchmark::State& state, const Sample& s) {
    Cairo c;
    for (auto _ : state) {
        // cairo_show_text moves the current point to the end of the text, so without this each
        // string would start where the last ended and soon leave the image.
        cairo_move_to(c.cr, kX, kY);
        cairo_show_text(c.cr, s.utf8);
        cairo_surface_flush(c.surface);
        benchmark::ClobberMemory();
    }
    cairo_text_extents_t e;
    cairo_text_extents(c.cr, s.utf8, &e);
    // The advance includes the side bearings and any trailing space, which the ink width in
    // e.width leaves out.
    state.counters["width"] = e.x_advance;
}

void cairo_width(benchmark::State& state, const Sample& s) {
    Cairo c;
    cairo_text_extents_t e;
    for (auto _ : state) {
        cairo_text_extents(c.cr, s.utf8, &e);
        benchmark::DoNotOptimize(e.x_advance);
    }
    cairo_text_extents(c.cr, s.utf8, &e);
    state.counters["width"] = e.x_advance;
}

struct Engine {
    const char* name;
    void (*run)(benchmark::State&, const Sample&);
};
const Engine kEngines[] = {
    {"draw/ours", ours_draw},
    {"draw/cairo_show_text", cairo_draw},
    {"width/ours", ours_width},
    {"width/cairo_text_extents", cairo_width},
};

} // namespace

int main(int argc, char** argv) {
    // Four engines by two samples make eight cases, such as "draw/ours/ascii". The lambdas keep
    // references to the array elements, which must outlive RunSpecifiedBenchmarks; the static
    // arrays do.
    for (const Engine& e : kEngines)
        for (const Sample& s : kSamples)
            benchmark::RegisterBenchmark((std::string(e.name) + "/" + s.name).c_str(),
                                         [&e, &s](benchmark::State& st) { e.run(st, s); });
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
