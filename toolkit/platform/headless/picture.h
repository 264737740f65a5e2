// The raw pictures a recording headless run leaves in its output folder, for the grading runner
// to turn into PNG: a 24-byte header, then width x height pixels 0x00RRGGBB, row by row, in the
// machine's byte order. The live picture of the window (kLiveName) is a shared mapping that the
// door keeps current at every present; `seq` is odd while a present writes it, so a reader that
// has stopped the program knows whether it stopped mid-write; `reserved` names the window. The
// drawing (kDrawingName) is the newest window's framebuffer itself, lent to the toolkit, so a
// program stopped after drawing without presenting is pictured as it had drawn: `width` and
// `height` as last presented (0 before), `reserved` the stride, `seq` the window; rows follow
// the stride, as many as the file holds.
#pragma once

#include <cstdint>

namespace kb::headless {

struct PictureHeader {
    char magic[8]; // kMagic
    std::uint32_t seq;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t reserved;
};
static_assert(sizeof(PictureHeader) == 24, "the header is read by another program");

constexpr char kMagic[8] = {'K', 'B', 'B', 'I', 'L', 'D', '1', '\n'};
constexpr const char* kLiveName = "fenster.raw";      // the window as last presented
constexpr const char* kDrawingName = "zeichnung.raw"; // the framebuffer of the live window
constexpr const char* kDialogLog = "dialoge.txt";     // one line per dialog, tab-separated
// Dialog n's picture is "dialog-<n>.raw"; the runner makes "dialog-<n>.png" of it.

// Environment of a recording run.
constexpr const char* kScriptVariable = "KRITZELBAU_SCRIPT"; // the input script's file
constexpr const char* kOutputVariable = "KRITZELBAU_OUTPUT"; // the folder for pictures and log
// The runner's locale (-l, as de_DE.UTF-8): Windows takes its decimal separator from here, not
// from the user's regional settings, which a runner cannot set for one program.
constexpr const char* kLocaleVariable = "KRITZELBAU_LOCALE";

} // namespace kb::headless
