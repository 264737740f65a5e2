// Buntstift: colour numbers, fill patterns, and how its own brush follows colour, pattern and
// mode.
#include "bildschirm.h"
#include "buntstift.h"
#include "forms.h"
#include "headless.h"
#include "support.h"
#include "zustand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace kb;

namespace {

constexpr std::int32_t kMin32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax32 = std::numeric_limits<std::int32_t>::max();
constexpr TColor kOrange = 0x04BAF0;

// A Buntstift whose fields a test may read.
struct OffenerBuntstift : Buntstift {
    using Buntstift::Fenster;
    using Buntstift::Fuellfarbe;
    using Stift::Abgesenkt;
    using Stift::Feder;
    using Stift::Fuellstil;
    using Stift::Hintergrund;
    using Stift::Kurs;
    using Stift::Leinwand;
    using Stift::Modus;
    using Stift::Pinsel;
    using Stift::Stiftfarbe;
    using Stift::X;
    using Stift::Y;
};

TCanvas* Canvas() { return kb::Zeichenfenster->Canvas(); }
TColor At(int x, int y) { return Canvas()->Pixel(x, y); }

// A solid rectangle [x1, x2) x [y1, y2) straight on the canvas.
void Paint(int x1, int y1, int x2, int y2, TColor color) {
    TBrush b;
    b.SetColor(color);
    Canvas()->SetBrush(b);
    Canvas()->FillRect(x1, y1, x2, y2);
}

// One window per process (it is never destroyed); each test starts on a white client area.
class BuntstiftTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { kbtest::open_window_once(); }
    void SetUp() override { kb::Zeichenfenster->SetColor(clWhite); }
};

TEST(Farbwert, ColourNumbersAndColourValues) {
    struct Case {
        std::int32_t n;
        TColor want;
    };
    const Case cases[] = {
        {0, 0x000000},  {1, 0xFF0000},  {2, 0xFFFF00},    {3, 0x008080},    {4, 0x808080},
        {5, 0x008000},  {6, 0xC0C0C0},  {7, 0xFF00FF},    {8, kOrange},     {9, 0xFF00FF},
        {10, 0x0000FF}, {11, 0xFFFFFF}, {12, 0x00FFFF},   {13, 13},         {255, 255},
        {-1, -1},       {-12, -12},     {kMin32, kMin32}, {kMax32, kMax32}, {0x123456, 0x123456},
    };
    const std::uint64_t pumps = kb::headless::pumps();
    for (const Case& k : cases) EXPECT_EQ(Farbwert(k.n), k.want) << k.n;
    EXPECT_EQ(kb::headless::pumps(), pumps);
    EXPECT_EQ(kOrange, 310000);
}

TEST_F(BuntstiftTest, FinishedState) {
    Canvas()->Font()->SetColor(clRed);
    kb::Schriftname = "none";
    OffenerBuntstift b;
    EXPECT_EQ(b.Fenster, kb::Zeichenfenster);
    EXPECT_EQ(b.Leinwand, Canvas());
    EXPECT_EQ(b.Stiftfarbe, clBlack);
    EXPECT_EQ(b.Fuellfarbe, clBlack);
    EXPECT_EQ(b.Fuellstil, bsClear);
    EXPECT_EQ(b.Hintergrund, clWhite);
    EXPECT_EQ(b.Modus, 0);
    EXPECT_FALSE(b.Abgesenkt);
    EXPECT_EQ(b.X, 0.0);
    EXPECT_EQ(b.Y, 0.0);
    EXPECT_EQ(b.Kurs, 0.0);
    EXPECT_EQ(b.Feder->Color(), clBlack);
    EXPECT_EQ(b.Feder->Width(), 1);
    EXPECT_EQ(b.Feder->Mode(), pmCopy);
    EXPECT_EQ(b.Feder->Style(), psSolid);
    // Given black, then made clear: clear and white.
    EXPECT_EQ(b.Pinsel->Style(), bsClear);
    EXPECT_EQ(b.Pinsel->Color(), clWhite);
    EXPECT_EQ(Canvas()->Font()->Color(), clBlack);
    EXPECT_EQ(kb::Schriftname, Canvas()->Font()->Name());
}

