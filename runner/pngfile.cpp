/*
 * Writes and reads PNGs through libpng for pixels held as 0x00RRGGBB. Both write_png overloads
 * turn their path or descriptor into a stdio stream and hand it to write_to, which reports a null
 * stream, and otherwise encodes row by row and closes it. read_png uses libpng's simplified image
 * interface instead, which converts the file to 32-bit pixels in one call.
 */
#include "pngfile.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace kbrun {

namespace {

bool write_to(std::FILE* f, const std::vector<std::uint32_t>& pixels, int width, int height,
              std::string* why) {
    if (!f) {
        if (why) *why = "die Datei lässt sich nicht anlegen";
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Built before setjmp, so that a longjmp out of libpng skips no destructor and the buffer is
    // freed on return.
    std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
    volatile bool ok = false; // read after a longjmp
    // libpng reports an error by jumping back here, where setjmp then returns non-zero: the body
    // is skipped, `ok` stays false, and the cleanup below still runs.
    if (png && info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, f);
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                     8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        // Rows unfiltered at zlib's fastest level: a drawing's long runs of one colour pack
        // well without more, and a picture is made in a seventh of the time (bench/README).
        png_set_filter(png, 0, PNG_FILTER_NONE);
        png_set_compression_level(png, 1);
        png_write_info(png, info);
        for (int y = 0; y < height; ++y) {
            const std::uint32_t* p = &pixels[static_cast<std::size_t>(y) * width];
            for (int x = 0; x < width; ++x) {
                row[3 * x] = static_cast<png_byte>(p[x] >> 16);
                row[3 * x + 1] = static_cast<png_byte>(p[x] >> 8);
                row[3 * x + 2] = static_cast<png_byte>(p[x]);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // Buffered bytes may reach the file only now, so a failing close, on a full disk for instance,
    // turns success into failure.
    if (std::fclose(f) != 0) ok = false;
    if (!ok && why) *why = "libpng konnte das Bild nicht schreiben";
    return ok;
}

} // namespace

bool write_png(const std::string& path, const std::vector<std::uint32_t>& pixels, int width,
               int height, std::string* why) {
    return write_to(std::fopen(path.c_str(), "wb"), pixels, width, height, why);
}

bool write_png(int fd, const std::vector<std::uint32_t>& pixels, int width, int height,
               std::string* why) {
    std::FILE* f = fdopen(fd, "wb");
    // No stream owns the descriptor then, so it is closed here; the null makes write_to give the
    // reason.
    if (!f) close(fd);
    return write_to(f, pixels, width, height, why);
}

bool read_png(const std::string& path, std::vector<std::uint32_t>& pixels, int& width,
              int& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_BGRA; // in memory 0xAARRGGBB on a little-endian machine
    pixels.assign(static_cast<std::size_t>(image.width) * image.height, 0);
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    for (std::uint32_t& p : pixels) p &= 0xFFFFFF;
    // Set only on success; after a failed decode `pixels` has already been overwritten.
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return true;
}

} // namespace kbrun
