// The input script of a headless run: a small text file, one step a line, each step after a
// wait counted in library calls (pumps) or in milliseconds since the step before it.
//
//   # comment
//   0    drücken 100 100       press the left button (links, rechts, mitte)
//   20   loslassen 300 150
//   10   taste a               a key: a letter, a digit, Enter, Esc, F1 ... F12, Links, ...
//   5ms  text Hallo Welt       typed characters
//   10   doppelklick 500 400
//
// Pumps are counted from the first pump at which a window is open, so the same program and
// script meet the same events at the same calls on every run; milliseconds are not repeatable.
// Shared by the headless door and the grading runner, which checks a script before it starts
// a program.
#pragma once

#include "platform/door.h"

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace kb::headless {

struct Step {
    std::uint64_t wait = 0; // since the step before: pumps, or milliseconds when `ms`
    bool ms = false;
    struct Timed {
        std::uint64_t pump; // after the step's first pump
        platform::Event event;
    };
    std::vector<Timed> events; // in delivery order
    int line = 0;
};

// Pumps a click holds the button: a polling program sees it down at least once.
constexpr std::uint64_t kClickPumps = 10;

// A mouse event at client (x, y); button 0 left, 1 right, 2 middle.
platform::Event mouse_event(platform::Event::Kind k, int x, int y, int button, int clicks);

// A script's bounds: longer lines and more steps are mistakes, not work.
constexpr std::size_t kMaxLine = 4096;
constexpr std::size_t kMaxSteps = 100000;

// False, with "Zeile N: ..." (German, for the teacher) in `why`, on the first bad line.
bool parse_script(std::istream& in, std::vector<Step>& steps, std::string* why);

} // namespace kb::headless
