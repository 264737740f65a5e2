// The teaching aids, switched through the environment as a teacher does: slow motion counts one
// pause per drawing operation and shows the drawing before it; the visible pen is on the screen
// and never in the drawing; unset, neither changes anything.
#include "forms.h"
#include "framebuffer.h"
#include "headless.h"
#include "internal.h"
#include "kritzelbau.h"
#include "lehrhilfen.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

using namespace kb;

namespace {

constexpr std::uint32_t kTurtle = 0x20B040, kScreenWhite = 0xFFFFFF;

class Lehrhilfen : public ::testing::Test {
  protected:
    void SetUp() override {
        kbtest::open_window_once();
        clear();
    }
    void TearDown() override {
        unsetenv("KRITZELBAU_ZEITLUPE");
        unsetenv("KRITZELBAU_SCHILDKROETE");
        lehrhilfen::laden();
        present_due(true);
    }
    static void set(const char* name, const char* value) {
        setenv(name, value, 1);
        lehrhilfen::laden();
    }
    static void clear() {
        TCanvas& c = *Zeichenfenster->Canvas();
        c.Brush()->SetStyle(bsSolid);
        c.Brush()->SetColor(clWhite);
        c.FillRect(0, 0, 1024, 768);
        present_due(true);
    }
    // What the screen shows at (x, y), 0x00RRGGBB.
    static std::uint32_t screen(int x, int y) {
        int w = 0, h = 0;
        const auto& s = headless::screen(Zeichenfenster->WindowId(), w, h);
        return s[static_cast<std::size_t>(y) * w + x];
    }
    static TColor canvas(int x, int y) { return Zeichenfenster->Canvas()->Pixel(x, y); }
    // Every pixel of the screen equals the drawing's.
    static int differing() {
        int w = 0, h = 0, n = 0;
        const auto& s = headless::screen(Zeichenfenster->WindowId(), w, h);
        const Framebuffer& fb = Zeichenfenster->Framebuffer();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) n += s[static_cast<std::size_t>(y) * w + x] != fb.row(y)[x];
        return n;
    }
};

TEST_F(Lehrhilfen, UnsetTheyDoNothing) {
    lehrhilfen::laden();
    EXPECT_FALSE(lehrhilfen::zustand.an);
    EXPECT_EQ(g_toolkit.marker, nullptr);
    Buntstift* s = new Buntstift;
    s->GeheZu(100, 100);
    s->Senken();
    s->Gehe(80);
    s->Kreis(10);
    s->TextAusgeben("Hallo");
    delete s;
    present_due(true);
    EXPECT_EQ(lehrhilfen::zustand.pausen, 0u);
    EXPECT_EQ(differing(), 0);
    // The window's font is the default one, measured alike.
    Framebuffer fb(8, 8, 0);
    TCanvas plain(fb);
    EXPECT_EQ(Zeichenfenster->Canvas()->Font()->Size(), plain.Font()->Size());
    EXPECT_EQ(Zeichenfenster->Canvas()->TextWidth("Hallo Welt"), plain.TextWidth("Hallo Welt"));
}

// One pause after each operation that draws, none after moves, turns and the rest.
TEST_F(Lehrhilfen, SlowMotionPausesOncePerDrawingOperation) {
    set("KRITZELBAU_ZEITLUPE", "1");
    ASSERT_EQ(lehrhilfen::zustand.zeitlupe_ms, 1);
    Buntstift* s = new Buntstift;
    const struct {
        const char* what;
        std::function<void()> op;
        std::uint64_t pauses;
    } cases[] = {
        {"lifted GeheZu", [&] { s->GeheZu(200, 200); }, 0},
        {"Drehe", [&] { s->Drehe(30); }, 0},
        {"RichteAus", [&] { s->RichteAus(0); }, 0},
        {"Senken", [&] { s->Senken(); }, 0},
        {"lowered Gehe", [&] { s->Gehe(40); }, 1},
        {"lowered GeheZu", [&] { s->GeheZu(240, 260); }, 1},
        {"Rechteck", [&] { s->Rechteck(20, 10); }, 1},
        {"Kreis", [&] { s->Kreis(5); }, 1},
        {"TextAusgeben", [&] { s->TextAusgeben("Hallo"); }, 1},
        {"ZahlAusgeben", [&] { s->ZahlAusgeben(2.5); }, 1},
        {"Einfaerben", [&] { s->Einfaerben(10); }, 0},
        {"Heben", [&] { s->Heben(); }, 0},
        {"PosX", [&] { s->PosX(); }, 0},
    };
    for (const auto& c : cases) {
        const std::uint64_t before = lehrhilfen::zustand.pausen;
        c.op();
        EXPECT_EQ(lehrhilfen::zustand.pausen - before, c.pauses) << c.what;
    }
    delete s;
}

