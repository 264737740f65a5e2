// Pixel pictures of the rasterizer: '.' paper, '#' pen, '+' brush.
#include "raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace kb;

namespace kb::raster {
namespace {

// All three colours keep the top byte zero, as the rasterizer's writes do. On white paper NotXor
// leaves the drawn colour itself: ~(0xFFFFFF ^ 0xFF0000) & 0xFFFFFF is 0xFF0000 again. The fill
// tests near the end rely on this to expect kBrush in both modes.
constexpr std::uint32_t kPaper = 0xFFFFFF, kPen = 0x000000, kBrush = 0xFF0000;
constexpr int kMin = INT_MIN, kMax = INT_MAX;

// Owns the pixels and an Image that points into them. px must stay declared before img: members
// are initialised in that order, and img takes px.data().
struct Canvas {
    int w, h;
    std::vector<std::uint32_t> px;
    Image img;

    // The last argument of img is the stride in pixels; here it equals the width, so rows lie back
    // to back.
    Canvas(int width, int height, std::uint32_t paper = kPaper)
        : w(width), h(height),
          px(std::size_t(width) * height, paper), img{px.data(), width, height, width} {}
    // A copied img would still point at the pixels of the canvas it came from, so drawing on the
    // copy would change the source.
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // One character per pixel and a newline after every row, the last included. The compare takes
    // all 32 bits, so a colour other than the three, or a stray top byte, shows as '?' and fails
    // against any expected picture.
    std::string picture() const {
        std::string s;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                std::uint32_t p = px[std::size_t(y) * w + x];
                s += p == kPaper ? '.' : p == kPen ? '#' : p == kBrush ? '+' : '?';
            }
            s += '\n';
        }
        return s;
    }
};

// Joins the lines in the format of Canvas::picture(), with the closing newline that height_of
// counts, so that the two strings compare directly.
std::string rows(std::initializer_list<const char*> lines) {
    std::string s;
    for (const char* l : lines) s += std::string(l) + '\n';
    return s;
}

// The first newline's index is the row length, so a picture needs at least one row, and its rows
// must be equally long.
int width_of(const std::string& picture) { return int(picture.find('\n')); }
int height_of(const std::string& picture) {
    return int(std::count(picture.begin(), picture.end(), '\n'));
}

constexpr Rect kAll{kMin, kMin, kMax, kMax}; // wider than any image: cut to its bounds

// ---- lines --------------------------------------------------------------------------------

struct LineCase {
    // A case carries no image size: the canvas gets the size of the expected picture. Blank rows
    // and columns in a picture are therefore part of the check, since they show that nothing was
    // drawn there.
    const char* name;
    int x0, y0, x1, y1, width;
    Rect clip;
    std::string want;
};

