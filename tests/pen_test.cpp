// Stift: moves, headings, lines, shapes, modes and texts on the window's canvas, where each
// operation lets the toolkit process its messages, and the pen made before the window.
// Pictures: '.' white, '#' black, '?' anything else.
#include "bildschirm.h"
#include "buntstift.h"
#include "forms.h"
#include "headless.h"
#include "runtime.h"
#include "stift.h"
#include "support.h"
#include "zustand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

using namespace kb;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A pen whose fields a test may read.
template <class Base> struct Offen : Base {
    using Base::Abgesenkt;
    using Base::Feder;
    using Base::Fuellstil;
    using Base::Hintergrund;
    using Base::Kurs;
    using Base::Leinwand;
    using Base::Modus;
    using Base::Pinsel;
    using Base::Stiftfarbe;
    using Base::Strichbreite;
    using Base::X;
    using Base::Y;
};
using OffenerStift = Offen<Stift>;
using OffenerBuntstift = Offen<Buntstift>;

std::string Rows(std::initializer_list<const char*> lines) {
    std::string s;
    for (const char* l : lines) s += std::string(l) + '\n';
    return s;
}

TCanvas* Canvas() { return kb::Zeichenfenster->Canvas(); }
TColor At(int x, int y) { return Canvas()->Pixel(x, y); }

std::string Picture(int x0, int y0, int cols, int rows) {
    std::string s;
    for (int y = y0; y < y0 + rows; ++y) {
        for (int x = x0; x < x0 + cols; ++x) {
            const TColor p = At(x, y);
            s += p == clWhite ? '.' : p == clBlack ? '#' : '?';
        }
        s += '\n';
    }
    return s;
}

std::vector<TColor> Grab(int x0, int y0, int cols, int rows) {
    std::vector<TColor> v;
    for (int y = y0; y < y0 + rows; ++y)
        for (int x = x0; x < x0 + cols; ++x) v.push_back(At(x, y));
    return v;
}

void White() { kb::Zeichenfenster->SetColor(clWhite); }

bool Blank(int x0, int y0, int cols, int rows) {
    for (TColor p : Grab(x0, y0, cols, rows))
        if (p != clWhite) return false;
    return true;
}

// A solid rectangle [x1, x2) x [y1, y2) straight on the canvas.
void Paint(int x1, int y1, int x2, int y2, TColor color) {
    TBrush b;
    b.SetColor(color);
    Canvas()->SetBrush(b);
    Canvas()->FillRect(x1, y1, x2, y2);
}

// A region around a text written at (x, y), tall enough for the font's line.
std::vector<TColor> TextArea(int x, int y) { return Grab(x - 2, y - 2, 160, 24); }

// One window per process (it is never destroyed); each test starts on a white client area.
class StiftTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { kbtest::open_window_once(); }
    void SetUp() override {
        White();
        kb::headless::on_pump(nullptr);
    }
    void TearDown() override { kb::headless::on_pump(nullptr); }
};

TEST_F(StiftTest, NewPenStandsLiftedAtTheOrigin) {
    Canvas()->MoveTo(50, 60);
    OffenerStift s;
    EXPECT_EQ(s.PosX(), 0.0);
    EXPECT_EQ(s.PosY(), 0.0);
    EXPECT_EQ(s.Richtung(), 0.0);
    EXPECT_FALSE(s.Abgesenkt);
    EXPECT_EQ(s.Modus, 0);
    EXPECT_EQ(s.Leinwand, Canvas());
    EXPECT_EQ(s.Leinwand->PenPos().X, 0);
    EXPECT_EQ(s.Leinwand->PenPos().Y, 0);
    EXPECT_EQ(s.Stiftfarbe, clBlack);
    EXPECT_EQ(s.Hintergrund, clWhite);
    EXPECT_EQ(s.Strichbreite, 1);
    EXPECT_EQ(s.Fuellstil, bsClear);
    EXPECT_EQ(s.Feder->Color(), clBlack);
    EXPECT_EQ(s.Feder->Width(), 1);
    EXPECT_EQ(s.Feder->Style(), psSolid);
    EXPECT_EQ(s.Feder->Mode(), pmCopy);
    EXPECT_EQ(s.Pinsel->Style(), bsClear);

    s.GeheZu(20, 10);
    EXPECT_EQ(Picture(0, 0, 40, 20).find('#'), std::string::npos);
    s.Senken();
    s.GeheZu(30, 10);
    EXPECT_EQ(Picture(18, 9, 14, 3), Rows({"..............", "..###########.", ".............."}));
}

