// The pen's reference table on a target without a window (WebAssembly, AArch64): the arithmetic,
// Round, Trunc and FloatToStr alone. Usage: pen_reference TABLE; status 0 when every row matches.
#include "pen_reference.h"

#include <cstdio>

// The one system fact runtime.cpp asks for; the table's texts name their separator themselves.
namespace kb::platform {
char decimal_separator() { return '.'; }
} // namespace kb::platform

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
    for (std::size_t i = 0; i < e.falsch.size() && i < 20; ++i)
        std::printf("differs: %s\n", e.falsch[i].c_str());
    std::printf("%d rows, %zu differ\n", e.rows, e.falsch.size());
    const std::vector<std::string> kurz = kbref::kurz_gegen_genau(200000);
    for (std::size_t i = 0; i < kurz.size() && i < 20; ++i)
        std::printf("short path differs: %s\n", kurz[i].c_str());
    std::printf("sine and cosine, short against exact path: %zu differ\n", kurz.size());
    const std::vector<std::string> kurs = kbref::kurs_gegen_schritte(200000);
    for (std::size_t i = 0; i < kurs.size() && i < 20; ++i)
        std::printf("heading's sine and cosine differ: %s\n", kurs[i].c_str());
    std::printf("headings, Gehe's way against the operations one by one: %zu differ\n",
                kurs.size());
    const std::vector<std::string> schritte = kbref::schritte_gegen_schritt(20000);
    for (std::size_t i = 0; i < schritte.size() && i < 20; ++i)
        std::printf("step with the product kept differs: %s\n", schritte[i].c_str());
    std::printf("steps with the products kept against Schritt: %zu differ\n", schritte.size());
    const std::vector<std::string> summen = kbref::summe_gegen_soft(200000);
    for (std::size_t i = 0; i < summen.size() && i < 20; ++i)
        std::printf("Drehe's sum differs: %s\n", summen[i].c_str());
    std::printf("sums, Drehe's way against the soft type's: %zu differ\n", summen.size());
    return e.falsch.empty() && kurz.empty() && kurs.empty() && schritte.empty() && summen.empty()
               ? 0
               : 1;
}
