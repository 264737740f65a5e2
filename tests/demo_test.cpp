// The drawing program, run headless in a child process with a scripted session: what it leaves
// in the window, pixel for pixel, when "Beenden" is shown, and how each session ends.
#include "forms.h"
#include "headless.h"
#include "support.h"
#include "zustand.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

using namespace kb;

int kritzeldemo_main();

namespace {

namespace seam = kb::headless;
using DoorEvent = kb::platform::Event;

constexpr TColor kRed = 0x0000FF; // Einfaerben(255)
constexpr std::uint16_t kVkShift = 16, kVkEscape = 27;

// A stroke as the program draws it: a dot (Kreis(1): the 2x2 box left of and above the press
// point) and a line from the press point to the release point, both end points included.
struct Stroke {
    int x0, y0, x1, y1;
    TColor color;
};

long floor_div(long a, long b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The one-pixel line: one pixel per step along the major axis, the minor coordinate of the exact
// line through both end points rounded to the nearest pixel, halves up. The strokes below have
// an odd major length, so no pixel centre falls exactly halfway: the result is the same whichever
// end the line is drawn from and however halves are rounded.
template <class Put> void line_pixels(int x0, int y0, int x1, int y1, Put put) {
    const bool x_major = std::abs(x1 - x0) >= std::abs(y1 - y0);
    if (!x_major) {
        std::swap(x0, y0);
        std::swap(x1, y1);
    }
    if (x1 < x0) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    const long dx = x1 - x0, dy = y1 - y0;
    for (int x = x0; x <= x1; ++x) {
        const int y =
            dx == 0 ? y0 : y0 + static_cast<int>(floor_div(2 * dy * (x - x0) + dx, 2 * dx));
        if (x_major)
            put(x, y);
        else
            put(y, x);
    }
}

// The whole client area against white plus the strokes; the first difference, or "pixels ok".
void check_pixels(const std::vector<Stroke>& strokes) {
    TForm* f = kb::Zeichenfenster;
    const int w = f->ClientWidth(), h = f->ClientHeight();
    std::vector<TColor> want(static_cast<std::size_t>(w) * h, clWhite);
    auto put = [&](TColor c) {
        return [&, c](int x, int y) {
            if (x >= 0 && y >= 0 && x < w && y < h) want[static_cast<std::size_t>(y) * w + x] = c;
        };
    };
    for (const Stroke& s : strokes) {
        for (int y = s.y0 - 1; y <= s.y0; ++y)
            for (int x = s.x0 - 1; x <= s.x0; ++x) put(s.color)(x, y);
        line_pixels(s.x0, s.y0, s.x1, s.y1, put(s.color));
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const TColor got = f->Canvas()->Pixel(x, y),
                         exp = want[static_cast<std::size_t>(y) * w + x];
            if (got != exp) {
                std::fprintf(stderr, "pixel (%d, %d) is 0x%06X, expected 0x%06X\n", x, y,
                             static_cast<unsigned>(got), static_cast<unsigned>(exp));
                return;
            }
        }
    std::fprintf(stderr, "pixels ok\n");
}

// Dialogs answered at once and reported on stderr, the window checked when "Beenden" shows, and
// the shut-downs traced. The trace hook keeps a string of its own, as a hook may: it must still
// be intact when the shut-downs run from the exit handlers.
void report_to_stderr(std::vector<Stroke> strokes) {
    seam::on_dialog([strokes](const seam::Dialog& d) {
        if (d.text == "Beenden") check_pixels(strokes);
        const bool usual = d.left == kb::Zeichenfenster->ClientWidth() - 110 &&
                           d.top == kb::Zeichenfenster->ClientHeight() - 80;
        std::fprintf(stderr, "dialog %s;%s;%s;", d.type.c_str(), d.caption.c_str(), d.text.c_str());
        if (usual)
            std::fprintf(stderr, "at the lower right\n");
        else
            std::fprintf(stderr, "at %d,%d\n", d.left, d.top);
    });
    seam::on_trace([label = std::string("trace ")](const char* what) {
        std::fprintf(stderr, "%s%s\n", label.c_str(), what);
    });
    // The loop polls for ever if the session never ends it.
    seam::on_pump([](std::uint64_t pump) {
        if (pump > 1000000) {
            std::fprintf(stderr, "the drawing loop did not end\n");
            std::_Exit(9);
        }
    });
}

using Events = std::vector<DoorEvent>;
using Session = std::vector<Events>;

DoorEvent letter() { return seam::key_down('K'); }

std::vector<DoorEvent> double_click(int x, int y, int button = mbLeft) {
    return {seam::mouse_down(x, y, button, 1), seam::mouse_up(x, y, button, 1),
            seam::mouse_down(x, y, button, 2), seam::mouse_up(x, y, button, 2)};
}

// A moment every 50 pumps: the loop pumps several times per pass, so it sees every state.
void play(const Session& session) {
    std::uint64_t pump = 0;
    for (const std::vector<DoorEvent>& moment : session) {
        pump += 50;
        for (const DoorEvent& e : moment) seam::at_pump(pump, e);
    }
}

// One event per moment.
Session spaced(const std::vector<DoorEvent>& events) {
    Session s;
    for (const DoorEvent& e : events) s.push_back({e});
    return s;
}

template <class T> std::vector<T> operator+(std::vector<T> a, const std::vector<T>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const char kShutDowns[] = "trace library shut-down\ntrace toolkit shut-down\n$";

class Demo : public testing::Test {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

} // namespace

TEST_F(Demo, DrawsUntilADoubleClick) {
    struct Case {
        const char* name;
        Session session;
        std::vector<Stroke> strokes; // what the window shows when "Beenden" appears
    };
    const Case cases[] = {
        {"black stroke, a key, red stroke, right and quick clicks, double-click",
         spaced(Events{seam::mouse_down(100, 120), seam::mouse_move(250, 150),
                       seam::mouse_up(301, 171), letter(), seam::text("k"),
                       seam::mouse_down(400, 300), seam::mouse_move(420, 350),
                       seam::mouse_up(431, 501)} +
                double_click(600, 100, mbRight) + double_click(620, 110, mbMiddle)) +
             Session{{seam::mouse_down(650, 200), seam::mouse_up(650, 200)}} +
             spaced(double_click(700, 400)),
         {{100, 120, 301, 171, clBlack}, {400, 300, 431, 501, kRed}, {700, 400, 700, 400, kRed}}},
        {"Shift alone keeps the strokes black",
         spaced(Events{seam::key_down(kVkShift, ssShift), seam::mouse_down(50, 60),
                       seam::mouse_up(10, 701)} +
                double_click(900, 30)),
         {{50, 60, 10, 701, clBlack}, {900, 30, 900, 30, clBlack}}},
        {"a key while the button is held turns the next stroke red",
         spaced(Events{seam::mouse_down(200, 200), letter(), seam::text("k"),
                       seam::mouse_up(501, 230), seam::mouse_down(520, 240),
                       seam::mouse_up(299, 261)} +
                double_click(5, 5)),
         {{200, 200, 501, 230, clBlack}, {520, 240, 299, 261, kRed}, {5, 5, 5, 5, kRed}}},
        {"a release outside the window",
         spaced(Events{seam::mouse_down(3, 400), seam::mouse_move(-50, 400),
                       seam::mouse_up(-98, 431)} +
                double_click(10, 10)),
         {{3, 400, -98, 431, clBlack}, {10, 10, 10, 10, clBlack}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto scenario = [&c] {
            report_to_stderr(c.strokes);
            play(c.session);
            std::exit(kritzeldemo_main()); // as the program's own main returning
        };
        EXPECT_EXIT(
            scenario(), testing::ExitedWithCode(0),
            kbtest::contains_regex(
                std::string("^pixels ok\ndialog mtCustom;[^;\n]+;Beenden;at the lower right\n") +
                kShutDowns));
    }
}

TEST_F(Demo, EndsEarly) {
    struct Case {
        const char* name;
        Session session;
        const char* shown; // what appears before the shut-downs
    };
    const Case cases[] = {
        {"ESC while drawing a stroke",
         spaced({seam::mouse_down(100, 100), seam::key_down(kVkEscape), seam::mouse_up(200, 201)}),
         "dialog mtCustom;[^;\n]+;Der Benutzer beendet das Programm vorzeitig mit der "
         "ESC-Taste;at [0-9]+,[0-9]+\n"},
        {"ESC while waiting", spaced({seam::key_down(kVkEscape)}),
         "dialog mtCustom;[^;\n]+;Der Benutzer beendet das Programm vorzeitig mit der "
         "ESC-Taste;at [0-9]+,[0-9]+\n"},
        {"window closed while drawing a stroke",
         spaced({seam::mouse_down(100, 100), seam::close(), seam::mouse_up(200, 201)}), ""},
        {"window closed while waiting", spaced({seam::close()}), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto scenario = [&c] {
            report_to_stderr({});
            play(c.session);
            kritzeldemo_main();
            std::fprintf(stderr, "main body returned\n");
            std::exit(0);
        };
        EXPECT_EXIT(scenario(), testing::ExitedWithCode(0),
                    kbtest::contains_regex(std::string("^") + c.shown + kShutDowns));
    }
}
