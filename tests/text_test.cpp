/*
 * Checks text measuring and drawing by examining the pixels themselves. The fixture opens one face
 * and draws into a fresh canvas whose surrounding guard ring reveals stray writes. Most tests
 * compare two drawings, such as plain against boxed, clipped against full or strips against one
 * piece, so no stored pictures are needed and the checks do not depend on exact glyph shapes.
 * Others rebuild the blending arithmetic per channel or feed in arbitrary bytes.
 */
#include "text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace kb;

namespace {

using kb::raster::Image;
using kb::raster::Rect;
namespace text = kb::text;

constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kGuard = 0x5A5A5A5A; // not a valid XRGB value, so no draw produces it

// A 200x40 image inside a guard ring, so that a write past any edge shows up.
struct Canvas {
    // S is the row length in pixels including the ring on both sides, 200 + 2 * 16 = 232. The
    // storage thus has 72 rows of 232.
    static constexpr int W = 200, H = 40, G = 16, S = W + 2 * G;
    std::vector<std::uint32_t> mem;

    // The whole storage starts as guard value, then the inner area is overwritten with the
    // background, which leaves the ring standing.
    explicit Canvas(std::uint32_t background = kWhite) : mem((H + 2 * G) * S, kGuard) {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) at(x, y) = background;
    }
    // The image points into mem and owns nothing, so the canvas has to outlive it. Passing S as
    // the row length makes the drawing code step over the ring.
    Image image() { return {&at(0, 0), W, H, S}; }
    // Coordinates may reach G pixels beyond the image on each side, which is how the ring is read.
    // The image's origin is element 16 * 232 + 16 = 3728.
    std::uint32_t& at(int x, int y) { return mem[(y + G) * S + x + G]; }
    std::uint32_t at(int x, int y) const { return mem[(y + G) * S + x + G]; }
    bool guard_intact() const {
        for (int y = -G; y < H + G; ++y)
            for (int x = -G; x < W + G; ++x)
                if ((x < 0 || x >= W || y < 0 || y >= H) && at(x, y) != kGuard) return false;
        return true;
    }
    // Compares the ring as well, so a stray write also makes two canvases unequal.
    bool operator==(const Canvas& o) const { return mem == o.mem; }
};

constexpr Rect kWhole = {0, 0, Canvas::W, Canvas::H};

// Right and bottom are exclusive. A rectangle with its edges swapped contains no pixel, which the
// inverted clip case relies on.
bool inside(Rect r, int x, int y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// The face the engine's contract is tried on: DejaVu Sans on Linux, the system's dialog font
// on Windows, which every Windows has.
#ifdef _WIN32
const std::string kFamily = text::default_family();
constexpr bool kExactFamily = false; // GDI may name the face it substitutes for that one
#else
const std::string kFamily = "DejaVu Sans";
constexpr bool kExactFamily = true;
#endif

class TextTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        face = text::open(kFamily, 8, &why);
        // Opening a missing family can succeed with a substitute, so the name is checked too where
        // it is dependable. Without the intended font the tests are skipped, not failed.
        if (!face || (kExactFamily && text::family_name(*face) != kFamily))
            GTEST_SKIP() << "no font " << kFamily << " (Debian: fonts-dejavu-core) " << why;
    }

    // Draws on a new canvas and checks the ring after each call, so tests going through here get
    // that check without asking. A null box leaves the background between the glyphs alone.
    Canvas paint(std::string_view s, int x, int y, std::uint32_t color,
                 const std::uint32_t* box = nullptr, std::uint32_t background = kWhite,
                 Rect clip = kWhole) {
        Canvas c(background);
        Image img = c.image();
        text::draw(img, clip, *face, x, y, s, color, box);
        // EXPECT is required here: ASSERT returns without a value and would not compile in a
        // function that returns a canvas.
        EXPECT_TRUE(c.guard_intact()) << "wrote outside the image";
        return c;
    }

    // The area a box is expected to fill: x and y are its top left corner, not the baseline.
    Rect line_box(std::string_view s, int x, int y) {
        return {x, y, x + text::width(*face, s), y + text::line_height(*face)};
    }

    std::shared_ptr<text::Face> face;
};

