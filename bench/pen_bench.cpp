// Each pen operation as a student calls it, on a real window (a private Xvfb), against the
// canvas calls it makes and against the same figure drawn by cairo (image surface, antialiasing
// off), SDL2_gfx and SDL's software renderer, all into the window's own pixels, in one run.
//
// clang-format off
// | row                        | pen, as a student calls it         | canvas: the calls the pen makes | cairo                           | sdl2_gfx                     | sdl_renderer                        |
// |----------------------------|------------------------------------|---------------------------------|---------------------------------|------------------------------|-------------------------------------|
// | Gehe/short                 | Gehe(10), Gehe(-10), lowered       | MoveTo, LineTo, SetPixel        | move_to, line_to, stroke        | lineColor                    | SDL_RenderDrawLine                  |
// | Gehe/long                  | Gehe(1000), Gehe(-1000)            | the same                        | the same                        | lineColor                    | SDL_RenderDrawLine                  |
// | GeheZu                     | GeheZu to random points, lowered   | the same                        | the same                        | lineColor                    | SDL_RenderDrawLine                  |
// | Rechteck/<style>/<size>    | Fuellart(n), Rechteck(s, s), lifted | Rectangle                      | rectangle, fill / stroke; hatch: a repeating 8x8 source | rectangleColor, boxColor; hatch: texturedPolygon | SDL_RenderDrawRect, SDL_RenderFillRect; hatch: a rect or line per hatch line |
// | Kreis/<outline|filled>/r<r>| Kreis(r), lifted                   | Ellipse                         | arc, stroke / fill              | circleColor, filledCircleColor | SDL_RenderDrawLines of a polygon / SDL_RenderGeometry fan (no circle call) |
// | TextAusgeben/<n>           | TextAusgeben of n characters       | TextOut                         | text_extents, box fill, show_text (grey antialiasing, as ours) | boxColor, stringColor (8x8 bitmap font) | SDL_ttf: TTF_RenderText_Shaded, texture, SDL_RenderCopy |
// | ZahlAusgeben               | ZahlAusgeben(k / 7.0)              | FloatToStr, TextOut             | snprintf %.15g, then as text    | the same                     | the same                            |
// clang-format on
//
// Styles: outline (Fuellart 0), solid (1), cross (2), bdiagonal (3), horizontal (4); pen and
// brush share one colour, so a filled figure's outline and fill are one colour, as the peers
// draw it. Shapes stand at one spot for every contender; texts advance and wrap as a pen's do;
// the pen's lines are its own walk, which the others draw with the same end points. The pen's
// time includes what its pumps present (at most once a frame); the peers present nothing.
// Nothing is asserted: the figures go into bench/README.md.
#include "xvfb.h"

#include "forms.h"
#include "framebuffer.h"
#include "internal.h"
#include "kritzelbau.h"
#include "zustand.h"

#include <SDL.h>
#include <SDL2_gfxPrimitives.h>
#include <SDL_ttf.h>
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace kb;

