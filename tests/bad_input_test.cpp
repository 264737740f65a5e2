// Whatever a beginner hands the library: numbers that are not numbers, beyond 32 or 64 bits,
// headings no loop could reduce, a text of a million bytes, colour and pattern numbers at the
// ends of int32_t, and queries before there is a window. The library reports no errors, so
// each must finish, leave the pen usable, and draw what the rules say.
#include "bildschirm.h"
#include "buntstift.h"
#include "forms.h"
#include "headless.h"
#include "maus.h"
#include "stift.h"
#include "tastatur.h"
#include "zustand.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace kb;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMax = std::numeric_limits<double>::max();

TCanvas* Canvas() { return kb::Zeichenfenster->Canvas(); }
TColor At(int x, int y) { return Canvas()->Pixel(x, y); }

class BadInput : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!kb::Zeichenfenster) new Bildschirm; // one window for the whole process
    }
    void SetUp() override { kb::Zeichenfenster->SetColor(clWhite); }
};

// ---- every pen operation with every bad number ------------------------------------------

const double kBadValues[] = {kNaN,          -kNaN,        kInf,          -kInf,  1e300,
                             -1e300,        kMax,         -kMax,         5e-324, 4294967296.5,
                             -4294967297.0, 2147483648.0, -2147483649.0, 1e10,   -1e10,
                             9.3e18,        -9.3e18,      1e20};

struct Operation {
    const char* name;
    std::function<void(Stift&, double)> run;
};

const Operation kOperations[] = {
    {"Gehe(v)", [](Stift& s, double v) { s.Gehe(v); }},
    {"GeheZu(v, v)", [](Stift& s, double v) { s.GeheZu(v, v); }},
    {"GeheZu(v, 50)", [](Stift& s, double v) { s.GeheZu(v, 50); }},
    {"GeheZu(50, v)", [](Stift& s, double v) { s.GeheZu(50, v); }},
    {"Drehe(v), Gehe(30)",
     [](Stift& s, double v) {
         s.Drehe(v);
         s.Gehe(30);
     }},
    {"RichteAus(v), Gehe(30)",
     [](Stift& s, double v) {
         s.RichteAus(v);
         s.Gehe(30);
     }},
    {"Rechteck(v, v)", [](Stift& s, double v) { s.Rechteck(v, v); }},
    {"Rechteck(v, 20)", [](Stift& s, double v) { s.Rechteck(v, 20); }},
    {"Rechteck(20, v)", [](Stift& s, double v) { s.Rechteck(20, v); }},
    {"Kreis(v)", [](Stift& s, double v) { s.Kreis(v); }},
    {"ZahlAusgeben(v)", [](Stift& s, double v) { s.ZahlAusgeben(v); }},
    // The pen standing at the bad place: every operation from there.
    {"GeheZu(v, v), then each",
     [](Stift& s, double v) {
         s.GeheZu(v, v);
         s.Gehe(10);
         s.Drehe(45);
         s.Rechteck(10, 10);
         s.Kreis(10);
         s.ZahlAusgeben(v);
         s.TextAusgeben("x");
     }},
};

struct State {
    const char* name;
    std::function<void(Stift&)> enter;
};

const State kStates[] = {
    {"lowered",
     [](Stift& s) {
         s.Normalmodus();
         s.Senken();
     }},
    {"lowered, inverting",
     [](Stift& s) {
         s.Umkehrmodus();
         s.Senken();
     }},
    {"raised, erasing",
     [](Stift& s) {
         s.Radiermodus();
         s.Heben();
     }},
};

// After any of it, a plain line still comes out where it belongs.
void ExpectStillDraws(Stift& s, TColor colour) {
    s.Normalmodus();
    s.Heben();
    s.RichteAus(0);
    s.GeheZu(10, 10);
    Canvas()->SetPixel(20, 10, clWhite);
    s.Senken();
    s.Gehe(20);
    EXPECT_EQ(s.PosX(), 30);
    EXPECT_EQ(s.PosY(), 10);
    EXPECT_EQ(At(20, 10), colour);
}