TEST_F(TextTest, DefaultFaceOpensOnceAndMeasures) {
    std::string why;
    EXPECT_EQ(text::open(kFamily, 8, &why), face) << "repeated opens share the face";
    EXPECT_GT(text::line_height(*face), 0);
    EXPECT_EQ(text::width(*face, ""), 0);
    EXPECT_GT(text::width(*face, "Hallo"), 0);
}

// An unusable name still yields a face, but an unusable size does not. Zero, negative, NaN,
// infinite and huge sizes must all give null together with a reason.
TEST(TextOpen, UnknownFamilyFallsBackAndBadSizesAreRefused) {
    std::string why;
    for (const char* family : {"", "sans-serif", "No Such Family Qx7", "a:b=c-d,e"}) {
        auto f = text::open(family, 8, &why);
        ASSERT_TRUE(f) << family << ": " << why;
        EXPECT_FALSE(text::family_name(*f).empty()) << family;
    }
    const double bad[] = {0, -8, std::nan(""), std::numeric_limits<double>::infinity(), 1e9};
    for (double points : bad) {
        // Cleared each time so that a message left from the previous size cannot satisfy the
        // check.
        why.clear();
        EXPECT_FALSE(text::open(kFamily, points, &why)) << points;
        EXPECT_FALSE(why.empty()) << points;
    }
}

// The width of a joined string must equal the sum of its parts, which rules out kerning and
// fractional advances that are rounded at the end.
TEST_F(TextTest, WidthIsASumOfWholePixelAdvances) {
    struct Case {
        const char* a;
        const char* b;
    };
    // New pairs must not form a valid UTF-8 sequence across the join: "\xC3" and "\xA4" measure as
    // two characters apart but as one together.
    const Case cases[] = {
        {"Hallo", " Welt"},   {"A", "V"},        {"T", "o"}, // kerning pairs stay unkerned
        {"iiiiiii", "iiiii"}, {"", "x"},         {"\xE4\xF6", "\x80\xDF"},
        {"1", "1234567890"},  {"\x01\x7F", "\t"}};
    for (const Case& c : cases) {
        const std::string ab = std::string(c.a) + c.b;
        EXPECT_EQ(text::width(*face, ab), text::width(*face, c.a) + text::width(*face, c.b))
            << '"' << c.a << "\" + \"" << c.b << '"';
    }
}

// Each sample has to leave some ink, so one made of spaces alone would fail. That includes the
// control bytes in the last entry, which are expected to draw something visible.
const char* const kSamples[] = {"Hallo Welt", "j",         "fjord", "\xC4\xD6\xDC",
                                "g_y|(Q)",    "\x80 \x84", "W",     "\x01\x02"};

TEST_F(TextTest, InkStaysInsideTheLineBoxAndTheBoxFillsExactlyIt) {
    const std::uint32_t box = 0x3366CC;
    for (const char* s : kSamples) {
        SCOPED_TRACE(s);
        const Rect r = line_box(s, 13, 11);
        const Canvas plain = paint(s, 13, 11, kBlack);
        // The plain drawing tells where the ink is, and the boxed one is then judged pixel by
        // pixel: outside the line box still white, inside without ink exactly the box colour, and
        // inked pixels different from it.
        const Canvas boxed = paint(s, 13, 11, kBlack, &box);
        int ink = 0;
        for (int y = 0; y < Canvas::H; ++y)
            for (int x = 0; x < Canvas::W; ++x) {
                const bool inked = plain.at(x, y) != kWhite;
                ink += inked;
                if (!inside(r, x, y)) {
                    ASSERT_FALSE(inked) << "ink at " << x << "," << y;
                    ASSERT_EQ(boxed.at(x, y), kWhite) << x << "," << y;
                } else if (!inked) {
                    ASSERT_EQ(boxed.at(x, y), box) << x << "," << y;
                } else {
                    ASSERT_NE(boxed.at(x, y), box) << "ink lost on the box at " << x << "," << y;
                }
            }
        EXPECT_GT(ink, 0);
    }
}