namespace {

constexpr TColor kColor = clBlue;             // the pen's colour, 0x00BBGGRR
constexpr std::uint32_t kPixel = 0x0000FF;    // the same as a pixel, 0x00RRGGBB
constexpr std::uint32_t kGfx = 0xFFFF0000;    // the same for SDL2_gfx, 0xAABBGGRR
constexpr int kShapeX = 500, kShapeY = 300;   // rectangles' corner
constexpr int kCircleX = 960, kCircleY = 540; // circles' centre
constexpr double kPoints = 8, kDpi = 96;      // the canvas font
constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kPoints_n = 1024; // random points for GeheZu
constexpr double kPi = 3.14159265358979323846;

enum class Who { Pen, Canvas, Cairo, Gfx, Sdl };
constexpr const char* kWho[] = {"pen", "canvas", "cairo", "sdl2_gfx", "sdl_renderer"};

struct World {
    Bildschirm* screen = nullptr;
    Buntstift* pen = nullptr;
    TCanvas* canvas = nullptr;
    std::uint32_t* pixels = nullptr;
    int w = 0, h = 0, stride = 0;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    cairo_pattern_t* hatch[5] = {}; // by Fuellart number; 2..4 used
    SDL_Surface* sdl_surface = nullptr;
    SDL_Renderer* sdl = nullptr;
    SDL_Surface* gfx_hatch[5] = {};
    TTF_Font* ttf = nullptr;
    std::vector<std::pair<int, int>> points;
};

World& world() {
    static World* w = [] {
        auto* s = new World;
        s->screen = new Bildschirm;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        while (std::chrono::steady_clock::now() < until) Application->ProcessMessages();
        s->pen = new Buntstift;
        s->pen->Einfaerben(static_cast<std::int32_t>(kColor));
        s->canvas = kb::Zeichenfenster->Canvas();
        kb::Framebuffer& fb = kb::Zeichenfenster->Framebuffer();
        s->pixels = fb.pixels();
        s->w = fb.width();
        s->h = fb.height();
        s->stride = fb.image().stride;

        s->surface =
            cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(s->pixels),
                                                CAIRO_FORMAT_RGB24, s->w, s->h, s->stride * 4);
        s->cr = cairo_create(s->surface);
        cairo_set_antialias(s->cr, CAIRO_ANTIALIAS_NONE);
        cairo_set_line_width(s->cr, 1);
        cairo_select_font_face(s->cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                               CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(s->cr, kPoints * kDpi / 72);
        cairo_font_options_t* fo = cairo_font_options_create();
        cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
        cairo_set_font_options(s->cr, fo);
        cairo_font_options_destroy(fo);

        // The pen's hatches, bit 0x80 >> (x & 7) of row y & 7, anchored at the window's corner.
        const std::uint8_t bits[5][8] = {{},
                                         {},
                                         {0xFF, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},
                                         {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},
                                         {0xFF, 0, 0, 0, 0, 0, 0, 0}};
        for (int n = 2; n <= 4; ++n) {
            cairo_surface_t* tile = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
            SDL_Surface* gt = SDL_CreateRGBSurfaceWithFormat(0, 8, 8, 32, SDL_PIXELFORMAT_ARGB8888);
            cairo_surface_flush(tile);
            unsigned char* data = cairo_image_surface_get_data(tile);
            const int pitch = cairo_image_surface_get_stride(tile);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) {
                    const std::uint32_t v = (bits[n][y] & (0x80 >> x)) ? 0xFF000000u | kPixel : 0;
                    reinterpret_cast<std::uint32_t*>(data + y * pitch)[x] = v;
                    reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(gt->pixels) +
                                                     y * gt->pitch)[x] = v;
                }
            cairo_surface_mark_dirty(tile);
            s->hatch[n] = cairo_pattern_create_for_surface(tile);
            cairo_pattern_set_extend(s->hatch[n], CAIRO_EXTEND_REPEAT);
            cairo_pattern_set_filter(s->hatch[n], CAIRO_FILTER_NEAREST);
            cairo_surface_destroy(tile);
            SDL_SetSurfaceBlendMode(gt, SDL_BLENDMODE_BLEND);
            s->gfx_hatch[n] = gt;
        }

        s->sdl_surface = SDL_CreateRGBSurfaceWithFormatFrom(s->pixels, s->w, s->h, 32,
                                                            s->stride * 4, SDL_PIXELFORMAT_RGB888);
        s->sdl = SDL_CreateSoftwareRenderer(s->sdl_surface);
        if (TTF_Init() == 0)
            s->ttf = TTF_OpenFontDPI(kFontFile, static_cast<int>(kPoints),
                                     static_cast<unsigned>(kDpi), static_cast<unsigned>(kDpi));

        std::mt19937 rng(42);
        std::uniform_int_distribution<int> x(0, s->w - 1), y(0, s->h - 1);
        for (int i = 0; i < kPoints_n; ++i) s->points.emplace_back(x(rng), y(rng));
        return s;
    }();
    return *w;
}

void white() {
    World& w = world();
    std::fill_n(w.pixels, static_cast<std::size_t>(w.stride) * w.h, 0xFFFFFFu);
    kb::Zeichenfenster->Framebuffer().touch({0, 0, w.w, w.h});
}

