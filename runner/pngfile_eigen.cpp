// PNG without libpng, for the systems that lack it (MinGW-w64). Written: one deflate block with
// the fixed codes and runs of one pixel as its only matches, with zlib's CRC-32 and Adler-32;
// the pixels decode to the same values as libpng's file of the same picture. Read: 8-bit
// grey, RGB and their alpha forms, not interlaced, every deflate block kind and every filter.
#include "pngfile.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace kbrun {

namespace {

// Table for CRC-32 a byte at a time, built once on first use: t[n] is n after eight shift steps.
// For n = 128, seven steps shift the bit down to 1 and the eighth gives 0xEDB88320.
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

// Most significant byte first, as PNG and zlib's checksum want it: 258 becomes 00 00 01 02.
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
    // `value` must have no bits above its lowest `n`, since nothing masks it and they would spill
    // into the next code.
    void put(std::uint32_t value, int n) {
        buffer |= value << count;
        count += n;
        for (; count >= 8; count -= 8, buffer >>= 8) out += static_cast<char>(buffer & 0xFF);
    }
    // A Huffman code goes most significant bit first.
    void code(std::uint32_t value, int n) {
        // put sends the lowest bit first, so the code is mirrored: literal 0 is 0x30 in 8 bits,
        // 00110000, and goes in as 00001100.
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
    // Fills the last byte with zero bits, so that the Adler-32 after the block starts on a byte
    // boundary.
    void flush() {
        if (count > 0) out += static_cast<char>(buffer & 0xFF);
        buffer = 0, count = 0;
    }
};

// One block with the fixed codes, whose only matches repeat the pixel before (distance 3):
// a drawing's runs of one colour shrink to a few bits each, with no search at all.
void deflate_fixed(const std::string& raw, std::string& z) {
    // Indexed by length symbol minus 257: the shortest length of each symbol, and below it how
    // many extra bits choose within its range. Length 20 has k = 12, base 19, so symbol 269 and
    // the value 1 in 2 bits.
    static const int kBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const int kExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                   2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    Bits bits{z};
    bits.put(1, 1); // the last block
    bits.put(1, 2); // fixed codes
    const std::size_t n = raw.size();
    for (std::size_t i = 0; i < n;) {
        // Counts the bytes equal to those three before, up to 258, the longest match deflate has.
        // In a first row of 100 white pixels the filter byte and three bytes 0xFF go out as
        // literals, and the other 297 as matches of 258 and 39.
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
    // Adler-32 runs over the raw rows with their filter bytes, not the compressed data: `a` sums
    // the bytes from 1, `b` sums the values of `a`.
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

// Encodes the whole picture in memory, then writes it in one call. Takes over `f` and closes it on
// success and failure; a null `f` only sets the reason.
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

// ---- reading ----------------------------------------------------------------------------

// Deflate's decoder (RFC 1951), bounded: it never writes more than `limit` bytes.
class Inflater {
  public:
    Inflater(const std::string& in, std::size_t at, std::size_t limit)
        : in_(in), at_(at), limit_(limit) {}

    // Decodes block after block until one is marked last. A failure in a helper sets bad_, which
    // stops the loops, so bits and decode may return a dummy 0 and leave the check to their
    // caller.
    bool run(std::string& out) {
        for (bool last = false; !last && !bad_;) {
            last = bits(1);
            const int kind = bits(2);
            if (kind == 0)
                stored(out);
            else if (kind == 1)
                fixed(out);
            else if (kind == 2)
                dynamic(out);
            else
                bad_ = true;
        }
        return !bad_;
    }

  private:
    struct Code {
        // `count[n]` is how many symbols have codes of n bits; `symbol` lists the coded symbols by
        // code length, then by value, which is all decode needs.
        std::array<short, 16> count{};
        std::array<short, 320> symbol{};
    };

    // Takes `need` bits, the first read lowest, loading bytes only as required. So fewer than 8
    // bits are left over after a call, and the largest request, 13, fits the 32-bit buffer. At the
    // end of the input it sets bad_ and returns 0.
    int bits(int need) {
        std::uint32_t v = buffer_;
        while (count_ < need) {
            if (at_ >= in_.size()) {
                bad_ = true;
                return 0;
            }
            v |= std::uint32_t{static_cast<unsigned char>(in_[at_++])} << count_;
            count_ += 8;
        }
        buffer_ = v >> need;
        count_ -= need;
        return static_cast<int>(v & ((1u << need) - 1));
    }

    // Canonical codes from their lengths; false when the lengths over-fill the code space.
    static bool make(Code& c, const short* length, int n) {
        c.count.fill(0);
        for (int s = 0; s < n; ++s) ++c.count[length[s]];
        // `left` is the number of free codes at each length: it doubles with each further bit and
        // loses the codes used. Below zero there are too many; a remainder is accepted, which the
        // 30 distance codes of fixed need.
        int left = 1;
        for (int len = 1; len < 16; ++len) {
            left = left * 2 - c.count[len];
            if (left < 0) return false;
        }
        std::array<short, 16> offset{};
        for (int len = 1; len < 15; ++len) offset[len + 1] = offset[len] + c.count[len];
        for (int s = 0; s < n; ++s)
            if (length[s]) c.symbol[offset[length[s]]++] = static_cast<short>(s);
        return true;
    }

    // Reads one code bit by bit. `first` is the lowest code of the current length and `index` its
    // place in `symbol`. With the fixed codes, 00110000 finds nothing at 7 bits (code 24, but the
    // 24 codes are 0 to 23); at 8 bits `code` and `first` are both 48 and `index` is 24, giving
    // symbol[24], literal 0. No match in 15 bits is an error.
    int decode(const Code& c) {
        int code = 0, first = 0, index = 0;
        for (int len = 1; len < 16 && !bad_; ++len) {
            code |= bits(1);
            const int n = c.count[len];
            if (code - n < first) return c.symbol[index + (code - first)];
            index += n;
            first = (first + n) << 1;
            code <<= 1;
        }
        bad_ = true;
        return 0;
    }

    void stored(std::string& out) {
        // bits leaves fewer than 8 bits unread, so dropping them skips only the padding, and at_
        // is already at the next whole byte.
        buffer_ = 0, count_ = 0; // to the byte boundary
        if (at_ + 4 > in_.size()) {
            bad_ = true;
            return;
        }
        const auto byte = [&](std::size_t i) {
            return static_cast<unsigned>(static_cast<unsigned char>(in_[at_ + i]));
        };
        const unsigned len = byte(0) | byte(1) << 8, nlen = byte(2) | byte(3) << 8;
        at_ += 4;
        if ((len ^ 0xFFFFu) != nlen || at_ + len > in_.size() || out.size() + len > limit_) {
            bad_ = true;
            return;
        }
        out.append(in_, at_, len);
        at_ += len;
    }

    // Decodes literals and matches until symbol 256 ends the block. Leaving the loop by break
    // means broken data or a passed limit, and falls through to setting bad_.
    void codes(std::string& out, const Code& lengths, const Code& distances) {
        static const short kBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                        15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                        67, 83, 99, 115, 131, 163, 195, 227, 258};
        static const short kExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                         2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        static const int kDistance[30] = {
            1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
            193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
        static const short kDistanceExtra[30] = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                 4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
        while (!bad_) {
            const int symbol = decode(lengths);
            if (bad_ || symbol == 256) return;
            if (symbol < 256) {
                if (out.size() >= limit_) break;
                out += static_cast<char>(symbol);
                continue;
            }
            const int k = symbol - 257;
            // The fixed code also has symbols 286 and 287, which stand for no length.
            if (k >= 29) break;
            const std::size_t len = static_cast<std::size_t>(kBase[k] + bits(kExtra[k]));
            const int d = decode(distances);
            if (bad_ || d >= 30) break;
            const std::size_t dist =
                static_cast<std::size_t>(kDistance[d] + bits(kDistanceExtra[d]));
            if (bad_ || dist > out.size() || out.size() + len > limit_) break;
            // Byte by byte, because a match may overlap what it writes: distance 3 and length 258
            // repeat one pixel 86 times.
            for (std::size_t i = 0; i < len; ++i) out += out[out.size() - dist];
        }
        bad_ = true;
    }

    void fixed(std::string& out) {
        // Built once from the fixed lengths, the ones Bits::literal writes. Two of the 32 five-bit
        // distance codes stay unassigned, and decode rejects them.
        static const std::pair<Code, Code> kFixed = [] {
            std::pair<Code, Code> c;
            short length[288];
            for (int s = 0; s < 288; ++s) length[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
            make(c.first, length, 288);
            short distance[30];
            std::fill(distance, distance + 30, short{5});
            make(c.second, distance, 30);
            return c;
        }();
        codes(out, kFixed.first, kFixed.second);
    }

    void dynamic(std::string& out) {
        static const int kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                       11, 4,  12, 3, 13, 2, 14, 1, 15};
        const int nlen = bits(5) + 257, ndist = bits(5) + 1, ncode = bits(4) + 4;
        if (bad_ || nlen > 286 || ndist > 30) {
            bad_ = true;
            return;
        }
        // First holds the 19 lengths of the code for code lengths, then is overwritten by the at
        // most 286 + 30 = 316 lengths read with it.
        short length[320] = {};
        for (int i = 0; i < ncode; ++i) length[kOrder[i]] = static_cast<short>(bits(3));
        Code lencode, distcode;
        if (bad_ || !make(lencode, length, 19)) {
            bad_ = true;
            return;
        }
        int i = 0;
        while (i < nlen + ndist && !bad_) {
            const int symbol = decode(lencode);
            if (symbol < 16) {
                length[i++] = static_cast<short>(symbol);
                continue;
            }
            short repeated = 0;
            int times = 0;
            // 16 repeats the length before, 3 to 6 times, so it cannot come first; 17 and 18 write
            // 3 to 10 and 11 to 138 zeros.
            if (symbol == 16) {
                if (i == 0) break;
                repeated = length[i - 1];
                times = 3 + bits(2);
            } else {
                times = symbol == 17 ? 3 + bits(3) : 11 + bits(7);
            }
            // Breaking out leaves `i` short of the total, which the check after the loop turns
            // into an error. A repeat may run from the literal lengths into the distance lengths.
            if (i + times > nlen + ndist) break;
            while (times--) length[i++] = repeated;
        }
        // Without a code for 256 the block could never end.
        if (bad_ || i != nlen + ndist || length[256] == 0 || !make(lencode, length, nlen) ||
            !make(distcode, length + nlen, ndist)) {
            bad_ = true;
            return;
        }
        codes(out, lencode, distcode);
    }

    const std::string& in_;
    std::size_t at_;
    std::size_t limit_;
    std::uint32_t buffer_ = 0;
    int count_ = 0;
    bool bad_ = false;
};

std::uint32_t get32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
    return v;
}

// Chooses whichever of left, above and upper left is nearest to a + b - c; ties go to a, then b,
// an order the encoder must share. For 10, 20, 10 the estimate is 20, so b.
int paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

} // namespace

// Checks each chunk and gathers the IDAT data, inflates it to exactly the expected size, then
// undoes the filters row by row. `pixels` is touched only after inflating; width and height are
// set only at the end.
bool read_png(const std::string& path, std::vector<std::uint32_t>& pixels, int& width,
              int& height) {
    constexpr std::uint32_t kMaxSide = 1u << 14;
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    if (!in) return false;
    std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < 8 || file.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return false;
    std::uint32_t w = 0, h = 0;
    int channels = 0;
    std::string z;
    bool ended = false;
    // A chunk takes 12 bytes besides its data; the loop condition keeps the subtraction below from
    // wrapping round.
    for (std::size_t at = 8; !ended && at + 12 <= file.size();) {
        const std::uint32_t len = get32(file, at);
        if (len > file.size() - at - 12) return false;
        const std::string type = file.substr(at + 4, 4);
        const std::string data = file.substr(at + 8, len);
        std::uint32_t c = 0xFFFFFFFFu;
        for (std::size_t i = at + 4; i < at + 8 + len; ++i)
            c = crc_table()[(c ^ static_cast<unsigned char>(file[i])) & 0xFF] ^ (c >> 8);
        if ((c ^ 0xFFFFFFFFu) != get32(file, at + 8 + len)) return false;
        at += 12 + len;
        if (type == "IHDR") {
            if (len != 13) return false;
            w = get32(data, 0), h = get32(data, 4);
            const int depth = static_cast<unsigned char>(data[8]),
                      colour = static_cast<unsigned char>(data[9]);
            // Grey 1, RGB 3, grey with alpha 2, RGBA 4; palette pictures give 0 and are refused.
            channels = colour == 0 ? 1 : colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 0;
            if (depth != 8 || !channels || data[10] || data[11] || data[12]) return false;
        } else if (type == "IDAT") {
            z += data;
        } else if (type == "IEND") {
            ended = true;
        }
    }
    if (!ended || !channels || w == 0 || h == 0 || w > kMaxSide || h > kMaxSide) return false;
    // zlib's frame: deflate without a preset dictionary.
    if (z.size() < 2 || (static_cast<unsigned char>(z[0]) & 0x0F) != 8 ||
        (static_cast<unsigned char>(z[0]) << 8 | static_cast<unsigned char>(z[1])) % 31 ||
        (z[1] & 0x20))
        return false;
    const std::size_t row = std::size_t{w} * channels, size = (row + 1) * h;
    std::string raw;
    raw.reserve(size);
    if (!Inflater(z, 2, size).run(raw) || raw.size() != size) return false;
    // `prior` starts as zeros, which is what the filters take for the row above the first.
    std::vector<unsigned char> prior(row), line(row);
    pixels.assign(std::size_t{w} * h, 0);
    for (std::uint32_t y = 0; y < h; ++y) {
        const char* r = &raw[y * (row + 1)];
        const int filter = static_cast<unsigned char>(r[0]);
        if (filter > 4) return false;
        for (std::size_t i = 0; i < row; ++i) {
            const int x = static_cast<unsigned char>(r[1 + i]);
            const int a = i >= static_cast<std::size_t>(channels) ? line[i - channels] : 0;
            const int b = prior[i];
            const int c = i >= static_cast<std::size_t>(channels) ? prior[i - channels] : 0;
            const int p = filter == 0   ? 0
                          : filter == 1 ? a
                          : filter == 2 ? b
                          : filter == 3 ? (a + b) / 2
                                        : paeth(a, b, c);
            // Kept modulo 256: 200 + 100 gives 44. The filters work on already decoded bytes, so
            // `line` must be filled from left to right.
            line[i] = static_cast<unsigned char>(x + p);
        }
        for (std::uint32_t x = 0; x < w; ++x) {
            const unsigned char* p = &line[std::size_t{x} * channels];
            // Grey is copied into three channels: 0x80 times 0x010101 is 0x808080. An alpha byte
            // is skipped.
            pixels[std::size_t{y} * w + x] =
                channels < 3 ? std::uint32_t{p[0]} * 0x010101u
                             : std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
        }
        prior.swap(line);
    }
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

bool write_png(int fd, const std::vector<std::uint32_t>& pixels, int width, int height,
               std::string* why) {
    std::FILE* f = fdopen(fd, "wb");
    // No stream owns the descriptor then, so it is closed here, and the null goes on to write_to
    // for its message.
    if (!f) close(fd);
    return write_to(f, pixels, width, height, why);
}

bool write_png(const std::string& path, const std::vector<std::uint32_t>& pixels, int width,
               int height, std::string* why) {
    return write_to(std::fopen(path.c_str(), "wb"), pixels, width, height, why);
}

} // namespace kbrun