// The pause comes after the drawing is on the screen, not a frame later.
TEST_F(Lehrhilfen, SlowMotionShowsEachLineBeforeItsPause) {
    set("KRITZELBAU_ZEITLUPE", "1");
    Buntstift* s = new Buntstift;
    s->GeheZu(300, 50);
    s->Senken();
    for (int i = 1; i <= 5; ++i) {
        s->Gehe(10);
        EXPECT_EQ(screen(300 + 10 * i, 50), 0x000000u) << "segment " << i;
    }
    delete s;
}

TEST_F(Lehrhilfen, TheVisiblePenIsOnTheScreenAndNotInTheDrawing) {
    set("KRITZELBAU_SCHILDKROETE", "1");
    ASSERT_NE(g_toolkit.marker, nullptr);
    Buntstift* s = new Buntstift;
    s->GeheZu(400, 300); // lifted: draws nothing
    present_due(true);
    // Heading 0: the turtle's body lies around the pen, pointing right.
    EXPECT_EQ(screen(402, 300), kTurtle);
    EXPECT_EQ(screen(398, 302), kTurtle);
    EXPECT_EQ(canvas(402, 300), clWhite);
    EXPECT_EQ(canvas(398, 302), clWhite);
    EXPECT_EQ(screen(430, 300), kScreenWhite);

    // Turned up and moved on, lowered: the line is in the drawing, the turtle only on screen,
    // and where it stood before the screen is white again.
    s->Senken();
    s->RichteAus(90);
    s->GeheZu(600, 300);
    present_due(true);
    EXPECT_EQ(screen(398, 302), kScreenWhite);
    EXPECT_EQ(canvas(402, 300), clBlack); // the line passed here
    EXPECT_EQ(screen(402, 300), 0x000000u);
    EXPECT_EQ(screen(500, 300), 0x000000u);
    EXPECT_EQ(screen(600, 296), kTurtle); // pointing up: ahead of the pen is above it
    EXPECT_EQ(canvas(600, 296), clWhite);
    EXPECT_EQ(screen(600, 310), kScreenWhite);

    // A pen deleted takes its turtle with it; the screen is the drawing again.
    delete s;
    present_due(true);
    EXPECT_EQ(differing(), 0);
}

// A window opened with larger text set writes larger, and the pen moves on by the larger
// width. Its own process: the aid is read before the one window opens.
TEST(LehrhilfenSchrift, LargerTextScalesTheWindowsFontAndItsMetrics) {
    const std::string text = "Hallo Welt";
    Framebuffer fb(8, 8, 0);
    TCanvas plain(fb);
    const int w8 = plain.TextWidth(text), h8 = plain.TextHeight(text);
    setenv("KRITZELBAU_SCHRIFTGROESSE", "2", 1);
    lehrhilfen::laden();
    ASSERT_EQ(Zeichenfenster, nullptr) << "a window was open before the aid was set";
    new Bildschirm;
    TCanvas& c = *Zeichenfenster->Canvas();
    EXPECT_EQ(c.Font()->Size(), 2 * plain.Font()->Size());
    const int w16 = c.TextWidth(text), h16 = c.TextHeight(text);
    EXPECT_GT(w16, w8 * 3 / 2);
    EXPECT_GT(h16, h8 * 3 / 2);
    Buntstift* s = new Buntstift;
    s->GeheZu(50, 50);
    s->TextAusgeben(text);
    EXPECT_EQ(s->PosX(), 50.0 + w16);
    int ink_below = 0; // ink in the rows the default font would not reach
    for (int y = 50 + h8; y < 50 + h16; ++y)
        for (int x = 50; x < 50 + w16; ++x) ink_below += c.Pixel(x, y) != clWhite;
    EXPECT_GT(ink_below, 0);
    delete s;
    unsetenv("KRITZELBAU_SCHRIFTGROESSE");
    lehrhilfen::laden();
}

} // namespace