// ---- lines ------------------------------------------------------------------------------------

// The end points of the pen's walk, computed as the pen does (rounded), for the others.
struct Walk {
    std::vector<std::pair<int, int>> ends; // the line i goes from ends[i] to ends[i + 1]
};

void peer_line(World& w, Who who, int x0, int y0, int x1, int y1) {
    switch (who) {
    case Who::Canvas:
        w.canvas->MoveTo(x0, y0);
        w.canvas->LineTo(x1, y1);
        w.canvas->SetPixel(x1, y1, kColor);
        break;
    case Who::Cairo:
        cairo_move_to(w.cr, x0 + 0.5, y0 + 0.5);
        cairo_line_to(w.cr, x1 + 0.5, y1 + 0.5);
        cairo_stroke(w.cr);
        break;
    case Who::Gfx:
        lineColor(w.sdl, static_cast<Sint16>(x0), static_cast<Sint16>(y0), static_cast<Sint16>(x1),
                  static_cast<Sint16>(y1), kGfx);
        break;
    case Who::Sdl:
        SDL_RenderDrawLine(w.sdl, x0, y0, x1, y1);
        break;
    case Who::Pen:
        break;
    }
}

void prepare(World& w, Who who) {
    w.canvas->Pen()->SetColor(kColor);
    w.canvas->Pen()->SetMode(pmCopy);
    w.canvas->Pen()->SetWidth(1);
    cairo_set_source_rgb(w.cr, 0, 0, 1);
    SDL_SetRenderDrawColor(w.sdl, 0, 0, 255, 255);
    SDL_SetRenderDrawBlendMode(w.sdl, SDL_BLENDMODE_NONE);
    (void)who;
}

// Gehe back and forth along one heading: the same line each time, drawn both ways.
void gehe(benchmark::State& state, Who who, double d, double heading, int x, int y) {
    World& w = world();
    white();
    Buntstift& p = *w.pen;
    p.Heben();
    p.GeheZu(x, y);
    p.RichteAus(heading);
    p.Senken();
    const double a = (90 - heading) * kPi / 180;
    const int x1 = static_cast<int>(std::lround(x + d * std::sin(a)));
    const int y1 = static_cast<int>(std::lround(y - d * std::cos(a)));
    bool back = false;
    prepare(w, who); // last: the pen's moves above copied its own pen onto the canvas
    for (auto _ : state) {
        if (who == Who::Pen)
            p.Gehe(back ? -d : d);
        else if (back)
            peer_line(w, who, x1, y1, x, y);
        else
            peer_line(w, who, x, y, x1, y1);
        back = !back;
    }
    p.Heben();
    state.counters["pixels"] = std::max(std::abs(x1 - x), std::abs(y1 - y)) + 1;
}

void gehezu(benchmark::State& state, Who who) {
    World& w = world();
    white();
    Buntstift& p = *w.pen;
    p.Heben();
    p.GeheZu(w.points[0].first, w.points[0].second);
    p.Senken();
    std::size_t i = 0;
    prepare(w, who); // last: the pen's moves above copied its own pen onto the canvas
    for (auto _ : state) {
        const auto [x0, y0] = w.points[i];
        i = (i + 1) % w.points.size();
        const auto [x1, y1] = w.points[i];
        if (who == Who::Pen)
            p.GeheZu(x1, y1);
        else
            peer_line(w, who, x0, y0, x1, y1);
    }
    p.Heben();
}

// ---- rectangles -------------------------------------------------------------------------------

// SDL's renderer has no patterns: a rectangle or line per hatch line inside [l, r) x [t, b).
void sdl_hatch(SDL_Renderer* r, int style, int l, int t, int rr, int b) {
    if (style == 2 || style == 4)
        for (int y = (t + 7) & ~7; y < b; y += 8) {
            const SDL_Rect row{l, y, rr - l, 1};
            SDL_RenderFillRect(r, &row);
        }
    if (style == 2)
        for (int x = (l + 7) & ~7; x < rr; x += 8) {
            const SDL_Rect col{x, t, 1, b - t};
            SDL_RenderFillRect(r, &col);
        }
    if (style == 3) // '/': x + y = 8k + 7
        for (int c = ((l + t) & ~7) + 7; c <= rr - 1 + b - 1; c += 8) {
            const int xa = std::max(l, c - (b - 1)), xb = std::min(rr - 1, c - t);
            if (xa <= xb) SDL_RenderDrawLine(r, xa, c - xa, xb, c - xb);
        }
}