TEST(RasterLine, Pictures) {
    // A thin line has one pixel per step along its longer axis, and the other coordinate is
    // rounded. For "shallow", y = x / 3 gives 0, 0.33, 0.67, 1, 1.33, 1.67 for x = 0 to 5, so rows
    // 0, 0, 1, 1, 1, 2; (6, 2) is the end point and stays out. The kMin to kMax cases span 2^32 -
    // 1, which does not fit in an int. Wide lines have round ends: with width 5, two rows off the
    // axis, sqrt(2.5² - 2²) = 1.5 pixels reach past each end, so columns 2 to 8 for a line from 3
    // to 7.
    const LineCase cases[] = {
        {"horizontal, end left out", 1, 1, 5, 1, 1, kAll,
         rows({"......", ".####.", "......", "......"})},
        {"horizontal backwards", 5, 1, 1, 1, 1, kAll,
         rows({"......", "..####", "......", "......"})},
        {"vertical", 2, 0, 2, 3, 1, kAll, rows({"..#...", "..#...", "..#...", "......"})},
        {"diagonal", 0, 0, 4, 4, 1, kAll, rows({"#.....", ".#....", "..#...", "...#..", "......"})},
        {"shallow", 0, 0, 6, 2, 1, kAll, rows({"##.....", "..###..", ".....#.", "......."})},
        {"steep", 0, 0, 2, 5, 1, kAll, rows({"#..", "#..", ".#.", ".#.", "..#", "..."})},
        // A tie between two rows goes to the upper one (smaller y), in either direction.
        {"tie goes up", 0, 0, 4, 1, 1, kAll, rows({"###..", "...#.", "....."})},
        {"tie goes up, backwards", 4, 1, 0, 0, 1, kAll, rows({".##..", "...##", "....."})},
        {"tie goes up, falling", 0, 1, 4, 0, 1, kAll, rows({"..##.", "##...", "....."})},
        {"tie goes left, steep", 0, 0, 1, 4, 1, kAll, rows({"#..", "#..", "#..", ".#.", "..."})},
        {"zero length", 2, 1, 2, 1, 1, kAll, rows({".....", ".....", "....."})},
        {"zero length, wide", 2, 1, 2, 1, 5, kAll, rows({".....", ".....", "....."})},
        {"clipped to a sub-rectangle", -100, 1, 100, 1, 1, Rect{2, 0, 5, 3},
         rows({"......", "..###.", "......"})},
        {"corner to corner of int32", kMin, kMin, kMax, kMax, 1, kAll,
         rows({"#...", ".#..", "..#.", "...#"})},
        {"corner to corner, backwards", kMax, kMax, kMin, kMin, 1, kAll,
         rows({"#...", ".#..", "..#.", "...#"})},
        {"int32 wide, one row", kMin, 2, kMax, 2, 1, kAll, rows({"....", "....", "####"})},
        // y = (x + 2^31) / (2^32 - 1) passes 1/2 between x = -1 and x = 0.
        {"int32 wide, rising by one", kMin, 0, kMax, 1, 1, kAll, rows({"....", "####", "...."})},
        {"int32 tall, leaning by one", 0, kMin, 1, kMax, 1, kAll, rows({".#..", ".#..", ".#.."})},
        {"width 5, round ends", 3, 3, 7, 3, 5, kAll,
         rows({"...........", "..#######..", ".#########.", ".#########.", ".#########.",
               "..#######..", "..........."})},
        {"width 2 runs between pixel corners", 2, 2, 5, 2, 2, kAll,
         rows({"........", ".#####..", ".#####..", "........"})},
        {"width 3, diagonal", 2, 2, 5, 5, 3, kAll,
         rows({"........", ".###....", ".####...", ".#####..", "..#####.", "...####.", "....###.",
               "........"})},
        {"width 3, int32 wide", kMin, 1, kMax, 1, 3, kAll, rows({"####", "####", "####", "...."})},
        {"width INT_MAX covers everything", 0, 0, 1, 0, kMax, kAll, rows({"###", "###"})},
    };
    for (const LineCase& c : cases) {
        // Names the case in a failure message. Together with EXPECT instead of ASSERT, one run
        // reports every picture that differs.
        SCOPED_TRACE(c.name);
        Canvas cv(width_of(c.want), height_of(c.want));
        line(cv.img, c.clip, c.x0, c.y0, c.x1, c.y1, {kPen, Mode::Copy, c.width});
        EXPECT_EQ(cv.picture(), c.want);
    }
}

// A->B plus B equals B->A plus A, for every pair of end points around a small image.
TEST(RasterLine, SamePixelsInBothDirections) {
    for (int width : {1, 2, 3}) {
        for (int a = 0; a < 12 * 12; ++a) {
            // a and b number the points of a 12x12 grid shifted by -2, so coordinates run from -2
            // to 9 and end points also fall outside the 8x8 image on every side. For a = 27, x0 =
            // 27 % 12 - 2 = 1 and y0 = 27 / 12 - 2 = 0.
            for (int b = 0; b < 12 * 12; ++b) {
                int x0 = a % 12 - 2, y0 = a / 12 - 2, x1 = b % 12 - 2, y1 = b / 12 - 2;
                Canvas fwd(8, 8), back(8, 8);
                Stroke s{kPen, Mode::Copy, width};
                line(fwd.img, bounds(fwd.img), x0, y0, x1, y1, s);
                line(back.img, bounds(back.img), x1, y1, x0, y0, s);
                // A thin line leaves out its end point, so each direction lacks a different pixel.
                // A line one step to the right draws just its start, which adds the missing one.
                // Wide lines cover both ends by their round caps, and a line of zero length draws
                // nothing either way.
                if (width == 1 && a != b) {
                    line(fwd.img, bounds(fwd.img), x1, y1, x1 + 1, y1, s); // the end point
                    line(back.img, bounds(back.img), x0, y0, x0 + 1, y0, s);
                }
                ASSERT_EQ(fwd.picture(), back.picture())
                    << width << ": (" << x0 << "," << y0 << ")-(" << x1 << "," << y1 << ")";
            }
        }
    }
}

// ---- rectangles ---------------------------------------------------------------------------

struct FigureCase {
    const char* name;
    // Right and bottom are exclusive: 1, 1, 6, 5 covers columns 1 to 5 and rows 1 to 4. Corners
    // may come in either order, which some cases use on purpose.
    int l, t, r, b;
    int pen;    // outline width; 0: no outline
    bool brush; // solid fill
    std::string want;
};