void EveryOperation(Stift& s, TColor colour) {
    for (const State& state : kStates)
        for (const Operation& op : kOperations)
            for (double v : kBadValues) {
                SCOPED_TRACE(std::string(state.name) + ", " + op.name +
                             ", v = " + std::to_string(v));
                state.enter(s);
                s.RichteAus(30);
                s.GeheZu(200, 200);
                op.run(s, v);
                ExpectStillDraws(s, colour);
            }
}

TEST_F(BadInput, StiftTakesEveryBadNumberInEveryOperation) {
    Stift s;
    EveryOperation(s, clBlack);
}

TEST_F(BadInput, BuntstiftTakesEveryBadNumberInEveryOperation) {
    Buntstift s;
    s.Einfaerben(10);
    s.Fuellart(1);
    EveryOperation(s, clRed);
}

// ---- headings that no repeated subtraction of 360 would ever reduce -----------------------

TEST_F(BadInput, HugeHeadingsAreReducedAtOnce) {
    struct Case {
        double turn;
        double heading; // after RichteAus(0), Drehe(turn); NaN: not a number
    };
    const Case cases[] = {
        {1e300, std::fmod(1e300, 360.0)},
        {std::ldexp(1.0, 60), std::fmod(std::ldexp(1.0, 60), 360.0)},
        {kMax, std::fmod(kMax, 360.0)},
        {1e20 + 360, std::fmod(1e20 + 360, 360.0)},
        {kInf, kNaN}, // no remainder
        {kNaN, kNaN},
        {-1e300, -1e300}, // never raised
        {-kInf, -kInf},
    };
    Stift s;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.turn);
        s.RichteAus(0);
        s.Drehe(c.turn);
        if (std::isnan(c.heading))
            EXPECT_TRUE(std::isnan(s.Richtung())) << s.Richtung();
        else
            EXPECT_EQ(s.Richtung(), c.heading);
    }
    // Turning on from a huge heading, a thousand times over.
    s.RichteAus(0);
    for (int i = 0; i < 1000; ++i) s.Drehe(1e300);
    EXPECT_GE(s.Richtung(), 0);
    EXPECT_LT(s.Richtung(), 360);
}

// ---- a million bytes of text ---------------------------------------------------------------

std::string Repeated(const std::string& unit, std::size_t bytes) {
    std::string s;
    s.reserve(bytes);
    while (s.size() + unit.size() <= bytes) s += unit;
    return s;
}

std::string Cp1252Run() {
    std::string unit;
    for (int c = 0xA0; c <= 0xFF; ++c) unit += static_cast<char>(c);
    return unit;
}

// Codes 0-28 are written as blanks.
std::string AsWritten(std::string s) {
    for (char& c : s)
        if (static_cast<unsigned char>(c) <= 28) c = ' ';
    return s;
}

struct LongText {
    const char* name;
    std::string unit;
};

const LongText kLongTexts[] = {
    {"ASCII", "x"},
    {"Windows-1252", Cp1252Run()},
    {"UTF-8", "\xC3\xA4"}, // ä
    {"control codes", std::string("\0\x01\x1C", 3)},
    {"broken UTF-8", "\xC3"},
};