TEST_F(BuntstiftTest, EinfaerbenColoursPenBrushAndFont) {
    struct Case {
        std::int32_t n;
        TColor want;
    };
    const Case cases[] = {
        {255, clRed}, // above 12: a colour value
        {1, clBlue},  // not the colour value 1
        {8, kOrange},         {7, clFuchsia}, {9, clFuchsia},
        {0x123456, 0x123456}, {-1, -1}, // reaches the toolkit unchanged; drawn are its low 24 bits
        {kMin32, kMin32},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.n);
        kb::Zeichenfenster->SetColor(clWhite);
        OffenerBuntstift b;
        b.Einfaerben(k.n);
        EXPECT_EQ(b.Stiftfarbe, k.want);
        EXPECT_EQ(b.Fuellfarbe, k.want);
        EXPECT_EQ(b.Feder->Color(), k.want);
        EXPECT_EQ(b.Pinsel->Color(), k.want);
        EXPECT_EQ(b.Pinsel->Style(), bsSolid); // the clear brush, given a colour
        EXPECT_EQ(b.Fuellstil, bsClear);
        EXPECT_EQ(Canvas()->Font()->Color(), k.want);
        b.GeheZu(10, 10);
        b.Senken();
        b.GeheZu(20, 10);
        EXPECT_EQ(At(10, 10), k.want & 0xFFFFFF);
        EXPECT_EQ(At(20, 10), k.want & 0xFFFFFF);
    }
}

// The 8x8 tile of a hatch, '#' for the pen colour, read from a filled rectangle's interior at
// window coordinates: tile[y & 7][x & 7].
using Tile = std::vector<std::string>;

// Fuellart's pattern, as a filled rectangle shows it: its outline and fill in the pen colour,
// hatches anchored at the window's origin so that neighbouring rectangles continue one pattern,
// each hatch on the rows and columns of GDI's tile.
TEST_F(BuntstiftTest, FuellartFillsInItsPattern) {
    enum Kind { Solid, Cross, Diagonal, Horizontal, Clear };
    struct Case {
        std::int32_t n;
        TBrushStyle style;
        Kind kind;
    };
    const Case cases[] = {
        {1, bsSolid, Solid},           {2, bsCross, Cross},      {3, bsBDiagonal, Diagonal},
        {4, bsHorizontal, Horizontal}, {0, bsClear, Clear},      {5, bsClear, Clear},
        {-1, bsClear, Clear},          {kMin32, bsClear, Clear}, {kMax32, bsClear, Clear},
    };
    // Two boxes side by side, at offsets that are no multiple of 8 from the origin or each other.
    struct Box {
        int x, y;
    };
    const Box boxes[] = {{3, 5}, {40, 9}};
    const int w = 21, h = 20;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.n);
        kb::Zeichenfenster->SetColor(clWhite);
        OffenerBuntstift b;
        b.Einfaerben(clBlue);
        b.Fuellart(k.n);
        EXPECT_EQ(b.Fuellstil, k.style);
        EXPECT_EQ(b.Pinsel->Style(), k.style);
        EXPECT_EQ(b.Pinsel->Color(), k.style == bsClear ? clWhite : clBlue);
        for (const Box& r : boxes) {
            b.GeheZu(r.x, r.y);
            b.Rechteck(w, h);
        }
        Tile tile(8, std::string(8, '?'));
        bool consistent = true;
        for (const Box& r : boxes) {
            EXPECT_EQ(At(r.x, r.y), clBlue);
            EXPECT_EQ(At(r.x + w - 1, r.y + h - 1), clBlue);
            for (int y = r.y + 1; y < r.y + h - 1; ++y)
                for (int x = r.x + 1; x < r.x + w - 1; ++x) {
                    const TColor p = At(x, y);
                    ASSERT_TRUE(p == clBlue || p == clWhite) << x << "," << y;
                    const char c = p == clBlue ? '#' : '.';
                    char& t = tile[y & 7][x & 7];
                    if (t == '?') t = c;
                    consistent = consistent && t == c;
                }
        }
        EXPECT_TRUE(consistent) << "the boxes do not continue one pattern";
        int set = 0, full_rows = 0, empty_rows = 0, full_cols = 0;
        bool rising = true, one_per_row = true;
        for (int y = 0; y < 8; ++y) {
            const auto in_row = std::count(tile[y].begin(), tile[y].end(), '#');
            set += in_row;
            full_rows += in_row == 8;
            empty_rows += in_row == 0;
            one_per_row = one_per_row && in_row == 1;
            for (int x = 0; x < 8; ++x)
                if (tile[y][x] == '#') rising = rising && tile[(y + 7) & 7][(x + 1) & 7] == '#';
        }
        for (int x = 0; x < 8; ++x) {
            int in_col = 0;
            for (int y = 0; y < 8; ++y) in_col += tile[y][x] == '#';
            full_cols += in_col == 8;
        }
        // The exact tile, as the GDI canvas hatches at brush origin (0, 0).
        Tile want(8, std::string(8, '.'));
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const bool on = k.kind == Solid || (k.kind == Horizontal && y == 3) ||
                                (k.kind == Cross && (y == 3 || x == 4)) ||
                                (k.kind == Diagonal && x + y == 7);
                if (on) want[y][x] = '#';
            }
        EXPECT_EQ(tile, want);
        switch (k.kind) {
        case Solid:
            EXPECT_EQ(set, 64);
            break;
        case Clear:
            EXPECT_EQ(set, 0);
            break;
        case Horizontal:
            EXPECT_EQ(full_rows, 1);
            EXPECT_EQ(empty_rows, 7);
            break;
        case Cross:
            EXPECT_EQ(set, 15);
            EXPECT_EQ(full_rows, 1);
            EXPECT_EQ(full_cols, 1);
            break;
        case Diagonal: // '/': one per row, each next one up and to the right
            EXPECT_TRUE(one_per_row);
            EXPECT_TRUE(rising);
            break;
        }
    }
}