TEST_F(StiftTest, GeheMovesAlongTheHeading) {
    struct Case {
        double heading, d, x, y, tolerance;
    };
    const Case cases[] = {
        {90, 100, 0, -100, 0}, // exact: sin 0 and cos 0
        {0, 100, 100, 0, 1e-15},
        {180, 100, -100, 0, 1e-13},
        {270, 100, 0, 100, 1e-13},
        {0, -50, -50, 0, 1e-15},
        {45, 10, 10 / std::sqrt(2.0), -10 / std::sqrt(2.0), 1e-13},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.heading);
        Stift s;
        s.RichteAus(k.heading);
        s.Gehe(k.d);
        if (k.tolerance == 0) {
            EXPECT_EQ(s.PosX(), k.x);
            EXPECT_EQ(s.PosY(), k.y);
        } else {
            EXPECT_NEAR(s.PosX(), k.x, k.tolerance);
            EXPECT_NEAR(s.PosY(), k.y, k.tolerance);
        }
        EXPECT_EQ(s.Richtung(), k.heading);
    }
}

// Gehe keeps the sine and cosine of the headings it walked: every step must still land where
// the formula puts it afresh, whichever heading came before, by whichever pen, set however.
TEST_F(StiftTest, GeheStepsAsComputedAfreshWhateverCameBefore) {
    struct Step {
        int pen;        // of two
        double heading; // set by RichteAus, or straight into the field
        bool field;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Step steps[] = {
        {0, 30, false},     {0, 30.5, false},  {0, 30, false},     {1, 30.5, false},
        {1, -0.0, false},   {0, 0, false},     {0, 359.75, false}, {0, 359, false},
        {1, 400, false},    {1, 40, false},    {1, 400, false},    {0, 30.5, true},
        {0, 31, true},      {1, nan, false},   {1, 31, false},     {0, 1e300, false},
        {0, -7, false},     {1, 7, false},     {0, 7, true},       {1, 359.75, false},
        {1, 359.75, false}, {0, 359.75, true}, {0, nan, false},    {0, nan, false},
    };
    OffenerStift pens[2];
    for (OffenerStift& p : pens) p.GeheZu(300, 200);
    constexpr long double kPi = 3.14159265358979323851L;
    for (const Step& k : steps) {
        SCOPED_TRACE(testing::Message() << "pen " << k.pen << ", heading " << k.heading);
        OffenerStift& p = pens[k.pen];
        if (k.field)
            p.Kurs = k.heading;
        else
            p.RichteAus(k.heading);
        const double x = p.X, y = p.Y, d = 7.25;
        long double sin_a, cos_a;
        kb::SinCos((90 - static_cast<long double>(k.heading)) * kPi / 180, sin_a, cos_a);
        const double want_x = static_cast<double>(x + d * sin_a);
        const double want_y = static_cast<double>(y - d * cos_a);
        p.Gehe(d);
        // Bit for bit, NaN included.
        EXPECT_EQ(std::memcmp(&p.X, &want_x, sizeof want_x), 0) << p.X << " " << want_x;
        EXPECT_EQ(std::memcmp(&p.Y, &want_y, sizeof want_y), 0) << p.Y << " " << want_y;
        if (std::isnan(p.X) || std::abs(p.X) > 1e6) p.GeheZu(300, 200);
    }
}

TEST_F(StiftTest, DreheReducesBelow360AndNeverAdds) {
    struct Case {
        double start, turn, want;
    };
    const Case cases[] = {
        {0, 360, 0},  {0, 720, 0},   {0, 370, 10},   {0, -90, -90},   {0, -400, -400},
        {400, 0, 40}, {350, 20, 10}, {-30, 20, -10}, {359.5, 0.5, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.start << " + " << k.turn);
        Stift s;
        s.RichteAus(k.start);
        EXPECT_EQ(s.Richtung(), k.start); // stored as given
        s.Drehe(k.turn);
        EXPECT_EQ(s.Richtung(), k.want);
    }
}

// The library computes the remainder where the repeated subtraction would not end: finite
// headings come out in [0, 360), +inf has no remainder and becomes NaN; negative headings and
// NaN stay as they are.
TEST_F(StiftTest, DreheEndsForEveryHeading) {
    struct Case {
        const char* name;
        double turn, want;
    };
    const Case cases[] = {
        {"1e300", 1e300, std::fmod(1e300, 360.0)},
        {"2^60", std::ldexp(1.0, 60), 136}, // 2^60 = 136 modulo 360, exactly
        {"+inf", kInf, kNaN},
        {"-inf", -kInf, -kInf},
        {"NaN", kNaN, kNaN},
        {"-1e300", -1e300, -1e300},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Stift s;
        s.Drehe(k.turn);
        const double got = s.Richtung();
        if (std::isnan(k.want))
            EXPECT_TRUE(std::isnan(got)) << got;
        else
            EXPECT_EQ(got, k.want);
        if (std::isfinite(k.turn) && k.turn > 0) {
            EXPECT_GE(got, 0);
            EXPECT_LT(got, 360);
        }
    }
}

// Moves round halves to even: 10.5 -> 10, 11.5 -> 12, 3.5 -> 4. Both end points are drawn.
TEST_F(StiftTest, LoweredPenDrawsToTheRoundedEndPoint) {
    OffenerStift s;
    s.Senken();
    s.GeheZu(10.5, 11.5);
    EXPECT_EQ(At(0, 0), clBlack);
    EXPECT_EQ(At(10, 12), clBlack);
    EXPECT_EQ(At(10, 12), s.Feder->Color());
    EXPECT_EQ(At(11, 12), clWhite);
    EXPECT_EQ(At(10, 13), clWhite);
    EXPECT_EQ(At(10, 11), clWhite);
    s.GeheZu(3.5, 0);
    EXPECT_EQ(At(4, 0), clBlack);
    EXPECT_EQ(At(3, 0), clWhite);
    EXPECT_EQ(At(5, 0), clWhite);
    EXPECT_EQ(s.PosX(), 3.5);
    EXPECT_EQ(s.PosY(), 0.0);

    // Moved onto the point where it stands, a lowered pen sets exactly that pixel.
    White();
    s.Heben();
    s.GeheZu(2, 2);
    s.Senken();
    s.GeheZu(2, 2);
    EXPECT_EQ(Picture(0, 0, 5, 5), Rows({".....", ".....", "..#..", ".....", "....."}));
}

// Lines and moves round (R), shapes truncate (T): at X = 10.7 a line starts at pixel 11, a
// rectangle's corner at pixel 10.
TEST_F(StiftTest, LinesRoundAndShapesTruncate) {
    Stift s;
    s.GeheZu(10.7, 20.2);
    s.Senken();
    s.GeheZu(10.7, 22.2);
    EXPECT_EQ(Picture(9, 19, 4, 5), Rows({"....", "..#.", "..#.", "..#.", "...."}));
    White();
    s.Heben();
    s.GeheZu(10.7, 20.2);
    s.Rechteck(5.5, 5.5); // the box (10, 20) to (16, 25)
    EXPECT_EQ(Picture(8, 19, 10, 7), Rows({"..........", "..######..", "..#....#..", "..#....#..",
                                           "..#....#..", "..######..", ".........."}));
    White();
    s.GeheZu(100, 100);
    s.Kreis(1); // the box (99, 99) to (101, 101): a 2x2 dot
    EXPECT_EQ(Picture(97, 97, 6, 6),
              Rows({"......", "......", "..##..", "..##..", "......", "......"}));
}

// The pen's shape equals the canvas's shape with the expected corners.
TEST_F(StiftTest, ShapeCornersHandedToTheCanvas) {
    struct Case {
        const char* name;
        double x, y;
        bool circle;
        double a, b; // width and height, or the radius
        int l, t, r, bottom;
    };
    const Case cases[] = {
        {"rectangle", 10.7, 20.2, false, 5.5, 5.5, 10, 20, 16, 25},
        {"rectangle at x -0.5", -0.5, 10, false, 5, 4, 0, 10, 4, 14},
        {"rectangle of negative size", 30.9, 40.9, false, -5.5, -5.5, 30, 40, 25, 35},
        {"circle", 100, 100, true, 1, 0, 99, 99, 101, 101},
        {"circle at x -0.5", -0.5, 0, true, 1, 0, -1, -1, 0, 1},
        {"wider circle at x -0.5", -0.5, 10, true, 3, 0, -3, 7, 2, 13},
        {"circle of negative radius", 50.5, 50.5, true, -3, 0, 53, 53, 47, 47},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        White();
        {
            Stift s;
            s.GeheZu(k.x, k.y);
            if (k.circle)
                s.Kreis(k.a);
            else
                s.Rechteck(k.a, k.b);
        }
        const int x0 = std::min(k.l, k.r) - 3, y0 = std::min(k.t, k.bottom) - 3;
        const auto by_pen = Grab(x0, y0, 16, 16);
        White();
        TCanvas* c = Canvas();
        c->SetPen(TPen{});
        c->Brush()->SetStyle(bsClear);
        if (k.circle)
            c->Ellipse(k.l, k.t, k.r, k.bottom);
        else
            c->Rectangle(k.l, k.t, k.r, k.bottom);
        EXPECT_EQ(by_pen, Grab(x0, y0, 16, 16));
    }
}

// Shapes and texts put Abgesenkt back; shapes leave position and heading alone.
TEST_F(StiftTest, ShapesAndTextsKeepTheLoweredState) {
    struct Case {
        const char* name;
        void (*op)(Stift&);
        bool moves;
    };
    const Case cases[] = {
        {"Rechteck", [](Stift& s) { s.Rechteck(20, 10); }, false},
        {"Kreis", [](Stift& s) { s.Kreis(5); }, false},
        {"Beschrifte", [](Stift& s) { s.Beschrifte("Hallo"); }, true},
        {"TextAusgeben", [](Stift& s) { s.TextAusgeben("Hallo"); }, true},
        {"ZahlAusgeben", [](Stift& s) { s.ZahlAusgeben(2.5); }, true},
    };
    for (const Case& k : cases)
        for (bool lowered : {false, true}) {
            SCOPED_TRACE(testing::Message() << k.name << (lowered ? ", lowered" : ", lifted"));
            OffenerStift s;
            s.GeheZu(40.25, 50.75);
            s.RichteAus(33);
            if (lowered) s.Senken();
            k.op(s);
            EXPECT_EQ(s.Abgesenkt, lowered);
            EXPECT_EQ(s.Feder->Color(), lowered ? clBlack : clWhite);
            EXPECT_EQ(s.PosY(), 50.75);
            EXPECT_EQ(s.Richtung(), 33.0);
            if (k.moves)
                EXPECT_GT(s.PosX(), 40.25);
            else
                EXPECT_EQ(s.PosX(), 40.25);
        }
}

TEST_F(StiftTest, ErasingModeDrawsInTheBackgroundColour) {
    Paint(0, 0, 120, 40, clBlack);
    Stift s;
    s.Radiermodus();
    s.GeheZu(2, 1);
    s.Senken();
    s.GeheZu(8, 1);
    s.Heben();
    s.GeheZu(2, 3);
    s.Rechteck(5, 4);
    EXPECT_EQ(Picture(0, 0, 10, 8), Rows({"##########", "##.......#", "##########", "##.....###",
                                          "##.###.###", "##.###.###", "##.....###", "##########"}));
    // The text, white on a box of the black found at the pen.
    s.GeheZu(30, 10);
    s.Beschrifte("Hallo");
    const int w = Canvas()->TextWidth("Hallo"), h = Canvas()->TextHeight("Hallo");
    int white = 0;
    for (int y = 10; y < 10 + h; ++y)
        for (int x = 30; x < 30 + w; ++x) {
            const TColor p = At(x, y);
            EXPECT_TRUE((p & 0xFF) == ((p >> 8) & 0xFF) && (p & 0xFF) == ((p >> 16) & 0xFF))
                << std::hex << p << " at " << std::dec << x << "," << y;
            white += p == clWhite;
        }
    EXPECT_GT(white, 5);
    EXPECT_EQ(Canvas()->Font()->Color(), clWhite);
}

// A black not-xor line inverts what it covers; drawn again it restores everything except its
// end point, which is set to the pen colour both times.
TEST_F(StiftTest, InvertingTwiceRestoresAllButTheEndPoint) {
    Paint(0, 0, 20, 30, clBlack);
    const int ax = 5, ay = 5, bx = 40, by = 17;
    const auto before = Grab(0, 0, 45, 22);
    Stift s;
    s.GeheZu(ax, ay);
    s.Umkehrmodus();
    s.Senken();
    s.GeheZu(bx, by);
    const auto once = Grab(0, 0, 45, 22);
    int inverted = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (once[i] == before[i]) continue;
        EXPECT_EQ(once[i], before[i] ^ 0xFFFFFF) << "pixel " << i % 45 << "," << i / 45;
        ++inverted;
    }
    EXPECT_GT(inverted, 30);
    EXPECT_EQ(At(ax, ay), clWhite); // on the black
    EXPECT_EQ(At(bx, by), clBlack); // on the white
    s.Heben();
    s.GeheZu(ax, ay);
    s.Senken();
    s.GeheZu(bx, by);
    auto want = before;
    want[by * 45 + bx] = clBlack;
    EXPECT_EQ(Grab(0, 0, 45, 22), want);
}

