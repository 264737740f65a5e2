// The example programs, each run headless in a child process: when its "Beenden" dialog shows,
// the window must hold what the program is meant to draw, all of it within the part that its
// screenshot shows. With KB_UPDATE_SCREENSHOTS=1 the run also writes that part as
// examples/<name>.png (through ImageMagick's convert).
#include "forms.h"
#include "framebuffer.h"
#include "headless.h"
#include "zustand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace kb;

int haus_main();
int farben_main();
int texte_main();
int klicken_main();

namespace {

constexpr TColor kWhite = 0xFFFFFF, kBlack = 0x000000, kBlue = 0xFF0000, kRed = 0x0000FF;

using Faults = std::vector<std::string>; // what is wrong with a drawing, one line each

TCanvas& canvas() { return *kb::Zeichenfenster->Canvas(); }

std::string hex(TColor c) {
    char s[16];
    std::snprintf(s, sizeof s, "%06X", static_cast<unsigned>(c) & 0xFFFFFFu);
    return s;
}

void expect_pixel(Faults& f, int x, int y, TColor want, const std::string& what) {
    const TColor got = canvas().Pixel(x, y);
    if (got != want)
        f.push_back(what + ": pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                    hex(got) + ", not " + hex(want));
}

// The window shows `s` with its top-left corner at (x, y) pixel for pixel as the toolkit writes
// it in `colour` on white, box and all.
void expect_text(Faults& f, int x, int y, const std::string& s, TColor colour) {
    const int w = canvas().TextWidth(s), h = canvas().TextHeight(s);
    kb::Framebuffer reference(w, h, kb::to_pixel(kWhite));
    TCanvas c(reference);
    c.Font()->SetColor(colour);
    c.TextOut(0, 0, s);
    int differ = 0;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) differ += canvas().Pixel(x + i, y + j) != c.Pixel(i, j);
    if (w == 0 || differ)
        f.push_back("text \"" + s + "\" at (" + std::to_string(x) + ", " + std::to_string(y) +
                    "): " + std::to_string(differ) + " of " + std::to_string(w * h) +
                    " pixels differ");
}

// ---- haus: the house of Nikolaus and a square spiral --------------------------------------

void check_haus(Faults& f) {
    // The house's five corners and the middle of each of its eight lines; all are horizontal,
    // vertical or at 45 degrees, so those middles are pixels of the lines.
    const struct {
        int x, y;
        TColor c;
        const char* what;
    } points[] = {
        {60, 360, kBlack, "bottom left"},       {260, 360, kBlack, "bottom right"},
        {60, 160, kBlack, "top left"},          {260, 160, kBlack, "top right"},
        {160, 60, kBlack, "roof top"},          {160, 360, kBlack, "floor"},
        {60, 260, kBlack, "left wall"},         {260, 260, kBlack, "right wall"},
        {160, 160, kBlack, "ceiling"},          {160, 260, kBlack, "diagonals' crossing"},
        {110, 210, kBlack, "falling diagonal"}, {110, 310, kBlack, "rising diagonal"},
        {110, 110, kBlack, "left roof"},        {210, 110, kBlack, "right roof"},
        {160, 200, kWhite, "upper triangle"},   {100, 260, kWhite, "left triangle"},
        {160, 120, kWhite, "inside the roof"},  {160, 40, kWhite, "above the roof"},
    };
    for (const auto& p : points) expect_pixel(f, p.x, p.y, p.c, std::string("house, ") + p.what);
    expect_text(f, 90, 380, "Das Haus vom Nikolaus", kBlack);
    expect_text(f, 510, 380, "Eine eckige Spirale", kBlack);

    // The spiral from (560, 210): sides of 6, 12, ... 240 pixels, turning left after each.
    struct Side {
        int x1, y1, x2, y2;
    };
    std::vector<Side> sides;
    int x = 560, y = 210;
    const int dx[] = {1, 0, -1, 0}, dy[] = {0, -1, 0, 1};
    for (int i = 1; i <= 40; ++i) {
        const int nx = x + 6 * i * dx[(i - 1) % 4], ny = y + 6 * i * dy[(i - 1) % 4];
        sides.push_back({std::min(x, nx), std::min(y, ny), std::max(x, nx), std::max(y, ny)});
        x = nx;
        y = ny;
    }
    // Across the whole spiral through its start, once down and once along: black exactly where
    // a side crosses.
    auto on_spiral = [&](int px, int py) {
        for (const Side& s : sides)
            if (px >= s.x1 && px <= s.x2 && py >= s.y1 && py <= s.y2) return true;
        return false;
    };
    int left = x, top = y, right = x, bottom = y;
    for (const Side& s : sides) {
        left = std::min(left, s.x1);
        top = std::min(top, s.y1);
        right = std::max(right, s.x2);
        bottom = std::max(bottom, s.y2);
    }
    for (int t = top - 5; t <= bottom + 5; ++t)
        expect_pixel(f, 560, t, on_spiral(560, t) ? kBlack : kWhite, "spiral, down");
    for (int t = left - 5; t <= right + 5; ++t)
        expect_pixel(f, t, 210, on_spiral(t, 210) ? kBlack : kWhite, "spiral, along");
}

// ---- farben: the colour numbers and the fill patterns -------------------------------------

void check_farben(Faults& f) {
    // What each colour number looks like.
    const TColor colours[13] = {0x000000, 0xFF0000, 0xFFFF00, 0x008080, 0x808080,
                                0x008000, 0xC0C0C0, 0xFF00FF, 0x04BAF0, 0xFF00FF,
                                0x0000FF, 0xFFFFFF, 0x00FFFF};
    expect_text(f, 20, 20, "Die Farbnummern 0 bis 12 (7 und 9 sind dasselbe Pink)", kBlack);
    for (int n = 0; n <= 12; ++n) {
        const int x = 20 + 56 * n;
        const std::string what = "box " + std::to_string(n);
        expect_pixel(f, x + 22, 72, colours[n], what + ", inside");
        expect_pixel(f, x + 1, 51, colours[n], what + ", inside at the corner");
        expect_pixel(f, x, 72, kBlack, what + ", left edge");
        expect_pixel(f, x + 43, 72, kBlack, what + ", right edge");
        expect_pixel(f, x + 22, 93, kBlack, what + ", bottom edge");
        expect_pixel(f, x + 44, 72, kWhite, what + ", right of it");
        expect_text(f, x + 16, 100, std::to_string(n), kBlack);
    }

    // The pattern inside a 40x40 square around each circle's centre, told apart the way a
    // person sees it, and each pixel where GDI's hatch tile puts it (brush origin (0, 0)).
    expect_text(f, 20, 150, "Die Füllarten 0 bis 4, alle in Blau (Farbe 1)", kBlack);
    const struct {
        const char* label;
        int blue;        // blue pixels of the 1600
        bool rows_plain; // every row all blue or all white
        bool rising;     // every blue pixel has a blue one to its upper right
        bool (*on)(int x, int y);
    } patterns[] = {
        {"0: leer", 0, true, true, [](int, int) { return false; }},
        {"1: voll", 1600, true, true, [](int, int) { return true; }},
        {"2: Gitter", 40 * 5 + 40 * 5 - 25, false, false,
         [](int x, int y) { return y % 8 == 3 || x % 8 == 4; }},
        {"3: schräg", 40 * 5, false, true, [](int x, int y) { return (x + y) % 8 == 7; }},
        {"4: waagrecht", 40 * 5, true, false, [](int, int y) { return y % 8 == 3; }},
    };
    for (int art = 0; art <= 4; ++art) {
        const auto& p = patterns[art];
        const int cx = 75 + 140 * art, cy = 240;
        const std::string what = std::string("pattern \"") + p.label + "\"";
        int blue = 0, misplaced = 0;
        bool rows_plain = true, rising = true;
        for (int y = cy - 20; y < cy + 20; ++y) {
            int row = 0;
            for (int x = cx - 20; x < cx + 20; ++x) {
                const TColor c = canvas().Pixel(x, y);
                if (c != kBlue && c != kWhite) f.push_back(what + ": pixel " + hex(c));
                misplaced += (c == kBlue) != p.on(x, y);
                if (c != kBlue) continue;
                ++row;
                if (y > cy - 20 && x < cx + 19 && canvas().Pixel(x + 1, y - 1) != kBlue)
                    rising = false;
            }
            blue += row;
            if (row != 0 && row != 40) rows_plain = false;
        }
        if (blue != p.blue)
            f.push_back(what + ": " + std::to_string(blue) + " blue pixels, not " +
                        std::to_string(p.blue));
        if (misplaced)
            f.push_back(what + ": " + std::to_string(misplaced) + " pixels off GDI's tile");
        if (rows_plain != p.rows_plain) f.push_back(what + ": rows plain or not, the wrong way");
        if (rising != p.rising) f.push_back(what + ": rising or not, the wrong way");
        for (int d : {-50, 49}) {
            expect_pixel(f, cx + d, cy, kBlue, what + ", outline");
            expect_pixel(f, cx, cy + d, kBlue, what + ", outline");
        }
        expect_pixel(f, cx + 36, cy - 36, kWhite, what + ", outside the circle");
        expect_text(f, cx - 45, 300, p.label, kBlack);
    }
}

// ---- texte: texts and numbers ------------------------------------------------------------

void check_texte(Faults& f) {
    auto after = [](int x, const std::string& s) { return x + canvas().TextWidth(s); };
    const struct {
        int x, y;
        std::string text;
        TColor c;
    } texts[] = {
        {40, 30, "Texte und Zahlen", kBlue},
        {40, 70, "Ein Stift schreibt dort, wo er steht.", kBlack},
        {40, 90, "Danach steht er am Ende des Textes: ", kBlack},
        {after(40, "Danach steht er am Ende des Textes: "), 90,
         "so geht es in derselben Zeile weiter.", kBlack},
        // The UTF-8 of the source shows as the same letters would in Windows-1252.
        {40, 110,
         "Gr\xFC\xDF"
         "e, \xC4hre, \xD6l, Stra\xDF"
         "e",
         kBlack},
        {40, 150, "1/3 = ", kBlack},
        {after(40, "1/3 = "), 150, "0.333333333333333", kBlack},
        {40, 170, "2.5 = ", kBlack},
        {after(40, "2.5 = "), 170, "2.5", kBlack},
        {40, 190, "1e20 = ", kBlack},
        {after(40, "1e20 = "), 190, "1E20", kBlack},
        {40, 230, "Zahl", kBlack},
        {100, 230, "Wurzel", kBlack},
    };
    for (const auto& t : texts) expect_text(f, t.x, t.y, t.text, t.c);
    const char* roots[] = {"1",
                           "1.4142135623731",
                           "1.73205080756888",
                           "2",
                           "2.23606797749979",
                           "2.44948974278318",
                           "2.64575131106459",
                           "2.82842712474619",
                           "3",
                           "3.16227766016838"};
    for (int i = 1; i <= 10; ++i) {
        expect_text(f, 40, 230 + 20 * i, std::to_string(i), kBlack);
        expect_text(f, 100, 230 + 20 * i, roots[i - 1], kBlack);
    }
    for (int x = 40; x <= 300; ++x) expect_pixel(f, x, 48, kBlue, "underline");
    expect_pixel(f, 301, 48, kWhite, "right of the underline");
}

// ---- klicken: a circle per click, blue before the first key and red after it --------------

struct Click {
    int x, y;
    TColor c;
};
const Click kClicks[] = {
    {150, 150, kBlue}, {300, 220, kBlue}, {450, 150, kRed}, {600, 260, kRed}, {380, 330, kRed},
};
constexpr int kKeyAfter = 2;       // the key comes after this many clicks
constexpr std::uint64_t kGap = 40; // pumps between scripted events: several passes of the loop
const char* const kHint =
    "Klicke ins Fenster! Nach einer Taste werden die Kreise rot. Ein Doppelklick beendet.";

void script_klicken() {
    using namespace kb::headless;
    std::uint64_t n = 100;
    auto click = [&n](int x, int y, int clicks) {
        at_pump(n += kGap, mouse_down(x, y, 0, clicks));
        at_pump(n += kGap, mouse_up(x, y, 0, clicks));
    };
    for (int i = 0; i < static_cast<int>(std::size(kClicks)); ++i) {
        if (i == kKeyAfter) {
            at_pump(n += kGap, key_down('A'));
            at_pump(n, kb::headless::text("a"));
        }
        click(kClicks[i].x, kClicks[i].y, 1);
    }
    const Click& last = kClicks[std::size(kClicks) - 1];
    click(last.x, last.y, 2); // the second click of a double-click
}

void check_klicken(Faults& f) {
    expect_text(f, 20, 20, kHint, kBlack);
    int drawn = 0;
    for (const Click& k : kClicks) {
        const std::string what =
            "circle at (" + std::to_string(k.x) + ", " + std::to_string(k.y) + ")";
        // The centre, the four outermost pixels of the disc and one between.
        const int offsets[][2] = {{0, 0}, {-20, 0}, {19, 0}, {0, -20}, {0, 19}, {12, 12}};
        for (const auto& d : offsets) expect_pixel(f, k.x + d[0], k.y + d[1], k.c, what);
        expect_pixel(f, k.x + 16, k.y - 16, kWhite, what + ", outside");
    }
    // Nothing else: no stroke between the circles.
    for (int y = 40; y < 380; ++y)
        for (int x = 0; x < 680; ++x) {
            bool in_circle = false;
            for (const Click& k : kClicks)
                in_circle |= (x - k.x) * (x - k.x) + (y - k.y) * (y - k.y) <= 21 * 21;
            if (!in_circle && canvas().Pixel(x, y) != kWhite) ++drawn;
        }
    if (drawn) f.push_back(std::to_string(drawn) + " pixels drawn outside the circles");
}

// ---- running them --------------------------------------------------------------------------

struct Example {
    const char* name;
    int (*main)();
    void (*script)(); // scripted input, or null
    void (*check)(Faults&);
    int width, height; // the screenshot: the window's top-left part, all that is drawn
};

const Example kExamples[] = {
    {"haus", haus_main, nullptr, check_haus, 720, 420},
    {"farben", farben_main, nullptr, check_farben, 760, 330},
    {"texte", texte_main, nullptr, check_texte, 480, 460},
    {"klicken", klicken_main, script_klicken, check_klicken, 680, 380},
};

void expect_blank_beyond(Faults& f, const Example& e) {
    int drawn = 0;
    const int w = kb::Zeichenfenster->ClientWidth(), h = kb::Zeichenfenster->ClientHeight();
    for (int y = 0; y < h; ++y)
        for (int x = y < e.height ? e.width : 0; x < w; ++x)
            drawn += canvas().Pixel(x, y) != kWhite;
    if (drawn) f.push_back(std::to_string(drawn) + " pixels drawn beyond the screenshot");
}

// The screenshot beside the example's source: a binary PPM through convert, without the time
// stamps that would make every update a change.
bool save_screenshot(const Example& e) {
    char ppm[] = "/tmp/kb-example-XXXXXX";
    const int fd = mkstemp(ppm);
    if (fd < 0) return false;
    FILE* out = fdopen(fd, "wb");
    if (!out) return false;
    std::fprintf(out, "P6\n%d %d\n255\n", e.width, e.height);
    for (int y = 0; y < e.height; ++y)
        for (int x = 0; x < e.width; ++x) {
            const std::uint32_t p = kb::to_pixel(canvas().Pixel(x, y));
            const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16),
                                          static_cast<unsigned char>(p >> 8),
                                          static_cast<unsigned char>(p)};
            std::fwrite(rgb, 1, 3, out);
        }
    const bool written = std::fclose(out) == 0;
    const std::string png = std::string(KB_SOURCE_DIR) + "/examples/" + e.name + ".png";
    const std::string command = std::string("convert '") + ppm +
                                "' -strip -define png:exclude-chunks=date,time '" + png + "'";
    const bool converted = written && std::system(command.c_str()) == 0;
    std::remove(ppm);
    return converted;
}