// What the own brush holds after the operations that set it.
TEST_F(BuntstiftTest, TheOwnBrushFollowsColourPatternAndMode) {
    using Op = std::function<void(Buntstift&)>;
    struct Case {
        const char* name;
        std::vector<Op> ops;
        TColor color;
        TBrushStyle style;
    };
    const Op red = [](Buntstift& b) { b.Einfaerben(255); };
    const Op solid = [](Buntstift& b) { b.Fuellart(1); };
    const Op cross = [](Buntstift& b) { b.Fuellart(2); };
    const Op erase = [](Buntstift& b) { b.Radiermodus(); };
    const Op normal = [](Buntstift& b) { b.Normalmodus(); };
    const Op invert = [](Buntstift& b) { b.Umkehrmodus(); };
    const Op text = [](Buntstift& b) { b.Beschrifte("Hallo"); };
    const Case cases[] = {
        {"Fuellart(1), Radiermodus, Normalmodus", {red, solid, erase, normal}, clRed, bsSolid},
        {"Fuellart(2), Radiermodus, Normalmodus", {red, cross, erase, normal}, clRed, bsCross},
        {"Radiermodus", {red, cross, erase}, clWhite, bsSolid},
        {"Umkehrmodus keeps the erasing brush", {red, solid, erase, invert}, clWhite, bsSolid},
        {"Einfaerben while erasing", {solid, erase, red}, clRed, bsSolid},
        {"a text", {red, cross, text}, clRed, bsCross},
        {"a text after Radiermodus", {red, cross, erase, text}, clRed, bsSolid},
        {"Fuellart(0) after a text",
         {red, text, [](Buntstift& b) { b.Fuellart(0); }},
         clWhite,
         bsClear},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        OffenerBuntstift b;
        for (const Op& op : k.ops) op(b);
        EXPECT_EQ(b.Pinsel->Color(), k.color);
        EXPECT_EQ(b.Pinsel->Style(), k.style);
    }
}

// After Fuellart(1) and Radiermodus, shapes are filled, and outlined, in Hintergrund; after
// Fuellart(1), Radiermodus and Normalmodus in the pen colour again.
TEST_F(BuntstiftTest, ErasingFillsInTheBackgroundColour) {
    struct Case {
        const char* name;
        bool back_to_normal;
        TColor want;
    };
    const Case cases[] = {{"erasing", false, clWhite}, {"normal again", true, clRed}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        kb::Zeichenfenster->SetColor(clWhite);
        Paint(0, 0, 100, 50, clBlack);
        OffenerBuntstift b;
        b.Einfaerben(255);
        b.Fuellart(1);
        b.Radiermodus();
        if (k.back_to_normal) b.Normalmodus();
        b.GeheZu(10, 10);
        b.Rechteck(20, 20); // [10, 30) x [10, 30)
        b.GeheZu(60, 20);
        b.Kreis(8); // [52, 68) x [12, 28)
        for (int y = 10; y < 30; ++y)
            for (int x = 10; x < 30; ++x) ASSERT_EQ(At(x, y), k.want) << x << "," << y;
        for (int y = 14; y < 26; ++y) ASSERT_EQ(At(60, y), k.want) << y;
        for (int x = 54; x < 66; ++x) ASSERT_EQ(At(x, 20), k.want) << x;
        EXPECT_EQ(At(9, 9), clBlack);
        EXPECT_EQ(At(30, 30), clBlack);
        EXPECT_EQ(At(52, 12), clBlack); // the circle's box corner
    }
}

