// What a recording headless run writes into its output folder (KRITZELBAU_OUTPUT): the live
// picture of the newest window, a picture at every dialog and the dialog log. See picture.h.
#pragma once

#include "platform.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kb::headless {

class Recorder {
  public:
    explicit Recorder(std::string folder);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // After window `w` presented `r` of `screen` (width x height).
    void presented(platform::WindowId w, const std::vector<std::uint32_t>& screen, int width,
                   int height, raster::Rect r);
    void dialog(const platform::Dialog& d); // logs it, with a picture of the live window
    void ended();                           // the process ends next

  private:
    bool map(int width, int height);
    void fail(const char* what); // one line on stderr, then recording stops

    std::string folder_;
    bool failed_ = false;
    platform::WindowId live_ = 0; // the window the live picture shows
    int fd_ = -1;
    unsigned char* map_ = nullptr;      // the live picture: a shared mapping of the file
    std::vector<unsigned char> memory_; // where there is none (Windows): kept here
    std::size_t size_ = 0;
    int width_ = 0, height_ = 0;
    int dialogs_ = 0;
};

} // namespace kb::headless