// Feder's colour and mode come from the last operation that set them.
TEST_F(StiftTest, FederFollowsTheLastOperation) {
    using Op = void (Stift::*)();
    struct Case {
        const char* name;
        std::vector<Op> ops;
        TColor color;
        TPenMode mode;
        bool lowered;
        int modus;
    };
    const Case cases[] = {
        {"Senken, normal",
         {&Stift::Umkehrmodus, &Stift::Normalmodus, &Stift::Senken},
         clBlack,
         pmCopy,
         true,
         0},
        {"Senken, inverting", {&Stift::Umkehrmodus, &Stift::Senken}, clBlack, pmNotXor, true, 2},
        {"Senken, erasing", {&Stift::Radiermodus, &Stift::Senken}, clWhite, pmCopy, true, 1},
        {"Heben",
         {&Stift::Umkehrmodus, &Stift::Senken, &Stift::Heben},
         clWhite,
         pmNotXor,
         false,
         2},
        {"Normalmodus",
         {&Stift::Umkehrmodus, &Stift::Senken, &Stift::Heben, &Stift::Normalmodus},
         clBlack,
         pmCopy,
         false,
         0},
        {"Normalmodus, lowered",
         {&Stift::Radiermodus, &Stift::Senken, &Stift::Normalmodus},
         clBlack,
         pmCopy,
         true,
         0},
        {"Radiermodus",
         {&Stift::Umkehrmodus, &Stift::Senken, &Stift::Radiermodus},
         clWhite,
         pmCopy,
         true,
         1},
        {"Umkehrmodus", {&Stift::Radiermodus, &Stift::Umkehrmodus}, clBlack, pmNotXor, false, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        OffenerStift s;
        for (Op op : k.ops) (s.*op)();
        EXPECT_EQ(s.Feder->Color(), k.color);
        EXPECT_EQ(s.Feder->Mode(), k.mode);
        EXPECT_EQ(s.Feder->Width(), 1);
        EXPECT_EQ(s.Abgesenkt, k.lowered);
        EXPECT_EQ(s.Modus, k.modus);
    }
}

// What a fresh pen writes at (10, 10), and how far it moves.
struct Written {
    std::vector<TColor> pixels;
    double advance;
};
Written WrittenBy(const std::function<void(Stift&)>& write) {
    White();
    Stift s;
    s.GeheZu(10, 10);
    write(s);
    return {TextArea(10, 10), s.PosX() - 10};
}

// Codes 0 to 28 are written as blanks; 29, 30 and 31 as they are (the font draws its box for
// a missing character there).
TEST_F(StiftTest, BeschrifteWritesControlCodesAsBlanks) {
    const Written blank = WrittenBy([](Stift& s) { s.Beschrifte("x y"); });
    for (int code = 0; code < 32; ++code) {
        SCOPED_TRACE(code);
        const std::string text = std::string("x") + static_cast<char>(code) + "y";
        const Written got = WrittenBy([&](Stift& s) { s.Beschrifte(text); });
        if (code <= 28) {
            EXPECT_EQ(got.pixels, blank.pixels);
            EXPECT_EQ(got.advance, blank.advance);
            continue;
        }
        EXPECT_NE(got.pixels, blank.pixels);
        EXPECT_EQ(got.advance, Canvas()->TextWidth(text));
        White();
        TCanvas* c = Canvas();
        c->SetBrush(TBrush{});
        c->Font()->SetColor(clBlack);
        c->TextOut(10, 10, text);
        EXPECT_EQ(got.pixels, TextArea(10, 10));
    }
}

// X moves by the text's width and keeps its fraction; the next text starts at R(X).
TEST_F(StiftTest, BeschrifteMovesRightCarryingTheFraction) {
    TCanvas* c = Canvas();
    const int w = c->TextWidth("Hallo");
    Stift s;
    s.GeheZu(10.6, 20.3);
    s.Beschrifte("Hallo");
    EXPECT_EQ(s.PosX(), 10.6 + w);
    EXPECT_EQ(s.PosY(), 20.3);
    s.Beschrifte("Welt");
    EXPECT_EQ(s.PosX(), 10.6 + w + c->TextWidth("Welt"));
    const auto by_pen = TextArea(11, 20);

    White();
    c->SetBrush(TBrush{});
    c->Font()->SetColor(clBlack);
    c->TextOut(11, 20, "Hallo");
    c->TextOut(Round(10.6 + w), 20, "Welt");
    EXPECT_EQ(by_pen, TextArea(11, 20));

    // An empty text draws nothing and stays where it is.
    Paint(0, 40, 200, 60, clBlue);
    const auto before = Grab(0, 30, 200, 40);
    s.GeheZu(10.6, 45);
    s.Beschrifte("");
    s.TextAusgeben("");
    EXPECT_EQ(s.PosX(), 10.6);
    EXPECT_EQ(Grab(0, 30, 200, 40), before);
}

// Over a 3x3 blue square at the pen: a clear or solid Fuellstil puts the text on an opaque box
// of that blue; a hatched one writes it without a box.
TEST_F(StiftTest, TextBoxTakesThePixelColourAtThePen) {
    using Prepare = void (*)(Buntstift&);
    struct Case {
        const char* name;
        Prepare prepare; // null: a plain Stift
        bool box;
    };
    const Case cases[] = {
        {"Stift", nullptr, true},
        {"Buntstift, solid", [](Buntstift& b) { b.Fuellart(1); }, true},
        {"Buntstift, cross", [](Buntstift& b) { b.Fuellart(2); }, false},
        {"Buntstift, diagonal", [](Buntstift& b) { b.Fuellart(3); }, false},
        {"Buntstift, horizontal", [](Buntstift& b) { b.Fuellart(4); }, false},
        // Radiermodus left the own brush solid; the text still takes the style of Fuellstil.
        {"Buntstift, cross, brush solid",
         [](Buntstift& b) {
             b.Fuellart(2);
             b.Radiermodus();
             b.Umkehrmodus();
         },
         false},
    };
    const std::string text = "Hallo";
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        White();
        for (int y = 20; y < 23; ++y)
            for (int x = 20; x < 23; ++x) Canvas()->SetPixel(x, y, clBlue);
        Buntstift b;
        Stift plain;
        Stift& s = k.prepare ? static_cast<Stift&>(b) : plain;
        if (k.prepare) k.prepare(b);
        s.GeheZu(21, 21);
        s.Beschrifte(text);
        const int w = Canvas()->TextWidth(text), h = Canvas()->TextHeight(text);
        int blue = 0, white = 0;
        for (int y = 21; y < 21 + h; ++y)
            for (int x = 21; x < 21 + w; ++x) {
                const TColor p = At(x, y);
                blue += p == clBlue;
                white += p == clWhite;
                if (k.box) {
                    EXPECT_EQ(p & 0x00FFFF, 0) << x << "," << y; // blue to black
                }
            }
        if (k.box)
            EXPECT_GT(blue, w * h / 2);
        else {
            EXPECT_LE(blue, 4); // at most the square's part inside the box
            EXPECT_GT(white, w * h / 2);
        }
    }
    // The own brush ends solid in Stiftfarbe; a clear Fuellstil still keeps shapes unfilled.
    White();
    OffenerStift s;
    s.Beschrifte(text);
    EXPECT_EQ(s.Pinsel->Color(), clBlack);
    EXPECT_EQ(s.Pinsel->Style(), bsSolid);
    s.GeheZu(100, 100);
    s.Rechteck(20, 20);
    EXPECT_EQ(At(110, 110), clWhite);
}