void rechteck(benchmark::State& state, Who who, int style, int size) {
    World& w = world();
    white();
    Buntstift& p = *w.pen;
    p.Heben();
    p.GeheZu(kShapeX, kShapeY);
    p.Fuellart(style);
    const int l = kShapeX, t = kShapeY, r = kShapeX + size, b = kShapeY + size;
    TCanvas& c = *w.canvas;
    const TBrushStyle bs[] = {bsClear, bsSolid, bsCross, bsBDiagonal, bsHorizontal};
    c.Brush()->SetColor(kColor);
    c.Brush()->SetStyle(bs[style]);
    const Sint16 vx[] = {Sint16(l + 1), Sint16(r - 1), Sint16(r - 1), Sint16(l + 1)};
    const Sint16 vy[] = {Sint16(t + 1), Sint16(t + 1), Sint16(b - 1), Sint16(b - 1)};
    const SDL_Rect box{l, t, size, size};
    prepare(w, who); // last: the pen's moves above copied its own pen onto the canvas
    for (auto _ : state) {
        switch (who) {
        case Who::Pen:
            p.Rechteck(size, size);
            break;
        case Who::Canvas:
            c.Rectangle(l, t, r, b);
            break;
        case Who::Cairo:
            if (style == 1) {
                cairo_rectangle(w.cr, l, t, size, size);
                cairo_fill(w.cr);
                break;
            }
            if (style >= 2) {
                cairo_set_source(w.cr, w.hatch[style]);
                cairo_rectangle(w.cr, l + 1, t + 1, size - 2, size - 2);
                cairo_fill(w.cr);
                cairo_set_source_rgb(w.cr, 0, 0, 1);
            }
            cairo_rectangle(w.cr, l + 0.5, t + 0.5, size - 1, size - 1);
            cairo_stroke(w.cr);
            break;
        case Who::Gfx:
            if (style == 1) {
                boxColor(w.sdl, Sint16(l), Sint16(t), Sint16(r - 1), Sint16(b - 1), kGfx);
                break;
            }
            if (style >= 2) texturedPolygon(w.sdl, vx, vy, 4, w.gfx_hatch[style], 0, 0);
            rectangleColor(w.sdl, Sint16(l), Sint16(t), Sint16(r - 1), Sint16(b - 1), kGfx);
            break;
        case Who::Sdl:
            if (style == 1) {
                SDL_RenderFillRect(w.sdl, &box);
                break;
            }
            if (style >= 2) sdl_hatch(w.sdl, style, l + 1, t + 1, r - 1, b - 1);
            SDL_RenderDrawRect(w.sdl, &box);
            break;
        }
    }
    p.Fuellart(0);
}

// ---- circles ----------------------------------------------------------------------------------

