// PNG output without libpng, for the systems that lack it (MinGW-w64): one deflate block with
// the fixed codes and runs of one pixel as its only matches, with zlib's CRC-32 and Adler-32.
// The pixels decode to the same values as libpng's file of the same picture.
#include "pngfile.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <unistd.h>

namespace kbrun {

namespace {

const std::array<std::uint32_t, 256>& crc_table() {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

void put32(std::string& s, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>(v >> shift);
}

// One chunk: its length, type, data and the CRC over type and data.
void chunk(std::string& out, const char* type, const std::string& data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    const std::string body = type + data;
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : body) c = crc_table()[(c ^ b) & 0xFF] ^ (c >> 8);
    out += body;
    put32(out, c ^ 0xFFFFFFFFu);
}

// Deflate bits, least significant first.
struct Bits {
    std::string& out;
    std::uint32_t buffer = 0;
    int count = 0;
    void put(std::uint32_t value, int n) {
        buffer |= value << count;
        count += n;
        for (; count >= 8; count -= 8, buffer >>= 8) out += static_cast<char>(buffer & 0xFF);
    }
    // A Huffman code goes most significant bit first.
    void code(std::uint32_t value, int n) {
        std::uint32_t reversed = 0;
        for (int i = 0; i < n; ++i) reversed |= ((value >> i) & 1) << (n - 1 - i);
        put(reversed, n);
    }
    void literal(int v) { // the fixed code of a literal or length symbol
        if (v < 144)
            code(0x30 + v, 8);
        else if (v < 256)
            code(0x190 + (v - 144), 9);
        else if (v < 280)
            code(v - 256, 7);
        else
            code(0xC0 + (v - 280), 8);
    }
    void flush() {
        if (count > 0) out += static_cast<char>(buffer & 0xFF);
        buffer = 0, count = 0;
    }
};

// One block with the fixed codes, whose only matches repeat the pixel before (distance 3):
// a drawing's runs of one colour shrink to a few bits each, with no search at all.
void deflate_fixed(const std::string& raw, std::string& z) {
    static const int kBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const int kExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                   2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    Bits bits{z};
    bits.put(1, 1); // the last block
    bits.put(1, 2); // fixed codes
    const std::size_t n = raw.size();
    for (std::size_t i = 0; i < n;) {
        std::size_t run = 0;
        while (i >= 3 && i + run < n && run < 258 && raw[i + run] == raw[i + run - 3]) ++run;
        if (run < 3) {
            bits.literal(static_cast<unsigned char>(raw[i++]));
            continue;
        }
        int k = 28;
        while (kBase[k] > static_cast<int>(run)) --k;
        bits.literal(257 + k);
        bits.put(static_cast<std::uint32_t>(static_cast<int>(run) - kBase[k]), kExtra[k]);
        bits.code(2, 5); // distance 3
        i += run;
    }
    bits.literal(256);
    bits.flush();
}

std::string encode(const std::vector<std::uint32_t>& pixels, int width, int height) {
    // The raw rows, each after its filter byte (0: none).
    std::string raw;
    raw.reserve((static_cast<std::size_t>(width) * 3 + 1) * height);
    for (int y = 0; y < height; ++y) {
        raw += '\0';
        const std::uint32_t* p = &pixels[static_cast<std::size_t>(y) * width];
        for (int x = 0; x < width; ++x) {
            raw += static_cast<char>(p[x] >> 16);
            raw += static_cast<char>(p[x] >> 8);
            raw += static_cast<char>(p[x]);
        }
    }
    std::string z = "\x78\x01"; // deflate, 32 KB window, no dictionary
    deflate_fixed(raw, z);
    std::uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put32(z, (b << 16) | a);

    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    put32(header, static_cast<std::uint32_t>(width));
    put32(header, static_cast<std::uint32_t>(height));
    header +=
        std::string("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB, deflate, no filter, no interlace
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", "");
    return png;
}

bool write_to(std::FILE* f, const std::vector<std::uint32_t>& pixels, int width, int height,
              std::string* why) {
    if (!f) {
        if (why) *why = "die Datei lässt sich nicht anlegen";
        return false;
    }
    const std::string png = encode(pixels, width, height);
    bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    if (std::fclose(f) != 0) ok = false;
    if (!ok && why) *why = "das Bild ließ sich nicht schreiben";
    return ok;
}

} // namespace

bool write_png(int fd, const std::vector<std::uint32_t>& pixels, int width, int height,
               std::string* why) {
    std::FILE* f = fdopen(fd, "wb");
    if (!f) close(fd);
    return write_to(f, pixels, width, height, why);
}

bool write_png(const std::string& path, const std::vector<std::uint32_t>& pixels, int width,
               int height, std::string* why) {
    return write_to(std::fopen(path.c_str(), "wb"), pixels, width, height, why);
}

} // namespace kbrun