// The rasterizer takes a null pointer for a missing outline or fill, so a pen of 0 becomes nullptr
// here and a stroke of width 0 is not passed on.
void draw(const FigureCase& c, Canvas& cv, bool oval) {
    Stroke s{kPen, Mode::Copy, c.pen};
    Fill f{kBrush, Pattern::Solid, Mode::Copy};
    const Stroke* sp = c.pen ? &s : nullptr;
    const Fill* fp = c.brush ? &f : nullptr;
    if (oval)
        ellipse(cv.img, bounds(cv.img), c.l, c.t, c.r, c.b, sp, fp);
    else
        rectangle(cv.img, bounds(cv.img), c.l, c.t, c.r, c.b, sp, fp);
}

// Shared by the rectangle and ellipse tables, so both figures are held to the same conventions for
// boxes, pens and fills.
void check_pictures(const std::vector<FigureCase>& cases, bool oval) {
    for (const FigureCase& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas cv(width_of(c.want), height_of(c.want));
        draw(c, cv, oval);
        EXPECT_EQ(cv.picture(), c.want);
    }
}

TEST(RasterRectangle, Pictures) {
    // The outline lies inside the box and the fill inside the outline. Without a pen the fill
    // still leaves the one-pixel border free: box 1, 1, 6, 5 fills just columns 2 to 4 and rows 2
    // and 3. Several later tests enlarge their boxes by one pixel on each side for this reason.
    check_pictures(
        {
            {"outline", 1, 1, 6, 5, 1, false,
             rows({".......", ".#####.", ".#...#.", ".#...#.", ".#####.", "......."})},
            {"outline and fill", 1, 1, 6, 5, 1, true,
             rows({".......", ".#####.", ".#+++#.", ".#+++#.", ".#####.", "......."})},
            {"fill alone leaves the border", 1, 1, 6, 5, 0, true,
             rows({".......", ".......", "..+++..", "..+++..", ".......", "......."})},
            {"corners reversed", 6, 5, 1, 1, 1, true,
             rows({".......", ".#####.", ".#+++#.", ".#+++#.", ".#####.", "......."})},
            {"one pixel wide", 3, 1, 4, 5, 1, true,
             rows({".......", "...#...", "...#...", "...#...", "...#...", "......."})},
            {"one pixel high", 1, 2, 6, 3, 1, true,
             rows({".......", ".......", ".#####.", ".......", ".......", "......."})},
            {"1x1 draws nothing", 3, 2, 4, 3, 1, true,
             rows({".......", ".......", ".......", ".......", ".......", "......."})},
            {"two pixels: no inside", 1, 1, 3, 3, 1, true,
             rows({".......", ".##....", ".##....", ".......", ".......", "......."})},
            {"empty width", 3, 1, 3, 5, 1, true,
             rows({".......", ".......", ".......", ".......", ".......", "......."})},
            {"empty height", 1, 4, 6, 4, 1, true,
             rows({".......", ".......", ".......", ".......", ".......", "......."})},
            {"width 2 grows inward", 0, 0, 7, 6, 2, true,
             rows({"#######", "#######", "##+++##", "##+++##", "#######", "#######"})},
            {"band wider than the box", 0, 0, 7, 6, 4, true,
             rows({"#######", "#######", "#######", "#######", "#######", "#######"})},
            {"int32 box: all inside", kMin, kMin, kMax, kMax, 1, true,
             rows({"+++++++", "+++++++", "+++++++"})},
            {"int32 wide, reversed", kMax, 1, kMin, 3, 1, true,
             rows({".......", "#######", "#######", "......."})},
            {"int32 tall", 2, kMin, 5, kMax, 1, true, rows({"..#+#..", "..#+#..", "..#+#.."})},
        },
        false);
}

// ---- ellipses -----------------------------------------------------------------------------