void kreis(benchmark::State& state, Who who, bool filled, int r) {
    World& w = world();
    white();
    Buntstift& p = *w.pen;
    p.Heben();
    p.GeheZu(kCircleX, kCircleY);
    p.Fuellart(filled ? 1 : 0);
    TCanvas& c = *w.canvas;
    c.Brush()->SetColor(kColor);
    c.Brush()->SetStyle(filled ? bsSolid : bsClear);
    // SDL's renderer has no circle: a polygon of n corners, outlined or as a triangle fan.
    const int n = std::clamp(r * 2, 8, 256);
    std::vector<SDL_FPoint> ring;
    std::vector<SDL_Vertex> fan;
    std::vector<int> indices;
    for (int k = 0; k <= n; ++k) {
        const float a = static_cast<float>(2 * kPi * k / n);
        ring.push_back({kCircleX + r * std::cos(a), kCircleY + r * std::sin(a)});
    }
    fan.push_back({{float(kCircleX), float(kCircleY)}, {0, 0, 255, 255}, {0, 0}});
    for (int k = 0; k < n; ++k) fan.push_back({ring[k], {0, 0, 255, 255}, {0, 0}});
    for (int k = 0; k < n; ++k) {
        indices.push_back(0);
        indices.push_back(1 + k);
        indices.push_back(1 + (k + 1) % n);
    }
    prepare(w, who); // last: the pen's moves above copied its own pen onto the canvas
    for (auto _ : state) {
        switch (who) {
        case Who::Pen:
            p.Kreis(r);
            break;
        case Who::Canvas:
            c.Ellipse(kCircleX - r, kCircleY - r, kCircleX + r, kCircleY + r);
            break;
        case Who::Cairo:
            cairo_new_path(w.cr);
            cairo_arc(w.cr, kCircleX, kCircleY, filled ? r : r - 0.5, 0, 2 * kPi);
            filled ? cairo_fill(w.cr) : cairo_stroke(w.cr);
            break;
        case Who::Gfx:
            if (filled)
                filledCircleColor(w.sdl, kCircleX, kCircleY, Sint16(r), kGfx);
            else
                circleColor(w.sdl, kCircleX, kCircleY, Sint16(r), kGfx);
            break;
        case Who::Sdl:
            if (filled)
                SDL_RenderGeometry(w.sdl, nullptr, fan.data(), static_cast<int>(fan.size()),
                                   indices.data(), static_cast<int>(indices.size()));
            else
                SDL_RenderDrawLinesF(w.sdl, ring.data(), static_cast<int>(ring.size()));
            break;
        }
    }
    p.Fuellart(0);
}

// ---- texts ------------------------------------------------------------------------------------

std::string sample(int n) {
    const std::string base = "Hallo Welt 12345 abc";
    std::string s;
    while (static_cast<int>(s.size()) < n) s += base;
    s.resize(static_cast<std::size_t>(n));
    return s;
}

// Where the next text goes: `per_line` texts a line, each after the one before, then a line
// down, back to the top at the bottom. The pen finds its own x; only a new line moves it.
struct Cursor {
    int per_line, x = 20, y = 20, count = 0;
    static constexpr int kLine = 16;
    // True when the text goes on a new line.
    bool advance(int width, int h) {
        x += width;
        if (++count < per_line) return false;
        count = 0;
        x = 20;
        y += kLine;
        if (y + kLine > h - 20) y = 20;
        return true;
    }
};

int draw_text(World& w, Who who, const std::string& s, int x, int y) {
    switch (who) {
    case Who::Canvas:
        w.canvas->TextOut(x, y, s);
        return w.canvas->PenPos().X - x;
    case Who::Cairo: {
        cairo_text_extents_t e;
        cairo_font_extents_t fe;
        cairo_text_extents(w.cr, s.c_str(), &e);
        cairo_font_extents(w.cr, &fe);
        cairo_set_source_rgb(w.cr, 1, 1, 1);
        cairo_rectangle(w.cr, x, y, std::ceil(e.x_advance), std::ceil(fe.height));
        cairo_fill(w.cr);
        cairo_set_source_rgb(w.cr, 0, 0, 1);
        cairo_move_to(w.cr, x, y + fe.ascent);
        cairo_show_text(w.cr, s.c_str());
        return static_cast<int>(std::ceil(e.x_advance));
    }
    case Who::Gfx: {
        const int width = 8 * static_cast<int>(s.size());
        boxColor(w.sdl, Sint16(x), Sint16(y), Sint16(x + width - 1), Sint16(y + 7), 0xFFFFFFFF);
        stringColor(w.sdl, Sint16(x), Sint16(y), s.c_str(), kGfx);
        return width;
    }
    case Who::Sdl: {
        if (!w.ttf) return 0;
        SDL_Surface* t =
            TTF_RenderText_Shaded(w.ttf, s.c_str(), {0, 0, 255, 255}, {255, 255, 255, 255});
        if (!t) return 0;
        SDL_Texture* tex = SDL_CreateTextureFromSurface(w.sdl, t);
        const SDL_Rect dst{x, y, t->w, t->h};
        SDL_RenderCopy(w.sdl, tex, nullptr, &dst);
        SDL_DestroyTexture(tex);
        SDL_FreeSurface(t);
        return dst.w;
    }
    case Who::Pen:
        break;
    }
    return 0;
}