TEST_F(TextTest, WithoutABoxOnlyCoveredPixelsChange) {
    // A changing grey background shows accidental writes that a uniform one could hide. Levels
    // stay at or below 0x7F, so no pixel starts out white: at x = 1, y = 0 it is 0x070707.
    Canvas pattern(0);
    for (int y = 0; y < Canvas::H; ++y)
        for (int x = 0; x < Canvas::W; ++x)
            pattern.at(x, y) = 0x010101u * ((x * 7 + y * 13) & 0x7F);
    for (const char* s : kSamples) {
        SCOPED_TRACE(s);
        // Black on white serves as the mask: a pixel still white here was not covered, and must
        // keep its pattern value below although the text is now drawn in white.
        const Canvas coverage = paint(s, 2, 3, kBlack);
        Canvas c = pattern;
        Image img = c.image();
        text::draw(img, kWhole, *face, 2, 3, s, 0xFFFFFF, nullptr);
        for (int y = 0; y < Canvas::H; ++y)
            for (int x = 0; x < Canvas::W; ++x)
                if (coverage.at(x, y) == kWhite) {
                    ASSERT_EQ(c.at(x, y), pattern.at(x, y)) << x << "," << y;
                }
    }
}

// The coverage a of each pixel is read off white drawn on black; every other colour pair must
// then give exactly (src * a + dst * (255 - a)) / 255 in each channel.
TEST_F(TextTest, GlyphsBlendTheirCoverageChannelByChannel) {
    const char* s = "Hallo Welt_|(Qs)";
    // With source 255 and destination 0 the formula reduces to a, so each channel holds the
    // coverage directly.
    const Canvas alpha = paint(s, 4, 6, kWhite, nullptr, kBlack);
    int full = 0;
    // This walks the guard ring as well, which does no harm because the guard value is not white.
    for (std::uint32_t v : alpha.mem) full += v == kWhite;
    ASSERT_GT(full, 0) << "no fully covered pixel";

    struct Case {
        std::uint32_t color, background;
    };
    const Case cases[] = {{kBlack, kWhite},
                          {0xFF0000, kWhite},
                          {0x123456, 0xFEDCBA},
                          {0x00FF7F, 0x800080},
                          {0xFF123456, 0x00ABCDEF}}; // top byte ignored
    for (const Case& c : cases) {
        SCOPED_TRACE(c.color);
        const Canvas got = paint(s, 4, 6, c.color, nullptr, c.background);
        for (int y = 0; y < Canvas::H; ++y)
            for (int x = 0; x < Canvas::W; ++x) {
                const std::uint32_t a = alpha.at(x, y) & 0xFF;
                // All three channels must carry the same coverage; subpixel smoothing with a
                // separate value per channel would fail here.
                ASSERT_EQ(alpha.at(x, y), a * 0x010101u) << "coverage is grey";
                std::uint32_t want = 0;
                for (int shift : {0, 8, 16}) {
                    const std::uint32_t src = (c.color >> shift) & 0xFF;
                    const std::uint32_t dst = (c.background >> shift) & 0xFF;
                    // The division truncates. For 0x12 on 0xFE with a = 128 the sum is 18 * 128 +
                    // 254 * 127 = 34562, and dividing by 255 gives 135, not 136. The top byte of a
                    // blended pixel is expected to be 0.
                    want |= ((src * a + dst * (255 - a)) / 255) << shift;
                }
                // An uncovered pixel is not written, so it keeps the whole background value,
                // including a top byte the channel loop leaves out.
                if (a == 0) want = c.background;
                ASSERT_EQ(got.at(x, y), want) << x << "," << y << " coverage " << a;
            }
    }
}

