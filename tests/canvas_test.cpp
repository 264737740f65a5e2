// The window canvas the pens draw on: pen and brush rules, the pixel rules of its primitives,
// text boxes, and coordinates far outside the window.
// Pictures: '.' white, '#' black, 'r' red, 'b' blue, '?' anything else.
#include "bildschirm.h"
#include "forms.h"
#include "framebuffer.h"
#include "headless.h"
#include "internal.h"
#include "support.h"
#include "zustand.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <initializer_list>
#include <string>

using namespace kb;

namespace {

// The two ends of the int range. kMax - kMin does not fit in an int, so a shape between them
// reaches the cases where a width or height computed in int would overflow.
constexpr int kMin = INT_MIN, kMax = INT_MAX;

// Ends each line, the last one too, with '\n', exactly as Picture does, so the two strings can be
// compared whole: Rows({"..", "#."}) gives "..\n#.\n".
std::string Rows(std::initializer_list<const char*> lines) {
    std::string s;
    for (const char* l : lines) s += std::string(l) + '\n';
    return s;
}

// Matches exact colours only. A blended shade becomes '?' and so fails a comparison, and clAqua
// does too, which is why the inverted pixel of the not-xor test is compared through Pixel.
char Symbol(TColor c) {
    switch (c) {
    case clWhite:
        return '.';
    case clBlack:
        return '#';
    case clRed:
        return 'r';
    case clBlue:
        return 'b';
    default:
        return '?';
    }
}

// The process has one window, never destroyed; every test starts on a white client area with a
// canvas pen, brush and font as new.
class CanvasTest : public ::testing::Test {
  protected:
    // Runs once before the first test of the suite; SetUp dereferences Zeichenfenster, so the
    // window must exist by then.
    static void SetUpTestSuite() { kbtest::open_window_once(); }
    void SetUp() override {
        // Setting the window colour also wipes what was drawn. The loops below call it again
        // before each picture, or the strokes of the previous case would still be there.
        kb::Zeichenfenster->SetColor(clWhite);
        c = kb::Zeichenfenster->Canvas();
        // Canvas attributes outlive a test because the window does. The huge-coordinate test, for
        // one, leaves pen, brush and font red, which would spoil the black outlines and glyphs
        // other tests expect.
        c->SetPen(TPen{});
        c->SetBrush(TBrush{});
        c->Font()->SetColor(clBlack);
        c->MoveTo(0, 0);
        w = kb::Zeichenfenster->ClientWidth();
        h = kb::Zeichenfenster->ClientHeight();
    }

    // Reads the canvas back row by row, top to bottom. Picture(0, 0, 8, 3) gives three lines of
    // eight symbols, 27 characters with the line ends.
    std::string Picture(int x0, int y0, int cols, int rows) const {
        std::string s;
        for (int y = y0; y < y0 + rows; ++y) {
            for (int x = x0; x < x0 + cols; ++x) s += Symbol(c->Pixel(x, y));
            s += '\n';
        }
        return s;
    }
    // A solid rectangle [x1, x2) x [y1, y2) in `color`, leaving the canvas brush as new.
    void Paint(int x1, int y1, int x2, int y2, TColor color) {
        // Start from a new, solid brush: a hatched one would stay hatched when given a colour, and
        // the rectangle would not be filled evenly.
        c->SetBrush(TBrush{});
        c->Brush()->SetColor(color);
        c->FillRect(x1, y1, x2, y2);
        // Callers must set up their own brush after Paint, since anything set before it is lost
        // here.
        c->SetBrush(TBrush{});
    }

