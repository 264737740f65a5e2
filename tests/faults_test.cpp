// Faults of the surroundings: each gives one clear line on stderr and status 1, or the program
// goes on where it sensibly can. Each case runs in a child process.
#include "bildschirm.h"
#include "buntstift.h"
#include "forms.h"
#include "headless.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace kb;

namespace {

class Faults : public testing::Test {
  protected:
    // The threadsafe style starts the test binary afresh for the child, which reruns the test body
    // up to its EXPECT_EXIT, so code in front of that runs in both processes.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(Faults, NoWindowEndsWithOneLineAndStatusOne) {
    // Only a constructor that returns reaches exit(0); the status then gives it away, and the
    // extra line breaks a pattern that admits a single line.
    EXPECT_EXIT(
        {
            kb::headless::inject(kb::headless::Fault::Window);
            new Bildschirm;
            std::fprintf(stderr, "went on\n");
            std::exit(0);
        },
        testing::ExitedWithCode(1), "^[^\n]*Fenster konnte nicht angelegt werden[^\n]*\n$");
}

TEST_F(Faults, NoSurfaceWarnsOnceAndDrawsOn) {
    // A hundred steps of 3 make 300 pixels, so x = 150 lies midway on the line; a warning per step
    // would not fit the pattern.
    EXPECT_EXIT(
        {
            kb::headless::inject(kb::headless::Fault::Surface);
            new Bildschirm;
            Buntstift s;
            s.Senken();
            for (int i = 0; i < 100; ++i) s.Gehe(3);
            // Drawn into the window's buffer all the same.
            std::fprintf(stderr, "pixel %06X\n",
                         static_cast<unsigned>(Screen->ActiveForm()->Canvas()->Pixel(150, 0)));
            std::exit(0);
        },
        testing::ExitedWithCode(0),
        "^[^\n]*lässt sich gerade nicht zeichnen[^\n]*\npixel 000000\n$");
}

TEST_F(Faults, NoFontWarnsOnceAndTextsStayInvisible) {
    const std::string conf = testing::TempDir() + "kb-no-fonts.conf";
    std::ofstream(conf) << "<?xml version=\"1.0\"?>\n<fontconfig><dir>/nonexistent</dir>"
                           "<cachedir>/nonexistent-cache</cachedir></fontconfig>\n";
    // The variable is set in the child alone and before the window exists. Neither output may move
    // the pen, hence x 0.
    EXPECT_EXIT(
        {
            setenv("FONTCONFIG_FILE", conf.c_str(), 1);
            new Bildschirm;
            Buntstift s;
            s.TextAusgeben("Hallo");
            s.ZahlAusgeben(2.5);
            std::fprintf(stderr, "x %g\n", s.PosX());
            std::exit(0);
        },
        testing::ExitedWithCode(0), "^[^\n]*keine Schrift gefunden[^\n]*\nx 0\n$");
}

} // namespace
