// The PNG reader and writer of the Windows build (it has no libpng) against libpng on the same
// pictures: what either writes, the other reads back pixel for pixel, for every deflate block
// kind, filter and colour type libpng makes; damaged files are refused without a crash.
#include "pngfile.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

// A drawing: white, a few runs of one colour, a band of noise.
std::vector<std::uint32_t> drawing(int w, int h, unsigned seed) {
    // A fixed seed gives the same picture on every run and platform, so a failure can be repeated.
    std::mt19937 rng(seed);
    std::vector<std::uint32_t> p(static_cast<std::size_t>(w) * h, 0xFFFFFF);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint32_t& v = p[static_cast<std::size_t>(y) * w + x];
            // Row 0 satisfies the first test, so even a 1 x 1 drawing holds a coloured pixel.
            if (y % 7 == 0 || x == y) v = 0x204080;
            // Comes last so that noise covers the lines. For h = 97 it fills rows 49 to 52; for h
            // = 3 only row 2; for h = 1 none. The mask keeps the top byte zero, as both readers
            // return it.
            if (y > h / 2 && y < h / 2 + 5) v = rng() & 0xFFFFFF;
        }
    return p;
}

// Written by libpng with one filter and zlib level for all rows.
void write_libpng(const std::string& path, const std::vector<std::uint32_t>& pixels, int w, int h,
                  int colour, int filter, int level) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    const int channels = colour == PNG_COLOR_TYPE_GRAY         ? 1
                         : colour == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                         : colour == PNG_COLOR_TYPE_RGB        ? 3
                                                               : 4;
    // Built before setjmp: a longjmp out of libpng must not skip the destructor of an object made
    // inside the block.
    std::vector<png_byte> row(static_cast<std::size_t>(w) * channels);
    // libpng reports an error by jumping back here with a nonzero value, which skips the block and
    // goes straight to the cleanup.
    if (!setjmp(png_jmpbuf(png))) {
        png_init_io(png, f);
        png_set_IHDR(png, info, w, h, 8, colour, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        // The filter is a bit mask: with a single bit every row uses that filter, with
        // PNG_ALL_FILTERS libpng picks one for each row. It has to be set before the first row is
        // written.
        png_set_filter(png, 0, filter);
        png_set_compression_level(png, level);
        png_write_info(png, info);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const std::uint32_t v = pixels[static_cast<std::size_t>(y) * w + x];
                png_byte* o = &row[static_cast<std::size_t>(x) * channels];
                // Grey keeps only the lowest byte: 0x204080 is stored as 0x80.
                if (channels < 3) {
                    o[0] = static_cast<png_byte>(v);
                } else {
                    o[0] = static_cast<png_byte>(v >> 16);
                    o[1] = static_cast<png_byte>(v >> 8);
                    o[2] = static_cast<png_byte>(v);
                }
                // Two and four channels are the kinds with alpha, which comes last. Half
                // transparent instead of opaque, so a reader that blended the colours instead of
                // dropping alpha would fail the comparison.
                if (channels % 2 == 0) o[channels - 1] = 0x80;
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// Returns an empty vector on failure and leaves w and h alone; as no drawing here is empty,
// comparing the result with one then fails.
std::vector<std::uint32_t> read_libpng(const std::string& path, int& w, int& h) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    std::vector<std::uint32_t> pixels;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return pixels;
    // Must be set between begin and finish: PNG_IMAGE_SIZE depends on it, and libpng converts to
    // three bytes a pixel because of it.
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return pixels;
    w = static_cast<int>(image.width), h = static_cast<int>(image.height);
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
        pixels.push_back(std::uint32_t{rgb[i]} << 16 | std::uint32_t{rgb[i + 1]} << 8 | rgb[i + 2]);
    return pixels;
}

std::string file(const std::string& name) { return testing::TempDir() + "/kb-png-" + name; }

TEST(OwnPng, ReadsWhatLibpngWrites) {
    struct Case {
        const char* name;
        int colour, filter, level;
    } cases[] = {
        {"stored", PNG_COLOR_TYPE_RGB, PNG_FILTER_NONE, 0},
        {"fixed", PNG_COLOR_TYPE_RGB, PNG_FILTER_NONE, 1},
        {"sub", PNG_COLOR_TYPE_RGB, PNG_FILTER_SUB, 9},
        {"up", PNG_COLOR_TYPE_RGB, PNG_FILTER_UP, 6},
        {"avg", PNG_COLOR_TYPE_RGB, PNG_FILTER_AVG, 6},
        {"paeth", PNG_COLOR_TYPE_RGB, PNG_FILTER_PAETH, 6},
        {"all", PNG_COLOR_TYPE_RGB, PNG_ALL_FILTERS, 6},
        {"rgba", PNG_COLOR_TYPE_RGBA, PNG_ALL_FILTERS, 6},
        {"grau", PNG_COLOR_TYPE_GRAY, PNG_ALL_FILTERS, 6},
        {"grau-alpha", PNG_COLOR_TYPE_GRAY_ALPHA, PNG_FILTER_PAETH, 6},
    };
    // A row is 1 + 301 * 3 = 904 bytes in RGB, the picture 87688. A stored deflate block holds at
    // most 65535, so the "stored" case needs more than one.
    const int w = 301, h = 97;
    const std::vector<std::uint32_t> p = drawing(w, h, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file(c.name);
        write_libpng(path, p, w, h, c.colour, c.filter, c.level);
        std::vector<std::uint32_t> want = p;
        // Grey comes back with the one stored byte in all three colours: 0x204080 was written as
        // 0x80 and is expected as 0x808080.
        if (c.colour == PNG_COLOR_TYPE_GRAY || c.colour == PNG_COLOR_TYPE_GRAY_ALPHA)
            for (std::uint32_t& v : want) v = (v & 0xFF) * 0x010101u;
        std::vector<std::uint32_t> got;
        int gw = 0, gh = 0;
        ASSERT_TRUE(kbrun::read_png(path, got, gw, gh));
        EXPECT_EQ(gw, w);
        EXPECT_EQ(gh, h);
        EXPECT_EQ(got, want);
    }
}

TEST(OwnPng, LibpngReadsWhatItWrites) {
    // A single pixel, a large picture and a very wide, low one. The first element names the pair
    // type, so the others can be plain braces.
    for (auto [w, h] : {std::pair{1, 1}, {640, 480}, {1000, 3}}) {
        const std::vector<std::uint32_t> p = drawing(w, h, static_cast<unsigned>(w));
        const std::string path = file("eigen");
        std::string why;
        ASSERT_TRUE(kbrun::write_png(path, p, w, h, &why)) << why;
        int lw = 0, lh = 0, ow = 0, oh = 0;
        // libpng judges the file first, so an error that our writer and reader share cannot hide
        // behind the round trip below.
        EXPECT_EQ(read_libpng(path, lw, lh), p);
        std::vector<std::uint32_t> own;
        ASSERT_TRUE(kbrun::read_png(path, own, ow, oh));
        EXPECT_EQ(own, p);
        EXPECT_EQ(std::pair(ow, oh), std::pair(w, h));
    }
}

// Cut short or with a byte changed: refused. A changed byte of the compressed data under a
// CRC made right again may decode to other pixels, but never crashes or writes out of bounds.
TEST(OwnPng, RefusesDamagedFiles) {
    const int w = 120, h = 40;
    const std::string good = file("gut"), bad = file("kaputt");
    write_libpng(good, drawing(w, h, 2), w, h, PNG_COLOR_TYPE_RGB, PNG_ALL_FILTERS, 9);
    std::ifstream in(good, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::uint32_t> p;
    int pw = 0, ph = 0;
    // Starts with an empty file. The last cut removes at most seven bytes, all from the twelve of
    // the IEND chunk, so a file with complete pixel data but no proper end must be refused too.
    for (std::size_t cut = 0; cut < bytes.size(); cut += 7) {
        // The temporary stream closes at the end of the statement, so the bytes are on file before
        // read_png opens it.
        std::ofstream(bad, std::ios::binary) << bytes.substr(0, cut);
        EXPECT_FALSE(kbrun::read_png(bad, p, pw, ph)) << "cut at " << cut;
    }
    // Starts behind the eight signature bytes. The change hits a chunk's length, type, data or
    // CRC, and the XOR with a nonzero value always alters the byte.
    for (std::size_t at = 8; at < bytes.size(); at += 5) {
        std::string changed = bytes;
        changed[at] = static_cast<char>(changed[at] ^ 0x5A);
        std::ofstream(bad, std::ios::binary) << changed;
        EXPECT_FALSE(kbrun::read_png(bad, p, pw, ph)) << "changed at " << at;
    }
    // A chunk is length, type, data, CRC; the four length bytes stand before the type.
    const std::size_t idat = bytes.find("IDAT") - 4;
    // Big-endian. The casts to unsigned char stop a negative char from spreading its sign bits
    // over the higher bytes.
    const std::uint32_t len = static_cast<unsigned char>(bytes[idat]) << 24 |
                              static_cast<unsigned char>(bytes[idat + 1]) << 16 |
                              static_cast<unsigned char>(bytes[idat + 2]) << 8 |
                              static_cast<unsigned char>(bytes[idat + 3]);
    for (std::size_t at = idat + 8; at < idat + 8 + len; ++at) {
        std::string changed = bytes;
        changed[at] = static_cast<char>(changed[at] ^ 0x21);
        // The CRC covers type and data but not the length, hence the start at idat + 4 and the
        // four extra bytes.
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(&changed[idat + 4]), len + 4);
        for (int i = 0; i < 4; ++i)
            changed[idat + 8 + len + i] = static_cast<char>(crc >> (24 - 8 * i));
        std::ofstream(bad, std::ios::binary) << changed;
        // Both outcomes are allowed, but an accepted file must give all 120 * 40 = 4800 pixels,
        // since the header is unchanged.
        if (kbrun::read_png(bad, p, pw, ph)) {
            EXPECT_EQ(p.size(), std::size_t{w} * h);
        }
    }
    EXPECT_FALSE(kbrun::read_png(file("gibt-es-nicht"), p, pw, ph));
}

} // namespace
