// The drawing program under random mouse and key input for a while (KB_SOAK_SECONDS, 60 by
// default): no crash, and memory flat apart from the keyboard buffer's intended growth.
#include "headless.h"
#include "tastaturpuffer.h"
#include "zustand.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>

using namespace kb;

// Declared outside the unnamed namespace, since inside it the name would get internal linkage and
// not refer to the program's function.
int kritzeldemo_main();

namespace {

// AddressSanitizer's quarantine and ThreadSanitizer's history keep memory the program freed.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Takes the second field of statm, the resident pages, and scales it by the page size: with
// 4096-byte pages, 100 pages are 400 KB. Gives 0 if the file cannot be opened or parsed.
long resident_kb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Text that is not a number makes atof return 0, which ends the run at the first pump.
double soak_seconds() {
    const char* s = std::getenv("KB_SOAK_SECONDS");
    return s ? std::atof(s) : 60.0;
}

// Win32 codes of keys that add to the buffer or not; ESC (27) is left out, it ends the program.
constexpr std::uint16_t kKeys[] = {13, 112, 113, 123, 44, 145, 19, 9,  45,  46,  36,  35, 33, 34,
                                   37, 38,  39,  40,  16, 17,  18, 20, 'A', 'Z', '5', 8,  32};
// UTF-8 samples of one, two and three bytes; the last one has no place in Windows-1252.
const char* const kTexts[] = {"a", "Z", "7", " ", "ä", "€", "ß", "中"};

// Registers two callbacks and then runs the program in this process. They capture the locals here
// by reference, which works because the function leaves through exit and never returns while they
// are in use.
void soak() {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(soak_seconds());
    std::mt19937 rng(20261222);
    long baseline = 0, peak = 0;
    bool ending = false;
    kb::headless::on_pump([&](std::uint64_t pump) {
        const auto now = Clock::now();
        if (ending) return;
        // Time is up: a click followed by a second one with count 2 makes the double-click meant
        // to end the program. The flag keeps this sequence from being queued again and stops
        // further random input.
        if (now >= end) {
            ending = true;
            kb::headless::at_pump(1, kb::headless::mouse_down(5, 5, 0, 1));
            kb::headless::at_pump(2, kb::headless::mouse_up(5, 5, 0, 1));
            kb::headless::at_pump(3, kb::headless::mouse_down(5, 5, 0, 2));
            kb::headless::at_pump(4, kb::headless::mouse_up(5, 5, 0, 2));
            return;
        }
        // About one pump in four gets an event. x runs from -150 to 1149 and y from -150 to 849,
        // so negative positions occur too.
        if (rng() % 4 == 0) {
            const int x = static_cast<int>(rng() % 1300) - 150,
                      y = static_cast<int>(rng() % 1000) - 150;
            const int button = static_cast<int>(rng() % 3);
            const int clicks = 1 + 2 * static_cast<int>(rng() % 2); // odd: never a double-click
            switch (rng() % 6) {
            case 0:
                kb::headless::at_pump(1, kb::headless::mouse_down(x, y, button, clicks));
                break;
            case 1:
                kb::headless::at_pump(1, kb::headless::mouse_up(x, y, button, clicks));
                break;
            case 2:
            case 3:
                kb::headless::at_pump(1, kb::headless::mouse_move(x, y));
                break;
            case 4:
                kb::headless::at_pump(1, kb::headless::key_down(
                                             kKeys[rng() % std::size(kKeys)],
                                             static_cast<std::uint8_t>(rng() % 8), rng() % 5 == 0));
                break;
            default:
                kb::headless::at_pump(1, kb::headless::text(kTexts[rng() % std::size(kTexts)]));
                break;
            }
        }
        // Memory is sampled once per 1024 pumps, which keeps the reading of /proc from dominating
        // the run.
        if (pump % 1024) return;
        const long rss = resident_kb();
        peak = std::max(peak, rss);
        // The first sample after a tenth of the time becomes the baseline, after 6 of 60 seconds
        // for instance, so start-up allocations do not count as growth. Zero means not taken yet.
        if (!baseline && now - start > (end - start) / 10) baseline = rss;
    });
    kb::headless::on_dialog([&](const kb::headless::Dialog& d) {
        if (d.text != "Beenden") return;
        const long buffer_kb = static_cast<long>(kb::Eingabepuffer->Inhalt.capacity() / 1024);
        // Allowed are 4096 KB plus twice the keyboard buffer's capacity, so a 1000 KB buffer
        // permits 6096 KB. Past that the success line is not printed, and the parent fails the
        // test even with exit status 0.
        const long growth = resident_kb() - baseline;
        char line[160];
        std::snprintf(line, sizeof line,
                      "soak: peak %ld KB, grew %ld KB after warm-up, keyboard buffer %ld KB\n",
                      peak, growth, buffer_kb);
        std::fputs(line, stderr);
        if (const char* report = std::getenv("KB_SOAK_REPORT")) { // the figures, for a person
            if (FILE* f = std::fopen(report, "w")) {
                std::fputs(line, f);
                std::fclose(f);
            }
        }
        // Under a sanitizer only survival counts.
        if (growth <= 4096 + 2 * buffer_kb || kSanitized) std::fprintf(stderr, "soak ok\n");
    });
    std::exit(kritzeldemo_main()); // as returning from main would
}

TEST(Soak, RandomInputLeavesMemoryFlat) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The program's exit ends the child alone; the parent needs both status 0 and the success line
    // on stderr.
    EXPECT_EXIT(soak(), testing::ExitedWithCode(0), "soak ok");
}

} // namespace