    // Borrowed from the window and fetched again for each test; the tests never delete it.
    TCanvas* c = nullptr;
    // Client size, used as exclusive limits: the last pixel is (w - 1, h - 1).
    int w = 0, h = 0;
};

// SetUp puts these defaults on the canvas, so the pictures with '#' lines one pixel wide depend on
// them.
TEST_F(CanvasTest, NewPenAndBrush) {
    const TPen p;
    EXPECT_EQ(p.Color(), clBlack);
    EXPECT_EQ(p.Width(), 1);
    EXPECT_EQ(p.Style(), psSolid);
    EXPECT_EQ(p.Mode(), pmCopy);
    const TBrush b;
    EXPECT_EQ(b.Color(), clWhite);
    EXPECT_EQ(b.Style(), bsSolid);
}

TEST_F(CanvasTest, BrushRules) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas below must capture nothing and work only on the
        // brush they are given.
        void (*act)(TBrush&);
        TColor color;
        TBrushStyle style;
    };
    const Case cases[] = {
        {"clear, given a colour, turns solid",
         [](TBrush& b) {
             b.SetStyle(bsClear);
             b.SetColor(clRed);
         },
         clRed, bsSolid},
        {"clear, given white, turns solid too",
         [](TBrush& b) {
             // A clear brush is white already, so this assigns the colour it has. The style must
             // still change, which means a setter that returns early on an equal colour would
             // break the rule.
             b.SetStyle(bsClear);
             b.SetColor(clWhite);
         },
         clWhite, bsSolid},
        {"hatched, given a colour, stays hatched",
         [](TBrush& b) {
             b.SetStyle(bsCross);
             b.SetColor(clRed);
         },
         clRed, bsCross},
        {"made clear, its colour turns white",
         [](TBrush& b) {
             b.SetColor(clRed);
             b.SetStyle(bsClear);
         },
         clWhite, bsClear},
        {"made hatched, it keeps its colour",
         [](TBrush& b) {
             b.SetColor(clRed);
             b.SetStyle(bsBDiagonal);
         },
         clRed, bsBDiagonal},
        {"clear made solid again stays white",
         [](TBrush& b) {
             b.SetColor(clRed);
             b.SetStyle(bsClear);
             // The red is not remembered: bsClear replaced it with white, and going back to
             // bsSolid changes only the style.
             b.SetStyle(bsSolid);
         },
         clWhite, bsSolid},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TBrush own;
        k.act(own);
        EXPECT_EQ(own.Color(), k.color);
        EXPECT_EQ(own.Style(), k.style);
        // Undo the previous case first; act changes the canvas brush in place through the pointer.
        c->SetBrush(TBrush{});
        k.act(*c->Brush()); // the canvas's own brush follows the same rules
        EXPECT_EQ(c->Brush()->Color(), k.color);
        EXPECT_EQ(c->Brush()->Style(), k.style);
    }
}

TEST_F(CanvasTest, SetPenAndSetBrushCopyTheAttributes) {
    TPen p;
    p.SetColor(clRed);
    p.SetWidth(3);
    p.SetMode(pmNotXor);
    TBrush b;
    b.SetColor(clBlue);
    b.SetStyle(bsCross);
    // Taken before the setters run, to show below that SetPen and SetBrush fill the canvas's own
    // objects instead of replacing them. A pointer from Pen() or Brush() thus stays usable across
    // these calls.
    TPen* canvas_pen = c->Pen();
    TBrush* canvas_brush = c->Brush();
    c->SetPen(p);
    c->SetBrush(b);
    EXPECT_EQ(c->Pen(), canvas_pen);
    EXPECT_EQ(c->Brush(), canvas_brush);
    EXPECT_EQ(c->Pen()->Color(), clRed);
    EXPECT_EQ(c->Pen()->Width(), 3);
    EXPECT_EQ(c->Pen()->Mode(), pmNotXor);
    EXPECT_EQ(c->Brush()->Color(), clBlue);
    EXPECT_EQ(c->Brush()->Style(), bsCross);
    // Copies, not references: later changes of the originals stay off the canvas.
    p.SetColor(clBlack);
    // A shared brush would now read bsClear on the canvas too.
    b.SetStyle(bsClear);
    EXPECT_EQ(c->Pen()->Color(), clRed);
    EXPECT_EQ(c->Brush()->Style(), bsCross);
}