TEST_F(TextTest, Windows1252AndUtf8DrawTheSame) {
    struct Case {
        const char* cp1252;
        const char* utf8;
        const char* other; // must look different, so that drawing nothing cannot pass
    };
    // The literals are split before "e" and "ja" where needed because a hexadecimal escape takes
    // in as many hex digits as follow: "\xDF" directly before "e" would be read as one oversized
    // escape. In the last row 0xC3 announces a two-byte sequence, but the bracket cannot continue
    // it.
    const Case cases[] = {
        {"\xE4", "\xC3\xA4", "a"},
        {"\x80", "\xE2\x82\xAC", "E"},
        {"Gr\xFC\xDF"
         "e \x84ja\x93",
         "Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x80\x9Eja\xE2\x80\x9C",
         "Grusse \"ja\""},
        {"\xC3(", "\xC3\x83(", "A("}, // not valid UTF-8, so read as Windows-1252
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(text::width(*face, c.cp1252), text::width(*face, c.utf8));
        const Canvas a = paint(c.cp1252, 5, 5, kBlack);
        EXPECT_TRUE(a == paint(c.utf8, 5, 5, kBlack));
        EXPECT_FALSE(a == paint(c.other, 5, 5, kBlack));
    }
}

// Clipped drawing equals the unclipped one inside the clip and leaves everything else alone.
TEST_F(TextTest, ClippingKeepsToTheClipAtAnyCoordinates) {
    struct Case {
        const char* name;
        const char* s;
        int x, y;
        Rect clip;
    };
    // The width of this rectangle does not fit in an int, so clipping must work by comparing edges
    // and not by subtracting them.
    const Rect huge = {INT_MIN, INT_MIN, INT_MAX, INT_MAX};
    // Positions near INT_MAX make x plus the text width, or y plus the line height, exceed an int.
    // In the rows clipped to kWhole both drawings below are the same call, so there the guard
    // check in paint carries the weight.
    const Case cases[] = {
        {"left edge", "Hallo Welt", -20, 10, kWhole},
        {"top edge", "Hallo Welt", 30, -6, kWhole},
        {"right edge", "Hallo Welt", 170, 10, kWhole},
        {"bottom edge", "Hallo Welt", 30, 33, kWhole},
        {"inner clip", "Hallo Welt", 40, 10, {50, 12, 70, 20}},
        {"glyphs leaning back into the clip", "jjjjjjjj", 40, 10, {0, 0, 46, 40}},
        {"clip beyond image", "Hallo Welt", -3, 30, {-1000, -1000, 1000, 1000}},
        {"clip right of image", "Hallo Welt", 10, 10, {300, 0, 400, 40}},
        {"clip above image", "Hallo Welt", 10, 10, {0, -50, 200, -10}},
        {"inverted clip", "Hallo Welt", 10, 10, {120, 30, 20, 5}},
        {"huge clip", "Hallo Welt", 10, 10, huge},
        {"x near max", "Hallo Welt", INT_MAX - 3, 10, huge},
        {"x at min", "Hallo Welt", INT_MIN, 10, huge},
        {"y near max", "Hallo Welt", 10, INT_MAX - 2, huge},
        {"y at min", "Hallo Welt", 10, INT_MIN, huge},
        {"both at max", "Hallo Welt", INT_MAX, INT_MAX, kWhole},
    };
    const std::uint32_t box = 0xEEDD00;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Canvas full = paint(c.s, c.x, c.y, kBlack, &box);
        // Inside the clip the pixel must match the full drawing, and elsewhere the white
        // background must remain. For an empty or inverted clip that means the entire canvas stays
        // white.
        const Canvas got = paint(c.s, c.x, c.y, kBlack, &box, kWhite, c.clip);
        for (int y = 0; y < Canvas::H; ++y)
            for (int x = 0; x < Canvas::W; ++x)
                ASSERT_EQ(got.at(x, y), inside(c.clip, x, y) ? full.at(x, y) : kWhite)
                    << x << "," << y;
    }
}

