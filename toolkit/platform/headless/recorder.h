// What a recording headless run writes into its output folder (KRITZELBAU_OUTPUT): the live
// picture of the newest window, a picture at every dialog and the dialog log. See picture.h.
#pragma once

#include "platform/stand_in.h"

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
    // Memory for window `w`'s framebuffer in the drawing's file; null when another window's
    // is lent already (the caller then takes its own).
    std::uint32_t* lend(platform::WindowId w, int stride, int rows);
    void give_back(std::uint32_t* pixels);

  private:
    bool map(int width, int height);
    void fail(const char* what); // one line on stderr, then recording stops

    std::string folder_;
    bool failed_ = false;
    platform::WindowId live_ = 0; // the window the live picture shows
    int fd_ = -1;
    void* file_ = nullptr; // Windows: the live picture's file and its mapping
    void* mapping_ = nullptr;
    unsigned char* map_ = nullptr; // the live picture: a shared mapping of the file
    std::size_t size_ = 0;
    int width_ = 0, height_ = 0;
    int dialogs_ = 0;
    // The drawing's file and the one framebuffer lent from it (Windows: through a mapping).
    int drawing_fd_ = -1;
    void* drawing_file_ = nullptr;
    void* drawing_mapping_ = nullptr;
    unsigned char* drawing_ = nullptr;
    std::size_t drawing_size_ = 0;
    platform::WindowId drawn_ = 0;
};

} // namespace kb::headless