// Fuellart(0): the interior keeps what was there, in every mode, and after a text.
TEST_F(BuntstiftTest, ClearPatternFillsNothingInAnyMode) {
    using Op = void (*)(Buntstift&);
    struct Case {
        const char* name;
        Op before;
    };
    const Case cases[] = {
        {"normal", [](Buntstift& b) { b.Normalmodus(); }},
        {"erasing", [](Buntstift& b) { b.Radiermodus(); }},
        {"inverting", [](Buntstift& b) { b.Umkehrmodus(); }},
        {"after a text", [](Buntstift& b) { b.Beschrifte("Hallo"); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        kb::Zeichenfenster->SetColor(clWhite);
        Paint(0, 0, 200, 100, clGray);
        OffenerBuntstift b;
        b.Einfaerben(255);
        b.Fuellart(1);
        b.Fuellart(0);
        k.before(b);
        b.GeheZu(110, 40);
        b.Rechteck(20, 20);
        b.GeheZu(160, 50);
        b.Kreis(8);
        for (int y = 41; y < 59; ++y)
            for (int x = 111; x < 129; ++x) ASSERT_EQ(At(x, y), clGray) << x << "," << y;
        for (int y = 44; y < 57; ++y) ASSERT_EQ(At(160, y), clGray) << y;
        EXPECT_NE(At(110, 40), clGray); // the outline is drawn
    }
}

// Einfaerben ignores the mode: a lowered pen that is erasing draws its next line in the new
// colour; Senken, and Radiermodus, put the background back.
TEST_F(BuntstiftTest, EinfaerbenWhileErasing) {
    Paint(0, 0, 100, 30, clBlack);
    OffenerBuntstift b;
    b.Radiermodus();
    b.Senken();
    b.Einfaerben(255);
    EXPECT_EQ(b.Modus, 1);
    EXPECT_EQ(b.Feder->Color(), clRed);
    EXPECT_EQ(b.Pinsel->Color(), clRed);
    b.GeheZu(20, 0);
    EXPECT_EQ(At(10, 0), clRed);
    b.Senken();
    EXPECT_EQ(b.Feder->Color(), clWhite);
    b.GeheZu(20, 10);
    EXPECT_EQ(At(20, 5), clWhite);
    b.Einfaerben(1);
    b.Radiermodus();
    EXPECT_EQ(b.Feder->Color(), clWhite);
    EXPECT_EQ(b.Pinsel->Color(), clWhite);
    EXPECT_EQ(b.Pinsel->Style(), bsSolid);
    EXPECT_EQ(b.Stiftfarbe, clBlue);
    EXPECT_EQ(b.Fuellfarbe, clBlue);
}

// The canvas font is the one thing pens share: Einfaerben on one sets it for all.
TEST_F(BuntstiftTest, EinfaerbenSetsTheSharedFontColour) {
    OffenerBuntstift a, b;
    EXPECT_EQ(a.Leinwand, b.Leinwand);
    a.Einfaerben(255);
    EXPECT_EQ(Canvas()->Font()->Color(), clRed);
    b.Einfaerben(1);
    EXPECT_EQ(Canvas()->Font()->Color(), clBlue);
    EXPECT_EQ(a.Stiftfarbe, clRed);
}

TEST_F(BuntstiftTest, EveryBuntstiftSetsSchriftname) {
    Buntstift first;
    EXPECT_EQ(kb::Schriftname, Canvas()->Font()->Name());
    const std::string old = Canvas()->Font()->Name();
    kb::Schriftname.clear();
    Canvas()->Font()->SetName("DejaVu Serif");
    {
        Buntstift second;
        EXPECT_EQ(kb::Schriftname, "DejaVu Serif");
    }
    Canvas()->Font()->SetName(old);
}

} // namespace