TEST_F(StiftTest, ZahlAusgebenWritesTheNumberText) {
    const std::string sep(1, DecimalSeparator());
    struct Case {
        double v;
        std::string text;
    };
    const Case cases[] = {
        {2.5, "2" + sep + "5"},
        {7, "7"},
        {1.0 / 3, "0" + sep + "333333333333333"},
        {-0.125, "-0" + sep + "125"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        EXPECT_EQ(FloatToStr(k.v), k.text);
        const Written number = WrittenBy([&](Stift& s) { s.ZahlAusgeben(k.v); });
        const Written text = WrittenBy([&](Stift& s) { s.TextAusgeben(k.text); });
        EXPECT_EQ(number.pixels, text.pixels);
        EXPECT_EQ(number.advance, text.advance);
        EXPECT_EQ(number.advance, Canvas()->TextWidth(k.text));
    }
}

// Inverting mode writes texts as normal mode does, in Stiftfarbe.
TEST_F(StiftTest, TextsInInvertingModeAreNotInverted) {
    using Write = void (*)(Stift&);
    const Write writes[] = {
        [](Stift& s) { s.Beschrifte("Hallo"); },
        [](Stift& s) { s.TextAusgeben("Hallo"); },
        [](Stift& s) { s.ZahlAusgeben(2.5); },
    };
    for (Write write : writes) {
        std::vector<TColor> seen[2];
        for (bool inverting : {false, true}) {
            White();
            Paint(0, 14, 200, 18, clBlack); // a stripe through the text
            Paint(0, 5, 12, 40, clBlue);    // and the box colour under the pen
            OffenerStift s;
            if (inverting) s.Umkehrmodus();
            s.GeheZu(10, 10);
            write(s);
            seen[inverting] = TextArea(10, 10);
            EXPECT_EQ(Canvas()->Font()->Color(), clBlack);
        }
        EXPECT_EQ(seen[1], seen[0]);
    }
}

// Positions whose R or T does not fit into 32 bits: no crash, and the pen keeps them.
TEST_F(StiftTest, PositionsBeyondTheCanvasRange) {
    struct Case {
        double x, y;
    };
    const Case cases[] = {{1e300, -1e300}, {kInf, -kInf}, {kNaN, 5}, {-3e9, 3e9}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.x << "," << k.y);
        Stift s;
        s.Senken();
        s.GeheZu(k.x, k.y);
        EXPECT_EQ(std::isnan(s.PosX()), std::isnan(k.x));
        if (!std::isnan(k.x)) {
            EXPECT_EQ(s.PosX(), k.x);
        }
        EXPECT_EQ(s.PosY(), k.y);
        s.Rechteck(k.x, k.y);
        s.Kreis(k.x);
        s.Beschrifte("Hallo");
        s.GeheZu(10, 10);
        EXPECT_EQ(s.PosX(), 10.0);
    }
}