TEST(RasterEllipse, Pictures) {
    // A box at most two pixels wide or high has no inside and is all pen, apart from 1x1, which
    // stays blank. In "top of a huge circle" the image lies at the crown: four columns from the
    // middle the edge has dropped by about 16 / 2^31 of a pixel, so the top row is all outline and
    // the rows below all fill.
    check_pictures(
        {
            {"1x1 draws nothing", 1, 1, 2, 2, 1, true, rows({"...", "...", "..."})},
            {"1x2", 1, 1, 2, 3, 1, true, rows({"...", ".#.", ".#.", "..."})},
            {"2x2 dot", 1, 1, 3, 3, 1, true, rows({"....", ".##.", ".##.", "...."})},
            {"3x3", 0, 0, 3, 3, 1, true, rows({".#.", "#+#", ".#."})},
            {"4x4", 0, 0, 4, 4, 1, true, rows({".##.", "#++#", "#++#", ".##."})},
            {"5x3", 0, 0, 5, 3, 1, true, rows({".###.", "#+++#", ".###."})},
            {"5x5", 0, 0, 5, 5, 1, true, rows({".###.", "#+++#", "#+++#", "#+++#", ".###."})},
            {"7x7", 0, 0, 7, 7, 1, true,
             rows({"..###..", ".#+++#.", "#+++++#", "#+++++#", "#+++++#", ".#+++#.", "..###.."})},
            {"1x4 is a line", 1, 0, 2, 4, 1, true, rows({".#.", ".#.", ".#.", ".#."})},
            {"2x8 touches every row", 0, 0, 2, 8, 1, true,
             rows({"##", "##", "##", "##", "##", "##", "##", "##"})},
            {"9x2 touches every column", 0, 0, 9, 2, 1, true, rows({"#########", "#########"})},
            {"corners reversed", 4, 4, 0, 0, 1, true, rows({".##.", "#++#", "#++#", ".##."})},
            {"fill alone", 0, 0, 7, 7, 0, true,
             rows({".......", "..+++..", ".+++++.", ".+++++.", ".+++++.", "..+++..", "......."})},
            {"width 2", 0, 0, 9, 9, 2, true,
             rows({"...###...", ".#######.", ".##+++##.", "##+++++##", "##+++++##", "##+++++##",
                   ".##+++##.", ".#######.", "...###..."})},
            // The walk cannot climb the tip of a thin ellipse: its top and bottom rows stay
            // empty, as the GDI canvas leaves them.
            {"3x8 thin tip", 0, 0, 3, 8, 1, true,
             rows({"...", ".#.", "#+#", "#+#", "#+#", "#+#", ".#.", "..."})},
            {"4x7 thin tip", 0, 0, 4, 7, 1, true,
             rows({"....", ".##.", "#++#", "#++#", "#++#", ".##.", "...."})},
            {"22x3 flat", 0, 0, 22, 3, 1, true,
             rows({"....##############....", "####++++++++++++++####", "....##############...."})},
            {"empty box", 1, 1, 1, 4, 1, true, rows({"...", "...", "...", "..."})},
            {"int32 box: all inside", kMin, kMin, kMax, kMax, 1, true,
             rows({"+++++", "+++++", "+++++"})},
            {"int32 wide, one high", kMin, 1, kMax, 2, 1, true, rows({".....", "#####", "....."})},
            {"int32 tall, one wide", 2, kMin, 3, kMax, 1, true, rows({"..#..", "..#..", "..#.."})},
            {"top of a huge circle", -(1 << 30), 0, 1 << 30, kMax, 1, true,
             rows({"#####", "+++++", "+++++"})},
        },
        true);
}

// Splits the picture into rows for access as g[y][x]. The loop ends because each row, the last
// too, has its newline: the final step puts i exactly at p.size().
std::vector<std::string> grid(const Canvas& cv) {
    std::vector<std::string> g;
    std::string p = cv.picture();
    for (std::size_t i = 0; i < p.size(); i = p.find('\n', i) + 1)
        g.push_back(p.substr(i, p.find('\n', i) - i));
    return g;
}