// The visible part of a million bytes is exactly that of a text just wider than the window.
TEST_F(BadInput, AMillionBytesOfTextAreDrawnUpToTheWindowEdge) {
    const int width = kb::Zeichenfenster->ClientWidth();
    for (const LongText& t : kLongTexts) {
        for (bool through_beschrifte : {false, true}) {
            SCOPED_TRACE(std::string(t.name) +
                         (through_beschrifte ? ", Beschrifte" : ", TextAusgeben"));
            kb::Zeichenfenster->SetColor(clWhite);
            const std::string huge = Repeated(t.unit, 1000000);
            std::string shorter = t.unit;
            while (Canvas()->TextWidth(AsWritten(shorter)) <= width) shorter += t.unit;
            Stift s;
            auto write = [&](const std::string& text) {
                through_beschrifte ? s.Beschrifte(text) : s.TextAusgeben(text);
            };
            s.GeheZu(0, 100);
            write(huge);
            EXPECT_EQ(s.PosX(), Canvas()->TextWidth(AsWritten(huge)));
            EXPECT_EQ(s.PosY(), 100);
            s.GeheZu(0, 300);
            write(shorter);
            const int rows = Canvas()->TextHeight("x");
            int differing = 0;
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < width; ++x) differing += At(x, 100 + y) != At(x, 300 + y);
            EXPECT_EQ(differing, 0);
        }
    }
}

// ---- colour and pattern numbers at the ends of int32_t --------------------------------------

TEST_F(BadInput, ColourNumbersAtTheLimitsAreColourValues) {
    struct Case {
        std::int32_t n;
        TColor colour;
    };
    const Case cases[] = {
        {0, clBlack},
        {1, clBlue},
        {12, clYellow},
        {13, 13},
        {-1, -1},
        {-12, -12},
        {INT32_MIN, INT32_MIN},
        {INT32_MAX, INT32_MAX},
        {0x00FFFFFF, clWhite},
        {0x01000000, 0x01000000},
    };
    Buntstift s;
    s.Fuellart(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(Farbwert(c.n), c.colour);
        kb::Zeichenfenster->SetColor(clWhite);
        s.Einfaerben(c.n);
        s.GeheZu(50, 50);
        s.Rechteck(20, 20);
        const TColor drawn = c.colour & 0xFFFFFF; // only the low 24 bits are drawn
        EXPECT_EQ(At(50, 50), drawn);             // outline
        EXPECT_EQ(At(60, 60), drawn);             // fill
    }
}

TEST_F(BadInput, PatternNumbersAtTheLimitsDrawNoFill) {
    enum Fill { None, Solid, Hatch };
    struct Case {
        std::int32_t n;
        Fill fill;
    };
    const Case cases[] = {{INT32_MIN, None}, {-1, None},     {0, None},  {1, Solid},
                          {2, Hatch},        {3, Hatch},     {4, Hatch}, {5, None},
                          {INT32_MAX, None}, {256 + 1, None}};
    Buntstift s;
    s.Einfaerben(10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        kb::Zeichenfenster->SetColor(clWhite);
        s.Fuellart(c.n);
        s.GeheZu(40, 40);
        s.Rechteck(32, 32);
        int red = 0, white = 0;
        for (int y = 42; y < 70; ++y)
            for (int x = 42; x < 70; ++x) (At(x, y) == clRed ? red : white) += 1;
        switch (c.fill) {
        case None:
            EXPECT_EQ(red, 0);
            break;
        case Solid:
            EXPECT_EQ(white, 0);
            break;
        case Hatch:
            EXPECT_GT(red, 0);
            EXPECT_GT(white, 0);
            break;
        }
    }
}

// ---- mouse and keyboard before any window ---------------------------------------------------

// In a child of its own: this process's window must not exist yet.
void QueriesBeforeTheWindow() {
    Maus m;
    Tastatur t;
    const bool idle = !m.LinksUnten() && !m.Unten() && !m.LinksDoppelklick() && !m.Doppelklick() &&
                      m.PosX() == 0 && m.PosY() == 0 && !t.TasteVorhanden();
    if (kb::Zeichenfenster || !kb::headless::dialogs().empty()) std::exit(2);
    std::fprintf(stderr, idle ? "answered as idle\n" : "answered as busy\n");
    std::exit(idle ? 0 : 1);
}

TEST(BadInputBeforeTheWindow, MouseAndKeyboardAnswerAsIdle) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(QueriesBeforeTheWindow(), testing::ExitedWithCode(0), "answered as idle");
}

} // namespace