TEST_F(StiftTest, DeletingABuntstiftThroughAStiftPointer) {
    Stift* s = new Buntstift;
    s->Senken();
    s->GeheZu(30, 0);
    delete s;
    EXPECT_EQ(At(30, 0), clBlack); // the drawing stays
}

// Every operation pumps where its steps say: its own pump plus those of the virtual
// operations it calls.
TEST_F(StiftTest, PumpsPerOperation) {
    using Make = Stift* (*)();
    using Op = void (*)(Stift*&);
    const Make none = nullptr;
    const Make lifted = []() -> Stift* { return new Stift; };
    const Make lowered = []() -> Stift* {
        Stift* s = new Stift;
        s->Senken();
        return s;
    };
    const Make bunt = []() -> Stift* { return new Buntstift; };
    struct Case {
        const char* name;
        Make make;
        Op op;
        std::uint64_t pumps;
    };
    const Case cases[] = {
        {"Stift()", none, [](Stift*& s) { s = new Stift; }, 1},
        {"Buntstift()", none, [](Stift*& s) { s = new Buntstift; }, 3},
        {"~Stift", lifted,
         [](Stift*& s) {
             delete s;
             s = nullptr;
         },
         1},
        {"~Stift of a Buntstift", bunt,
         [](Stift*& s) {
             delete s;
             s = nullptr;
         },
         1},
        {"Gehe", lifted, [](Stift*& s) { s->Gehe(10); }, 2},
        {"Gehe, lowered", lowered, [](Stift*& s) { s->Gehe(10); }, 2},
        {"GeheZu", lifted, [](Stift*& s) { s->GeheZu(5, 5); }, 1},
        {"GeheZu, lowered", lowered, [](Stift*& s) { s->GeheZu(5, 5); }, 1},
        {"Drehe", lifted, [](Stift*& s) { s->Drehe(10); }, 1},
        {"RichteAus", lifted, [](Stift*& s) { s->RichteAus(10); }, 1},
        {"Senken", lifted, [](Stift*& s) { s->Senken(); }, 1},
        {"Heben", lowered, [](Stift*& s) { s->Heben(); }, 1},
        {"Normalmodus", lifted, [](Stift*& s) { s->Normalmodus(); }, 1},
        {"Radiermodus", lifted, [](Stift*& s) { s->Radiermodus(); }, 1},
        {"Umkehrmodus", lifted, [](Stift*& s) { s->Umkehrmodus(); }, 1},
        {"Rechteck, lifted", lifted, [](Stift*& s) { s->Rechteck(5, 5); }, 3},
        {"Rechteck, lowered", lowered, [](Stift*& s) { s->Rechteck(5, 5); }, 2},
        {"Kreis, lifted", lifted, [](Stift*& s) { s->Kreis(5); }, 3},
        {"Kreis, lowered", lowered, [](Stift*& s) { s->Kreis(5); }, 2},
        {"PosX", lifted, [](Stift*& s) { (void)s->PosX(); }, 1},
        {"PosY", lifted, [](Stift*& s) { (void)s->PosY(); }, 1},
        {"Richtung", lifted, [](Stift*& s) { (void)s->Richtung(); }, 1},
        {"Beschrifte, lifted", lifted, [](Stift*& s) { s->Beschrifte("Hallo"); }, 5},
        {"Beschrifte, lowered", lowered, [](Stift*& s) { s->Beschrifte("Hallo"); }, 5},
        {"Beschrifte, empty", lifted, [](Stift*& s) { s->Beschrifte(""); }, 5},
        {"TextAusgeben", lifted, [](Stift*& s) { s->TextAusgeben("Hallo"); }, 6},
        {"ZahlAusgeben", lowered, [](Stift*& s) { s->ZahlAusgeben(2.5); }, 6},
        {"Einfaerben", bunt, [](Stift*& s) { static_cast<Buntstift*>(s)->Einfaerben(10); }, 1},
        {"Fuellart", bunt, [](Stift*& s) { static_cast<Buntstift*>(s)->Fuellart(1); }, 1},
        {"Buntstift's Normalmodus", bunt, [](Stift*& s) { s->Normalmodus(); }, 1},
        {"Buntstift's Radiermodus", bunt, [](Stift*& s) { s->Radiermodus(); }, 1},
        {"Buntstift's Rechteck", bunt, [](Stift*& s) { s->Rechteck(5, 5); }, 3},
        {"Farbwert", none, [](Stift*&) { (void)Farbwert(3); }, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Stift* s = k.make ? k.make() : nullptr;
        const std::uint64_t before = kb::headless::pumps();
        k.op(s);
        EXPECT_EQ(kb::headless::pumps() - before, k.pumps);
        delete s;
    }
}

// The pump comes first: at each pump an operation makes, the pen is as the steps before it
// left it.
TEST_F(StiftTest, ThePumpComesBeforeTheWork) {
    struct Probe {
        int x, y, w, h; // where the operation draws
    };
    // At each pump: lowered or lifted, (X,Y), Kurs, Modus, Feder's colour, the probe drawn on.
    struct Case {
        const char* name;
        void (*setup)(OffenerBuntstift&);
        void (*op)(OffenerBuntstift&);
        Probe probe;
        std::vector<std::string> seen;
    };
    const Case cases[] = {
        {"GeheZu",
         [](OffenerBuntstift& s) {
             s.GeheZu(10, 20);
             s.Senken();
         },
         [](OffenerBuntstift& s) { s.GeheZu(30, 40); },
         {30, 40, 1, 1},
         {"down (10,20) 0 m0 000000 blank"}},
        {"Gehe",
         [](OffenerBuntstift& s) {
             s.GeheZu(10, 20);
             s.Senken();
         },
         [](OffenerBuntstift& s) { s.Gehe(20); },
         {30, 20, 1, 1},
         {"down (10,20) 0 m0 000000 blank", "down (10,20) 0 m0 000000 blank"}},
        {"Drehe",
         [](OffenerBuntstift&) {},
         [](OffenerBuntstift& s) { s.Drehe(30); },
         {0, 0, 1, 1},
         {"up (0,0) 0 m0 000000 blank"}},
        {"Senken",
         [](OffenerBuntstift& s) { s.Heben(); },
         [](OffenerBuntstift& s) { s.Senken(); },
         {0, 0, 1, 1},
         {"up (0,0) 0 m0 FFFFFF blank"}},
        {"Umkehrmodus",
         [](OffenerBuntstift&) {},
         [](OffenerBuntstift& s) { s.Umkehrmodus(); },
         {0, 0, 1, 1},
         {"up (0,0) 0 m0 000000 blank"}},
        {"Einfaerben",
         [](OffenerBuntstift&) {},
         [](OffenerBuntstift& s) { s.Einfaerben(1); },
         {0, 0, 1, 1},
         {"up (0,0) 0 m0 000000 blank"}},
        // Its own pump, Senken's, Heben's: drawn between the last two.
        {"Rechteck",
         [](OffenerBuntstift& s) { s.GeheZu(10, 20); },
         [](OffenerBuntstift& s) { s.Rechteck(10, 10); },
         {10, 20, 1, 1},
         {"up (10,20) 0 m0 000000 blank", "up (10,20) 0 m0 000000 blank",
          "down (10,20) 0 m0 000000 inked"}},
        // Its own pump, Heben's, GeheZu's, GeheZu's, Senken's: written between the 3rd and 4th.
        {"Beschrifte",
         [](OffenerBuntstift& s) {
             s.GeheZu(10.5, 20);
             s.Senken();
         },
         [](OffenerBuntstift& s) { s.Beschrifte("H"); },
         {10, 20, 12, 16},
         {"down (10.5,20) 0 m0 000000 blank", "down (10.5,20) 0 m0 000000 blank",
          "up (10.5,20) 0 m0 FFFFFF blank", "up (10.5,20) 0 m0 FFFFFF inked",
          "up (" + std::to_string(10 + Canvas()->TextWidth("H")) + ".5,20) 0 m0 FFFFFF inked"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        White();
        OffenerBuntstift s;
        k.setup(s);
        std::vector<std::string> seen;
        kb::headless::on_pump([&](std::uint64_t) {
            char line[96];
            std::snprintf(line, sizeof line, "%s (%g,%g) %g m%d %06X %s",
                          s.Abgesenkt ? "down" : "up", s.X, s.Y, s.Kurs, s.Modus,
                          static_cast<unsigned>(s.Feder->Color()),
                          Blank(k.probe.x, k.probe.y, k.probe.w, k.probe.h) ? "blank" : "inked");
            seen.push_back(line);
        });
        k.op(s);
        kb::headless::on_pump(nullptr);
        EXPECT_EQ(seen, k.seen);
    }
}

void LogDialogsAndTraces() {
    kb::headless::on_dialog([](const kb::headless::Dialog& d) {
        std::string buttons;
        for (const std::string& b : d.buttons) buttons += b + ";";
        const bool centred =
            d.left == (Screen->Width() - d.width) / 2 && d.top == (Screen->Height() - d.height) / 2;
        std::fprintf(stderr, "dialog %s|%s|%s|%s|%s\n", d.type.c_str(), d.caption.c_str(),
                     d.text.c_str(), buttons.c_str(), centred ? "centred" : "off centre");
    });
    kb::headless::on_trace([](const char* what) { std::fprintf(stderr, "trace %s\n", what); });
}

// No window yet: the error on stderr too, the error dialog, the shut-downs, status 0, and no pen
// comes back.
TEST(StiftOhneFenster, EndsTheProcessWithAnErrorDialog) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* want = "pen_test: Ein Stift wurde OHNE oder VOR dem Bildschirm initialisiert\\.\n"
                       "dialog mtError\\|Fehler\\|Ein Stift wurde OHNE oder VOR dem Bildschirm "
                       "initialisiert\\.\\|OK;\\|centred\n"
                       "trace library shut-down\n"
                       "trace toolkit shut-down\n$";
    EXPECT_EXIT(
        {
            LogDialogsAndTraces();
            Stift* s = new Stift;
            std::fprintf(stderr, "a pen came back %p\n", static_cast<void*>(s));
            std::exit(1);
        },
        testing::ExitedWithCode(0), want);
    EXPECT_EXIT(
        {
            LogDialogsAndTraces();
            Buntstift* s = new Buntstift;
            std::fprintf(stderr, "a pen came back %p\n", static_cast<void*>(s));
            std::exit(1);
        },
        testing::ExitedWithCode(0), want);
}

} // namespace