// Narrow strips take other paths through the blending than one wide draw; the pieces must
// still add up to exactly the same picture.
TEST_F(TextTest, DrawingInStripsGivesTheSamePicture) {
    const std::uint32_t box = 0x406080;
    for (const char* s : {"Hallo Welt_|(Qs)", "fjord \xC4\xD6\xDC\x80"}) {
        const Canvas whole = paint(s, 3, 7, 0xC02010, &box, 0xF0E0D0);
        // Widths 3 and 7 do not divide 200, so their last strip reaches past the image, for
        // example from 198 to 201, and has to be cut at its edge.
        for (int strip : {1, 2, 3, 5, 7}) {
            Canvas pieces(0xF0E0D0);
            // One image is kept for all strips, so a piece that spilled over its clip would blend
            // some pixels twice and spoil the comparison.
            Image img = pieces.image();
            for (int left = 0; left < Canvas::W; left += strip)
                text::draw(img, {left, 0, left + strip, Canvas::H}, *face, 3, 7, s, 0xC02010, &box);
            EXPECT_TRUE(pieces == whole) << s << " in strips of " << strip;
        }
    }
}

TEST_F(TextTest, ArbitraryBytesMeasureAndDraw) {
    // Holds all 256 byte values in ascending order, zero included, so text must not end at a zero
    // byte. No lead byte is followed by a continuation byte here, which is why the single widths
    // add up.
    std::string all;
    int sum = 0;
    for (int b = 0; b < 256; ++b) {
        all += char(b);
        sum += text::width(*face, std::string(1, char(b)));
    }
    EXPECT_EQ(text::width(*face, all), sum);

    std::mt19937 rng(7);
    std::string bytes(1'000'000, '\0');
    for (char& c : bytes) c = char(rng());
    std::string utf8; // valid UTF-8 over all planes, mostly characters the font lacks
    while (utf8.size() < 1'000'000) {
        char32_t u = rng() % 0x110000;
        // Surrogates, 0xD800 to 0xDFFF, have no valid UTF-8 form and would turn the string into
        // the invalid case already covered by the random bytes.
        if (u >= 0xD800 && u < 0xE000) continue;
        if (u < 0x80) {
            utf8 += char(u);
        } else if (u < 0x800) {
            // Shifts bind tighter than the bitwise or, so the lead byte is 0xC0 | (u >> 6). For u
            // = 0xE4 this gives 0xC3 and then 0xA4.
            utf8 += {char(0xC0 | u >> 6), char(0x80 | (u & 0x3F))};
        } else if (u < 0x10000) {
            // Three bytes carry 4, 6 and 6 bits: 0x20AC becomes 0xE2, 0x82, 0xAC.
            utf8 += {char(0xE0 | u >> 12), char(0x80 | (u >> 6 & 0x3F)), char(0x80 | (u & 0x3F))};
        } else {
            utf8 += {char(0xF0 | u >> 18), char(0x80 | (u >> 12 & 0x3F)),
                     char(0x80 | (u >> 6 & 0x3F)), char(0x80 | (u & 0x3F))};
        }
    }
    const std::uint32_t box = 0xC0FFEE;
    for (const std::string* s : {&all, &bytes, &utf8}) {
        const int w = text::width(*face, *s);
        ASSERT_GT(w, 0);
        // The second start puts the end of the text at column 100. For a long string nearly all
        // glyphs then lie far left of the image, and the right half must stay white.
        for (int x : {0, Canvas::W / 2 - w}) { // the head, then the tail of the string
            const Canvas c = paint(*s, x, 4, kBlack, &box);
            const Rect r = {x, 4, x + w, 4 + text::line_height(*face)};
            // Blending black onto this box colour can never give white, as red stays at or below
            // 0xC0. White therefore marks exactly the pixels outside the line box, whatever the
            // glyphs look like.
            for (int y = 0; y < Canvas::H; ++y)
                for (int px = 0; px < Canvas::W; ++px)
                    ASSERT_EQ(c.at(px, y) == kWhite, !inside(r, px, y)) << px << "," << y;
        }
    }
}

} // namespace