// For every small box: mirror-symmetric, every column touched and the touched rows one run
// (thin tips may stay empty), the outline a thin 8-connected ring (4-neighbours of the fill
// are covered), outline and fill disjoint; a 1x1 box draws nothing.
TEST(RasterEllipse, ShapeForManySizes) {
    for (int w = 1; w <= 24; ++w) {
        for (int h = 1; h <= 24; ++h) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
            // The box starts at (1, 1) and leaves a margin of one paper pixel all round. Drawing
            // outside the box shows up there, and the neighbour lookups below stay within the
            // grid. The same ellipse is drawn with both tools, with the pen alone and with the
            // brush alone.
            Canvas cv(w + 2, h + 2), pen(w + 2, h + 2), brush(w + 2, h + 2);
            Stroke s{kPen, Mode::Copy, 1};
            Fill f{kBrush, Pattern::Solid, Mode::Copy};
            ellipse(cv.img, bounds(cv.img), 1, 1, w + 1, h + 1, &s, &f);
            ellipse(pen.img, bounds(pen.img), 1, 1, w + 1, h + 1, &s, nullptr);
            ellipse(brush.img, bounds(brush.img), 1, 1, w + 1, h + 1, nullptr, &f);
            auto g = grid(cv), gp = grid(pen), gb = grid(brush);
            auto at = [&](int x, int y) { return g[std::size_t(y)][std::size_t(x)]; };
            int outline = 0;
            for (int y = 0; y < h + 2; ++y) {
                for (int x = 0; x < w + 2; ++x) {
                    // The box covers columns 1 to w, so the mirror of x is w + 1 - x. With w = 5,
                    // column 1 pairs with 5, column 3 with itself, and margin column 0 with 6.
                    ASSERT_EQ(at(x, y), at(w + 1 - x, y)) << x << "," << y;
                    ASSERT_EQ(at(x, y), at(x, h + 1 - y)) << x << "," << y;
                    // A circle must also look the same with rows and columns exchanged.
                    if (w == h) {
                        ASSERT_EQ(at(x, y), at(y, x)) << x << "," << y;
                    }
                    char p = gp[y][x], b = gb[y][x];
                    // Outline and fill must share no pixel, and drawing both must give the union
                    // of the two alone. Otherwise the picture would depend on which is drawn
                    // first, and NotXor would blend the two where they meet.
                    ASSERT_TRUE(p == '.' || b == '.')
                        << "pen and brush overlap at " << x << "," << y;
                    ASSERT_EQ(at(x, y), p != '.' ? p : b) << x << "," << y;
                    // A filled pixel with paper directly beside, above or below it would mean a
                    // hole in the outline.
                    if (at(x, y) == '+') {
                        for (auto [nx, ny] :
                             {std::pair{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}})
                            ASSERT_NE(at(nx, ny), '.') << x << "," << y;
                    }
                    outline += at(x, y) == '#';
                }
            }
            // Nothing is drawn for 1x1, so the search for a first touched row below would fail.
            if (w == 1 && h == 1) {
                ASSERT_EQ(outline, 0);
                continue;
            }
            // One character per row of the box, so index 0 stands for row 1.
            std::string rows_touched;
            for (int y = 1; y <= h; ++y)
                rows_touched += g[y].find_first_not_of('.') != std::string::npos ? '#' : '.';
            const auto first = rows_touched.find('#'), last = rows_touched.rfind('#');
            ASSERT_NE(first, std::string::npos);
            // The first untouched row after the first touched one must come right after the last
            // touched one, or not exist. For 3x8 the string is ".######.": first is 1, last is 6,
            // and the next '.' is at 7. A gap in between would give a smaller index.
            ASSERT_EQ(rows_touched.find('.', first),
                      last + 1 == rows_touched.size() ? std::string::npos : last + 1)
                << rows_touched;
            for (int x = 1; x <= w; ++x) {
                bool touched = false;
                for (int y = 1; y <= h; ++y) touched |= at(x, y) != '.';
                ASSERT_TRUE(touched) << "column " << x;
            }
            // The outline is one 8-connected piece.
            std::vector<std::pair<int, int>> todo;
            // A flood fill over a copy of the grid, starting from the first outline pixel in row
            // order. Pixels are marked 'x' when pushed, not when popped, so each is counted once.
            std::vector<std::string> seen = g;
            for (int y = 0; y < h + 2 && todo.empty(); ++y)
                for (int x = 0; x < w + 2 && todo.empty(); ++x)
                    if (at(x, y) == '#') todo.push_back({x, y}), seen[y][x] = 'x';
            int reached = 0;
            while (!todo.empty()) {
                auto [x, y] = todo.back();
                todo.pop_back();
                ++reached;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        if (seen[y + dy][x + dx] == '#')
                            seen[y + dy][x + dx] = 'x', todo.push_back({x + dx, y + dy});
            }
            // A smaller count than outline means that some pen pixels cannot be reached through
            // neighbours, diagonal ones included.
            ASSERT_EQ(reached, outline);
        }
    }
}

// ---- patterns -----------------------------------------------------------------------------

// A rectangle whose inside is the whole 16x10 image. The pictures are the GDI canvas's hatch
// brushes at brush origin (0, 0).
std::string hatch(Pattern p, std::initializer_list<Rect> boxes) {
    // There is no outline, so a rectangle's border pixels stay paper: a box has to start at -1 and
    // end one past the image to fill it to the edges. Several boxes go onto one canvas, so their
    // patterns can be compared where they meet.
    Canvas cv(16, 10);
    Fill f{kBrush, p, Mode::Copy};
    for (Rect b : boxes)
        rectangle(cv.img, bounds(cv.img), b.left, b.top, b.right, b.bottom, nullptr, &f);
    return cv.picture();
}