TEST_F(CanvasTest, LineToLeavesOutTheEndPointAndStandsThere) {
    struct Case {
        const char* name;
        TPoint from, to;
        std::string want;
    };
    const Case cases[] = {
        {"to the right", {1, 1}, {6, 1}, Rows({"........", ".#####..", "........"})},
        {"to the left", {6, 1}, {1, 1}, Rows({"........", "..#####.", "........"})},
        {"down", {2, 0}, {2, 2}, Rows({"..#.....", "..#.....", "........"})},
        {"onto itself", {3, 1}, {3, 1}, Rows({"........", "........", "........"})},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        kb::Zeichenfenster->SetColor(clWhite);
        c->MoveTo(k.from.X, k.from.Y);
        EXPECT_EQ(c->PenPos().X, k.from.X);
        EXPECT_EQ(c->PenPos().Y, k.from.Y);
        // From (6, 1) to (1, 1) this colours x = 6 down to 2 and leaves x = 1 white. A line onto
        // itself has only its end point, so it draws nothing.
        c->LineTo(k.to.X, k.to.Y);
        EXPECT_EQ(Picture(0, 0, 8, 3), k.want);
        EXPECT_EQ(c->PenPos().X, k.to.X);
        EXPECT_EQ(c->PenPos().Y, k.to.Y);
    }
    // A polyline: each corner drawn once, by the segment that starts there.
    kb::Zeichenfenster->SetColor(clWhite);
    c->MoveTo(1, 0);
    // Colours x = 1 to 4 in row 0. The next segment starts at the corner (5, 0) and colours y = 0
    // to 2, leaving (5, 3) white.
    c->LineTo(5, 0);
    c->LineTo(5, 3);
    EXPECT_EQ(Picture(0, 0, 8, 4), Rows({".#####..", ".....#..", ".....#..", "........"}));
}

