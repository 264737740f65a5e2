// PNG output: through libpng (pngfile.cpp, the one file of the runner that includes it), or
// where there is none our own writer (pngfile_eigen.cpp, which cannot read).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kbrun {

// Writes width x height pixels 0x00RRGGBB as an 8-bit RGB PNG without a time stamp, so the
// same pixels give the same bytes. False, with the reason in `why`, on failure.
bool write_png(const std::string& path, const std::vector<std::uint32_t>& pixels, int width,
               int height, std::string* why);
// The same into `fd`, which it closes.
bool write_png(int fd, const std::vector<std::uint32_t>& pixels, int width, int height,
               std::string* why);
// Reads any PNG into 0x00RRGGBB pixels (alpha dropped); false when it cannot.
bool read_png(const std::string& path, std::vector<std::uint32_t>& pixels, int& width, int& height);

} // namespace kbrun