TEST(RasterPattern, Pictures) {
    const struct {
        Pattern pattern;
        std::string want;
    } cases[] = {
        {Pattern::Horizontal,
         rows({"................", "................", "................", "++++++++++++++++",
               "................", "................", "................", "................",
               "................", "................"})},
        {Pattern::Vertical,
         rows({"....+.......+...", "....+.......+...", "....+.......+...", "....+.......+...",
               "....+.......+...", "....+.......+...", "....+.......+...", "....+.......+...",
               "....+.......+...", "....+.......+..."})},
        {Pattern::FDiagonal,
         rows({"+.......+.......", ".+.......+......", "..+.......+.....", "...+.......+....",
               "....+.......+...", ".....+.......+..", "......+.......+.", ".......+.......+",
               "+.......+.......", ".+.......+......"})},
        {Pattern::BDiagonal,
         rows({".......+.......+", "......+.......+.", ".....+.......+..", "....+.......+...",
               "...+.......+....", "..+.......+.....", ".+.......+......", "+.......+.......",
               ".......+.......+", "......+.......+."})},
        {Pattern::Cross,
         rows({"....+.......+...", "....+.......+...", "....+.......+...", "++++++++++++++++",
               "....+.......+...", "....+.......+...", "....+.......+...", "....+.......+...",
               "....+.......+...", "....+.......+..."})},
        {Pattern::DiagCross,
         rows({"+......++......+", ".+....+..+....+.", "..+..+....+..+..", "...++......++...",
               "...++......++...", "..+..+....+..+..", ".+....+..+....+.", "+......++......+",
               "+......++......+", ".+....+..+....+."})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.pattern));
        EXPECT_EQ(hatch(c.pattern, {{-1, -1, 17, 11}}), c.want);
        // Two boxes side by side, or one starting off the grid, continue the same pattern.
        EXPECT_EQ(hatch(c.pattern, {{-1, -1, 6, 11}, {4, -1, 17, 11}}), c.want);
        // The insides meet without a gap or overlap: rows 0 to 2 from the first box, 3 to 9 from
        // the second. The pattern must follow image coordinates; one that restarted at each box
        // would break at the seam.
        EXPECT_EQ(hatch(c.pattern, {{-1, -1, 17, 4}, {-1, 2, 17, 11}}), c.want);
        // This box fills columns 3 to 10 and rows 5 to 8. Both pictures have the same size, so the
        // same index means the same pixel, and each drawn pixel must be one that the whole pattern
        // has too.
        std::string part = hatch(c.pattern, {{2, 4, 12, 10}});
        for (std::size_t i = 0; i < part.size(); ++i)
            if (part[i] != '.') {
                ASSERT_EQ(part[i], c.want[i]) << i;
            }
    }
}

// ---- modes --------------------------------------------------------------------------------

TEST(RasterMode, NotXorTwiceRestores) {
    // NotXor stores ~(pixel ^ colour), and the same colour applied again gives the pixel back.
    // None of the colours here is white, which would leave pixels unchanged and make the count of
    // changes below useless.
    const Stroke thin{0x3366CC, Mode::NotXor, 1}, wide{0x3366CC, Mode::NotXor, 4};
    const Fill cross{0x996633, Pattern::Cross, Mode::NotXor},
        diag{0x996633, Pattern::BDiagonal, Mode::NotXor};
    const std::pair<const char*, std::function<void(Image&)>> figures[] = {
        {"line", [&](Image& i) { line(i, bounds(i), 3, 2, 50, 37, thin); }},
        {"steep line", [&](Image& i) { line(i, bounds(i), 40, -5, 31, 45, thin); }},
        {"wide line", [&](Image& i) { line(i, bounds(i), 5, 30, 45, 8, wide); }},
        {"huge line", [&](Image& i) { line(i, bounds(i), kMin, kMin, kMax, kMax, thin); }},
        {"rectangle", [&](Image& i) { rectangle(i, bounds(i), 2, 3, 40, 30, &thin, &cross); }},
        {"wide rectangle", [&](Image& i) { rectangle(i, bounds(i), 2, 3, 40, 30, &wide, &diag); }},
        {"ellipse", [&](Image& i) { ellipse(i, bounds(i), 2, 3, 47, 38, &thin, &cross); }},
        {"wide ellipse", [&](Image& i) { ellipse(i, bounds(i), -9, 3, 47, 33, &wide, &diag); }},
    };
    std::mt19937 rng(7);
    for (const auto& [name, draw] : figures) {
        SCOPED_TRACE(name);
        Canvas cv(48, 40);
        // A random background shows an error in any bit, which plain paper could hide. The fixed
        // seed makes a failure repeatable, and the mask starts every top byte at zero for the
        // check after drawing.
        for (auto& p : cv.px) p = rng() & 0xFFFFFF;
        const std::vector<std::uint32_t> before = cv.px;
        draw(cv.img);
        int changed = 0;
        for (std::size_t i = 0; i < cv.px.size(); ++i) {
            changed += cv.px[i] != before[i];
            ASSERT_EQ(cv.px[i] >> 24, 0u);
        }
        // Without this a figure that draws nothing would pass, as the second drawing would
        // trivially restore the image.
        EXPECT_GT(changed, 20);
        draw(cv.img);
        EXPECT_EQ(cv.px, before);
    }
}