[[noreturn]] void run(const Example& e) {
    setenv("LC_ALL", "C", 1); // the decimal point, so the screenshots look the same everywhere
    kb::headless::on_trace([](const char* what) { std::fprintf(stderr, "trace %s\n", what); });
    kb::headless::on_dialog([&e](const kb::headless::Dialog& d) {
        std::fprintf(stderr, "dialog %s|%s\n", d.type.c_str(), d.text.c_str());
        if (d.text != "Beenden") return;
        Faults faults;
        if (kb::headless::dialogs().size() != 1) faults.push_back("another dialog came first");
        e.check(faults);
        expect_blank_beyond(faults, e);
        for (const std::string& fault : faults)
            std::fprintf(stderr, "%s: %s\n", e.name, fault.c_str());
        if (faults.empty()) std::fprintf(stderr, "%s drew what it should\n", e.name);
        const char* update = std::getenv("KB_UPDATE_SCREENSHOTS");
        if (update && std::string(update) == "1" && !save_screenshot(e)) {
            std::fprintf(stderr, "%s: no screenshot written\n", e.name);
            std::fflush(stderr);
            std::_Exit(1);
        }
    });
    if (e.script) e.script();
    std::exit(e.main()); // as returning from main would
}

void PrintTo(const Example& e, std::ostream* os) { *os << e.name; }

class Examples : public testing::TestWithParam<Example> {};

TEST_P(Examples, DrawWhatTheirScreenshotsShow) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Example& e = GetParam();
    EXPECT_EXIT(run(e), testing::ExitedWithCode(0),
                std::string("dialog mtCustom\\|Beenden\n") + e.name +
                    " drew what it should\n.*trace library shut-down\n.*trace toolkit shut-down");
}

INSTANTIATE_TEST_SUITE_P(All, Examples, testing::ValuesIn(kExamples),
                         [](const testing::TestParamInfo<Example>& i) { return i.param.name; });

} // namespace