void text_row(benchmark::State& state, Who who, int n, bool number) {
    World& w = world();
    white();
    Buntstift& p = *w.pen;
    p.Heben();
    TCanvas& c = *w.canvas;
    const std::string s = sample(n);
    // The widest of the three fonts for the text, so that no line runs out of the window.
    const int widest = std::max(8, c.TextWidth("8")) * (number ? 17 : std::max(n, 1));
    Cursor at{std::max(1, (w.w - 40) / widest)};
    p.GeheZu(at.x, at.y);
    double v = 0;
    char buf[64];
    prepare(w, who); // last: the pen's moves above copied its own pen onto the canvas
    c.Brush()->SetColor(clWhite);
    c.Brush()->SetStyle(bsSolid);
    c.Font()->SetColor(kColor);
    for (auto _ : state) {
        v += 1000.0 / 7.0;
        int width = 0;
        if (who == Who::Pen) {
            if (number)
                p.ZahlAusgeben(v);
            else
                p.TextAusgeben(s);
        } else if (number && who == Who::Canvas) {
            width = draw_text(w, who, FloatToStr(static_cast<long double>(v)), at.x, at.y);
        } else if (number) {
            std::snprintf(buf, sizeof buf, "%.15g", v);
            width = draw_text(w, who, buf, at.x, at.y);
        } else {
            width = draw_text(w, who, s, at.x, at.y);
        }
        if (at.advance(width, w.h) && who == Who::Pen) p.GeheZu(at.x, at.y); // lifted: moves
    }
}

// ---- registration -----------------------------------------------------------------------------

void add(const std::string& row, Who who, std::function<void(benchmark::State&)> fn) {
    benchmark::RegisterBenchmark((row + "/" + kWho[static_cast<int>(who)]).c_str(),
                                 [fn, who](benchmark::State& s) {
                                     if (who != Who::Canvas) return fn(s);
                                     // A program that draws on the canvas without pumping is
                                     // quiet, and the presenter comes in between two calls once
                                     // a frame: the row holds the toolkit throughout, so that it
                                     // times the canvas calls alone.
                                     kb::InToolkit held;
                                     fn(s);
                                 })
        ->UseRealTime();
}

void register_all() {
    const Who all[] = {Who::Pen, Who::Canvas, Who::Cairo, Who::Gfx, Who::Sdl};
    const char* styles[] = {"outline", "solid", "cross", "bdiagonal", "horizontal"};
    for (Who who : all) {
        add("Gehe/short", who, [who](benchmark::State& s) { gehe(s, who, 10, 30, 700, 500); });
        add("Gehe/long", who, [who](benchmark::State& s) { gehe(s, who, 1000, 20, 400, 700); });
        add("GeheZu", who, [who](benchmark::State& s) { gehezu(s, who); });
    }
    for (int size : {16, 200})
        for (int style = 0; style <= 4; ++style)
            for (Who who : all)
                add(std::string("Rechteck/") + styles[style] + "/" + std::to_string(size), who,
                    [=](benchmark::State& s) { rechteck(s, who, style, size); });
    for (bool filled : {false, true})
        for (int r : {1, 10, 200})
            for (Who who : all)
                add(std::string("Kreis/") + (filled ? "filled" : "outline") + "/r" +
                        std::to_string(r),
                    who, [=](benchmark::State& s) { kreis(s, who, filled, r); });
    for (int n : {1, 20, 200})
        for (Who who : all)
            add("TextAusgeben/" + std::to_string(n), who,
                [=](benchmark::State& s) { text_row(s, who, n, false); });
    for (Who who : all)
        add("ZahlAusgeben", who, [=](benchmark::State& s) { text_row(s, who, 0, true); });
}

} // namespace

int main(int argc, char** argv) {
    register_all();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (!kb::bench::start_xvfb()) return 1;
    world();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Halt(0); // the toolkit's shut-down needs the X server, which is stopped at exit after it
}