TEST(RasterMode, WritesKeepTheTopByteZero) {
    // Each call changes one pixel, since a line from x to x + 1 draws only x. In pixel 1, 0x123456
    // ^ 0xABCDEF is 0xB9F9B9, and its complement in 24 bits is 0x460646. Pixel 3 is not drawn on
    // and keeps its 0xFF, so the top byte is cleared by the write and not by some pass over the
    // image.
    Canvas cv(4, 1, 0xFF123456);
    line(cv.img, bounds(cv.img), 0, 0, 1, 0, {0xFFABCDEF, Mode::Copy, 1});
    line(cv.img, bounds(cv.img), 1, 0, 2, 0, {0x00ABCDEF, Mode::NotXor, 1});
    fill_rect(cv.img, bounds(cv.img), {2, 0, 3, 1}, 0xFF000001);
    EXPECT_EQ(cv.px, (std::vector<std::uint32_t>{0x00ABCDEF, 0x00460646, 0x00000001, 0xFF123456}));
}

// Every combination of int32 extremes: no crash, no undefined behaviour (run under the
// sanitizers), and each pixel written at most once, so NotXor twice restores.
TEST(RasterClip, ExtremesWriteEachPixelOnce) {
    // Eight values, so that three bits of i select one: i counts through all 4096 combinations of
    // four coordinates. For i = 10, a is v[2] = -1, b is v[1] = kMin + 1, and c and d are both
    // kMin.
    const int v[] = {kMin, kMin + 1, -1, 0, 1, 5, kMax - 1, kMax};
    std::mt19937 rng(3);
    Canvas cv(12, 9);
    for (auto& p : cv.px) p = rng() & 0xFFFFFF;
    const std::vector<std::uint32_t> before = cv.px;
    const Rect clips[] = {kAll, {2, 1, 9, 7}};
    for (int width : {1, 2, 7, kMax}) {
        Stroke s{0x123456, Mode::NotXor, width};
        Fill f{0x654321, Pattern::Cross, Mode::NotXor};
        for (int i = 0; i < 8 * 8 * 8 * 8; ++i) {
            int a = v[i & 7], b = v[(i >> 3) & 7], c = v[(i >> 6) & 7], d = v[(i >> 9) & 7];
            Rect clip = clips[i & 1];
            // The figures overlap, but inversions can be undone in any order, so repeating the
            // same three restores every pixel. The canvas is not reset between combinations; each
            // starts from the image the last one restored, and ASSERT ends the test as soon as
            // that fails.
            for (int twice = 0; twice < 2; ++twice) {
                line(cv.img, clip, a, b, c, d, s);
                rectangle(cv.img, clip, a, b, c, d, &s, &f);
                ellipse(cv.img, clip, a, b, c, d, &s, &f);
            }
            ASSERT_EQ(cv.px, before) << width << ": " << a << " " << b << " " << c << " " << d;
        }
    }
}

// ---- fill_rect ----------------------------------------------------------------------------

