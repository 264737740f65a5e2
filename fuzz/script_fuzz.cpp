// The headless door's script parser, which the grading runner also runs on a teacher's file,
// on any bytes: it ends, within its bounds, and says which line when it refuses. What it accepts
// is steps with events in delivery order and typed texts that fit their event.
#include "script.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kb::headless;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::vector<Step> steps;
    std::string why;
    const bool ok = parse_script(in, steps, &why);
    if (!ok && why.rfind("Zeile ", 0) != 0) std::abort();
    if (steps.size() > kMaxSteps) std::abort();
    int line = 0;
    for (const Step& s : steps) {
        if (s.events.empty() || s.line <= line) std::abort();
        line = s.line;
        std::uint64_t pump = 0;
        for (const Step::Timed& t : s.events) {
            if (t.pump < pump) std::abort(); // delivery order
            pump = t.pump;
            if (std::memchr(t.event.text, 0, sizeof t.event.text) == nullptr) std::abort();
        }
    }
    return 0;
}
