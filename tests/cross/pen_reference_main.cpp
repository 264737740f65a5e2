// The pen's reference table on a target without a window (WebAssembly, AArch64): the arithmetic,
// Round, Trunc and FloatToStr alone. Usage: pen_reference TABLE; status 0 when every row matches.
#include "pen_reference.h"

#include <cstdio>
#include <string>
#include <vector>

// The one system fact runtime.cpp asks for; the table's texts name their separator themselves.
namespace kb::platform {
char decimal_separator() { return '.'; }
} // namespace kb::platform

// Up to 20 of what differs, then "SUMMARY: N differ"; true when nothing does.
static bool bericht(const std::vector<std::string>& falsch, const char* zeile, const char* summe) {
    for (std::size_t i = 0; i < falsch.size() && i < 20; ++i)
        std::printf("%s: %s\n", zeile, falsch[i].c_str());
    std::printf("%s: %zu differ\n", summe, falsch.size());
    return falsch.empty();
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s TABLE\n", argv[0]);
        return 2;
    }
    const kbref::Ergebnis e = kbref::pruefe(argv[1]);
    if (e.rows == 0) {
        std::fprintf(stderr, "no rows read from %s\n", argv[1]);
        return 1;
    }
    std::printf("%d rows read\n", e.rows);
    bool gut = bericht(e.falsch, "differs", "the table's rows");
    gut &= bericht(kbref::kurz_gegen_genau(200000), "short path differs",
                   "sine and cosine, short against exact path");
    gut &= bericht(kbref::kurs_gegen_schritte(200000), "heading's sine and cosine differ",
                   "headings, Gehe's way against the operations one by one");
    gut &= bericht(kbref::schritte_gegen_schritt(20000), "step with the product kept differs",
                   "steps with the products kept against Schritt");
    gut &= bericht(kbref::summe_gegen_soft(200000), "Drehe's sum differs",
                   "sums, Drehe's way against the soft type's");
    return gut ? 0 : 1;
}