TEST(RasterFillRect, Clipped) {
    // Unlike rectangle, fill_rect fills its box to the edges and does not sort the corners: {1, 1,
    // 4, 3} gives columns 1 to 3 of rows 1 and 2, and a reversed box is empty. The clip {2, 0, 5,
    // 2} leaves columns 2 and 3 of row 1.
    const struct {
        const char* name;
        Rect clip, r;
        std::string want;
    } cases[] = {
        {"inside", kAll, {1, 1, 4, 3}, rows({".....", ".+++.", ".+++.", "....."})},
        {"cut by the clip", {2, 0, 5, 2}, {1, 1, 4, 3}, rows({".....", "..++.", ".....", "....."})},
        {"int32 extremes",
         kAll,
         {kMin, kMin, kMax, kMax},
         rows({"+++++", "+++++", "+++++", "+++++"})},
        {"not normalised: nothing", kAll, {4, 3, 1, 1}, rows({".....", ".....", ".....", "....."})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas cv(width_of(c.want), height_of(c.want));
        fill_rect(cv.img, c.clip, c.r, kBrush);
        EXPECT_EQ(cv.picture(), c.want);
    }
}

// Runs are written with wide stores, aligned first: every length at every start, in both modes,
// changes exactly its pixels.
TEST(RasterFillRect, RunsOfEveryLengthAndStart) {
    // Longer than the furthest run, which ends before 7 + 600 = 607, so there are always untouched
    // pixels behind it to check.
    constexpr int kWidth = 700;
    std::vector<std::uint32_t> px(kWidth);
    Image img{px.data(), kWidth, 1, kWidth};
    for (Mode mode : {Mode::Copy, Mode::NotXor}) {
        const Fill f{kBrush, Pattern::Solid, mode};
        for (int start = 0; start < 8; ++start) {
            for (int n = 0; n <= 600; ++n) {
                // Each length needs fresh paper: NotXor over pixels already in the brush colour
                // would turn them white again.
                std::fill(px.begin(), px.end(), kPaper);
                // The box is one pixel larger on every side because the fill leaves the border
                // out. For start 3 and n 4 it runs from 2 to 8 and fills 3 to 6; for n = 0 it is
                // two pixels wide and has no inside.
                rectangle(img, bounds(img), start - 1, -1, start + n + 1, 2, nullptr, &f);
                for (int x = 0; x < kWidth; ++x) {
                    const bool in = x >= start && x < start + n;
                    ASSERT_EQ(px[std::size_t(x)], in ? kBrush : kPaper)
                        << int(mode) << ": " << n << " from " << start << ", at " << x;
                }
            }
        }
    }
}

// Rows that follow each other in memory are filled as one run: only where the stride is the
// width, and then exactly the rows asked for; beyond the width the rows stay untouched.
TEST(RasterFillRect, WholeRowsAtAnyStride) {
    const Stroke band{kBrush, Mode::Copy, 1000}; // all band: whole rows
    const Fill solid{kBrush, Pattern::Solid, Mode::Copy},
        inverse{kBrush, Pattern::Solid, Mode::NotXor};
    // Four ways to fill whole rows, each limited by the clip it is given. The two fills through
    // rectangle need a box one pixel beyond the image; fill_rect and the outline take the image's
    // own bounds.
    const std::pair<const char*, std::function<void(Image&, Rect)>> fills[] = {
        {"fill_rect", [](Image& i, Rect c) { fill_rect(i, c, bounds(i), kBrush); }},
        {"rectangle's fill",
         [&](Image& i, Rect c) {
             rectangle(i, c, -1, -1, i.width + 1, i.height + 1, nullptr, &solid);
         }},
        {"NotXor fill",
         [&](Image& i, Rect c) {
             rectangle(i, c, -1, -1, i.width + 1, i.height + 1, nullptr, &inverse);
         }},
        {"outline bands",
         [&](Image& i, Rect c) { rectangle(i, c, 0, 0, i.width, i.height, &band, nullptr); }},
    };
    for (auto [w, h] : {std::pair{5, 4}, std::pair{33, 20}}) {
        // With pad 0 the end of one row touches the start of the next in memory. With pad 3 three
        // pixels lie between them that belong to no row and must stay paper.
        for (int pad : {0, 3}) {
            // Either all rows, or all but the first and last: for 5x4 the clip then keeps rows 1
            // and 2, and a joined run must neither start too early nor end too late.
            for (auto [top, bottom] : {std::pair{0, h}, std::pair{1, h - 1}}) {
                for (const auto& [name, draw] : fills) {
                    SCOPED_TRACE(std::string(name) + " " + std::to_string(w) + "x" +
                                 std::to_string(h) + " stride " + std::to_string(w + pad) +
                                 " rows " + std::to_string(top) + "-" + std::to_string(bottom));
                    const int stride = w + pad;
                    // One row more than the image is told about: a run that goes too far lands in
                    // it and is reported as a wrong pixel instead of writing past the vector.
                    std::vector<std::uint32_t> px(std::size_t(stride) * (h + 1), kPaper);
                    Image img{px.data(), w, h, stride};
                    draw(img, Rect{0, top, w, bottom});
                    for (int y = 0; y <= h; ++y)
                        for (int x = 0; x < stride; ++x) {
                            // x < w excludes the padding and y < bottom the extra row, so both are
                            // checked as paper along with the clipped rows.
                            const bool in = x < w && y >= top && y < bottom;
                            ASSERT_EQ(px[std::size_t(y) * stride + x], in ? kBrush : kPaper)
                                << x << "," << y;
                        }
                }
            }
        }
    }
}

} // namespace
} // namespace kb::raster