// The pen's line and end pixel mark what the next present shows: the line's box, grown by the
// pen's width, joined to what was dirty. A line within the dirty box changes nothing, but one
// drawn after a present, or while nothing is announced, must mark its box again.
TEST_F(CanvasTest, ThePensLineMarksItsBoxForTheNextPresent) {
    kb::Framebuffer& fb = kb::Zeichenfenster->Framebuffer();
    auto line = [&](int x0, int y0, int x1, int y1) {
        c->MoveTo(x0, y0);
        c->LineToAndSetPixel(x1, y1, clBlack);
    };
    auto same = [](raster::Rect a, raster::Rect b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    fb.take_dirty();
    line(10, 10, 20, 15);
    const raster::Rect box{9, 9, 22, 17}; // [10, 20] x [10, 15], one pixel around
    line(12, 11, 18, 14);                 // within it
    EXPECT_TRUE(same(fb.take_dirty(), box));
    line(12, 11, 18, 14); // the same line after a present
    EXPECT_TRUE(same(fb.take_dirty(), {11, 10, 20, 16}));
    line(10, 10, 20, 15);
    kb::g_pump.any_dirty.store(false); // as a present that left this box dirty
    line(12, 11, 18, 14);
    EXPECT_TRUE(kb::g_pump.any_dirty.load());
    EXPECT_TRUE(same(fb.take_dirty(), box));
}

TEST_F(CanvasTest, RectangleAndEllipseLeaveTheirRightAndBottomEdgeOutside) {
    struct Case {
        const char* name;
        bool ellipse;
        // Right and bottom are exclusive: 1, 1, 6, 5 covers x = 1 to 5 and y = 1 to 4. Swapped
        // corners 6, 5, 1, 1 must give the same pixels.
        int l, t, r, b;
        TBrushStyle style;
        std::string want;
    };
    const Case cases[] = {
        {"rectangle outline", false, 1, 1, 6, 5, bsClear,
         Rows({"........", ".#####..", ".#...#..", ".#...#..", ".#####..", "........"})},
        {"rectangle filled", false, 1, 1, 6, 5, bsSolid,
         Rows({"........", ".#####..", ".#rrr#..", ".#rrr#..", ".#####..", "........"})},
        {"rectangle from swapped corners", false, 6, 5, 1, 1, bsClear,
         Rows({"........", ".#####..", ".#...#..", ".#...#..", ".#####..", "........"})},
        {"ellipse in a 2x2 box: a dot", true, 1, 1, 3, 3, bsSolid,
         Rows({"........", ".##.....", ".##.....", "........", "........", "........"})},
        {"ellipse in a 6x6 box", true, 1, 0, 7, 6, bsSolid,
         Rows({"...##...", "..#rr#..", ".#rrrr#.", ".#rrrr#.", "..#rr#..", "...##..."})},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        kb::Zeichenfenster->SetColor(clWhite);
        // Colour before style: giving a clear brush a colour turns it solid, so the other order
        // would fill the outline cases with red.
        c->Brush()->SetColor(clRed);
        c->Brush()->SetStyle(k.style);
        if (k.ellipse)
            c->Ellipse(k.l, k.t, k.r, k.b);
        else
            c->Rectangle(k.l, k.t, k.r, k.b);
        EXPECT_EQ(Picture(0, 0, 8, 6), k.want);
    }
}

TEST_F(CanvasTest, PixelOutsideTheCanvasIsInvalid) {
    c->SetPixel(0, 0, clRed);
    // The last column and row still belong to the canvas; the points below with w or h start one
    // step further out.
    c->SetPixel(w - 1, h - 1, clBlue);
    EXPECT_EQ(c->Pixel(0, 0), clRed);
    EXPECT_EQ(c->Pixel(w - 1, h - 1), clBlue);
    const TPoint outside[] = {{-1, 0},      {0, -1},      {w, 0},    {0, h},   {w, h},
                              {kMin, kMin}, {kMax, kMax}, {kMin, 0}, {0, kMax}};
    for (TPoint p : outside) EXPECT_EQ(c->Pixel(p.X, p.Y), clInvalid) << p.X << "," << p.Y;
}

TEST_F(CanvasTest, SetPixelIsDirectWhateverThePenMode) {
    for (TPenMode mode : {pmCopy, pmNotXor}) {
        SCOPED_TRACE(mode);
        // Wipe between the modes, or the second pass could read the pixels the first one left.
        kb::Zeichenfenster->SetColor(clWhite);
        c->Pen()->SetMode(mode);
        c->SetPixel(2, 1, clRed);
        c->SetPixel(2, 1, clRed); // twice: not undone by a second not-xor
        c->SetPixel(3, 1, clBlack);
        EXPECT_EQ(c->Pixel(2, 1), clRed);
        EXPECT_EQ(c->Pixel(3, 1), clBlack);
    }
    // The pen mode does apply to lines: a black not-xor line inverts, a second one restores.
    kb::Zeichenfenster->SetColor(clWhite);
    c->SetPixel(2, 1, clRed);
    c->Pen()->SetMode(pmNotXor);
    c->MoveTo(0, 1);
    c->LineTo(5, 1);
    // Black is 0, so not-xor with it complements the 24 colour bits: white 0xFFFFFF becomes
    // 0x000000, and red 0x0000FF becomes 0xFFFF00.
    EXPECT_EQ(c->Pixel(1, 1), clBlack);
    EXPECT_EQ(c->Pixel(2, 1), clAqua); // ~(black ^ red)
    // LineTo left the position at (5, 1). Without this move the second line would have no length
    // and restore nothing.
    c->MoveTo(0, 1);
    c->LineTo(5, 1);
    EXPECT_EQ(Picture(0, 0, 6, 3), Rows({"......", "..r...", "......"}));
}

// bsSolid: an opaque box of the brush colour, TextWidth x TextHeight, under the glyphs. Any other
// style: the background shows through, and no hatch is drawn.
TEST_F(CanvasTest, TextBoxFollowsTheBrushStyle) {
    const std::string s = "Hallo";
    const int x = 10, y = 6;
    struct Case {
        TBrushStyle style;
        bool opaque;
    };
    const Case cases[] = {{bsSolid, true},
                          {bsClear, false},
                          {bsHorizontal, false},
                          {bsBDiagonal, false},
                          {bsCross, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.style));
        kb::Zeichenfenster->SetColor(clWhite);
        // The text box and the one-pixel frame checked around it must fit in this blue area,
        // because white has a red part and would fail the frame check. From (10, 6) that allows a
        // text up to 89 wide and 33 high.
        Paint(0, 0, 100, 40, clBlue);
        // After Paint, which resets the brush, and colour before style, so that the clear case
        // stays clear.
        c->Brush()->SetColor(clRed);
        c->Brush()->SetStyle(k.style);
        c->TextOut(x, y, s);
        const int tw = c->TextWidth(s), th = c->TextHeight(s);
        // Stops the test on an unusable size; with a width or height of 0 the pixel loops would
        // check nothing.
        ASSERT_GT(tw, 10);
        ASSERT_GT(th, 5);
        // Glyphs are black, blended over red (opaque) or blue (transparent): the shades of a red
        // box keep green and blue at 0, those over the blue background red and green.
        int ink = 0, background = 0;
        for (int py = y; py < y + th; ++py)
            for (int px = x; px < x + tw; ++px) {
                const TColor p = c->Pixel(px, py);
                if (k.opaque)
                    EXPECT_EQ(p & 0xFFFF00, 0) << px << "," << py;
                else
                    EXPECT_EQ(p & 0x00FFFF, 0) << px << "," << py;
                const TColor paper = k.opaque ? clRed : clBlue;
                // Any shade other than the exact paper colour counts as ink, blended glyph edges
                // included.
                ink += p != paper;
                background += p == paper;
            }
        EXPECT_GT(ink, 10);
        EXPECT_GT(background, tw * th / 2);
        // Just around the box nothing is red.
        for (int px = x - 1; px <= x + tw; ++px) {
            // The low byte is the red part: 0 on the blue background, 0xFF if the red box reached
            // one pixel too far. The loop runs from x - 1 to x + tw, so it covers the corners as
            // well.
            EXPECT_EQ(c->Pixel(px, y - 1) & 0xFF, 0) << px;
            EXPECT_EQ(c->Pixel(px, y + th) & 0xFF, 0) << px;
        }
        for (int py = y; py < y + th; ++py) {
            EXPECT_EQ(c->Pixel(x - 1, py) & 0xFF, 0) << py;
            EXPECT_EQ(c->Pixel(x + tw, py) & 0xFF, 0) << py;
        }
    }
}

