// PNG output without libpng, for the systems that lack it (MinGW-w64): zlib's stored blocks,
// so no compressor is needed, with its CRC-32 and Adler-32. The pixels decode to the same
// values as libpng's file of the same picture; the file is larger.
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
    std::uint32_t a = 1, b = 0;
    for (std::size_t at = 0; at < raw.size() || at == 0;) {
        const std::size_t n = std::min<std::size_t>(raw.size() - at, 65535);
        const bool last = at + n == raw.size();
        z += static_cast<char>(last ? 1 : 0);
        z += static_cast<char>(n & 0xFF), z += static_cast<char>(n >> 8);
        z += static_cast<char>(~n & 0xFF), z += static_cast<char>((~n >> 8) & 0xFF);
        z.append(raw, at, n);
        for (std::size_t i = at; i < at + n; ++i) {
            a = (a + static_cast<unsigned char>(raw[i])) % 65521;
            b = (b + a) % 65521;
        }
        at += n;
        if (last) break;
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