TEST_F(CanvasTest, TextOutMovesPenPosByTheTextWidth) {
    for (const char* s : {"Hallo Welt", "W", ""}) {
        SCOPED_TRACE(s);
        // Start somewhere else, so that the expected position can come only from the arguments of
        // TextOut. Even the empty text moves it, to (7, 9).
        c->MoveTo(1, 2);
        c->TextOut(7, 9, s);
        EXPECT_EQ(c->PenPos().X, 7 + c->TextWidth(s));
        EXPECT_EQ(c->PenPos().Y, 9);
    }
    EXPECT_EQ(c->TextWidth(""), 0);
    // An empty text draws no box either.
    kb::Zeichenfenster->SetColor(clWhite);
    // The brush is solid here, so a box drawn for the empty text would show as 'r'.
    c->Brush()->SetColor(clRed);
    c->TextOut(3, 3, "");
    EXPECT_EQ(Picture(0, 0, 8, 30).find('r'), std::string::npos);
}

// Every int32 coordinate is safe and clipped exactly: what falls inside is drawn, nothing else.
TEST_F(CanvasTest, HugeCoordinatesNeitherCrashNorDrawOutside) {
    struct Case {
        const char* name;
        // Gets the canvas and its size as arguments because a function pointer cannot carry
        // captures; the parameters hide the fixture's c, w and h.
        void (*draw)(TCanvas&, int w, int h);
        bool (*inked)(int x, int y); // red where true, white elsewhere
    };
    auto none = [](int, int) { return false; };
    auto all = [](int, int) { return true; };
    const Case cases[] = {
        {"line along row 5",
         [](TCanvas& c, int, int) {
             c.MoveTo(kMin, 5);
             c.LineTo(kMax, 5);
         },
         [](int, int y) { return y == 5; }},
        {"line corner to corner",
         [](TCanvas& c, int, int) {
             // Both distances are 2^32 - 1, too large for an int, yet the slope must stay exactly
             // 1 so that the line hits every visible pixel with x == y.
             c.MoveTo(kMin, kMin);
             c.LineTo(kMax, kMax);
         },
         [](int x, int y) { return x == y; }},
        {"line of width 3 along row 5",
         [](TCanvas& c, int, int) {
             c.Pen()->SetWidth(3);
             c.MoveTo(kMax, 5);
             c.LineTo(kMin, 5);
         },
         [](int, int y) { return y >= 4 && y <= 6; }},
        {"wide line far away",
         [](TCanvas& c, int, int) {
             // Half this width to the left of kMin is outside the int range; an edge that wrapped
             // around would land at large positive coordinates.
             c.Pen()->SetWidth(1000);
             c.MoveTo(kMin, kMin);
             c.LineTo(kMin + 1, kMin);
         },
         none},
        {"rectangle over everything",
         [](TCanvas& c, int, int) { c.Rectangle(kMin, kMin, kMax, kMax); }, all},
        {"rectangle over everything, swapped",
         [](TCanvas& c, int, int) { c.Rectangle(kMax, kMax, kMin, kMin); }, all},
        {"rectangle left of the canvas",
         [](TCanvas& c, int, int) { c.Rectangle(kMin, kMin, 0, kMax); }, none},
        {"rectangle beyond the bottom right",
         [](TCanvas& c, int w, int h) { c.Rectangle(w, h, kMax, kMax); }, none},
        {"ellipse over everything", [](TCanvas& c, int, int) { c.Ellipse(kMin, kMin, kMax, kMax); },
         all},
        {"ellipse far away",
         [](TCanvas& c, int, int) { c.Ellipse(kMax - 10, kMin, kMax, kMin + 10); }, none},
        {"texts far away",
         [](TCanvas& c, int, int) {
             c.TextOut(kMax, 0, "Hallo");
             c.TextOut(kMax - 3, kMax - 3, "Hallo");
             c.TextOut(kMin, 0, "Hallo");
             c.TextOut(0, kMin, "Hallo");
             // The box ends at x = 0, which is exclusive, so it just misses column 0.
             c.TextOut(-c.TextWidth("Hallo"), 0, "Hallo");
         },
         none},
        {"pixels far away",
         [](TCanvas& c, int w, int h) {
             c.SetPixel(kMin, kMin, clRed);
             c.SetPixel(kMax, 0, clRed);
             // One step past the right edge. In a row-by-row buffer without a bounds check, (w, y)
             // would be the first pixel of row y + 1, here past the end, and (-1, 0) would lie
             // before the start.
             c.SetPixel(w, h - 1, clRed);
             c.SetPixel(-1, 0, clRed);
         },
         none},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        kb::Zeichenfenster->SetColor(clWhite);
        c->Pen()->SetColor(clRed);
        // Earlier cases set the width to 3 and 1000, so it has to go back to 1 before each one.
        c->Pen()->SetWidth(1);
        c->Brush()->SetColor(clRed);
        c->Font()->SetColor(clRed);
        k.draw(*c, w, h);
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const TColor want = k.inked(x, y) ? clRed : clWhite;
                // The count rises only for a wrong pixel, since && skips it otherwise. The first
                // three are reported in detail, and the total is checked after the loops.
                if (c->Pixel(x, y) != want && wrong++ < 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex
                                  << c->Pixel(x, y) << ", not " << want;
            }
        EXPECT_EQ(wrong, 0);
    }
    c->TextOut(kMax - 1, 7, "Hallo"); // the position after it does not wrap around
    // kMax - 1 plus the text width exceeds an int, and a wrapped sum would be negative. Only the
    // sign is checked, so the exact X is left open.
    EXPECT_GT(c->PenPos().X, 0);
    EXPECT_EQ(c->PenPos().Y, 7);
}

} // namespace
