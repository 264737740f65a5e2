// The pen's reference table (tests/data/pen_reference.txt) checked row by row against the pen's
// arithmetic as this target builds it: shared by the GoogleTest suite and by the plain program
// that runs on WebAssembly and AArch64. Each row is "kind inputs | results", numbers in C's
// hexadecimal notation, so bit for bit.
#pragma once

#include "penmath.h"
#include "runtime.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kbref {

using kb::Extended;

// strtod, but keeping the sign of "-nan", which musl's drops.
inline double zahl(const std::string& s) {
    const double v = std::strtod(s.c_str(), nullptr);
    return std::isnan(v) ? std::copysign(v, s[0] == '-' ? -1.0 : 1.0) : v;
}

// splitmix64 from a seed: the same numbers on every target.
struct Zufall {
    std::uint64_t z;
    std::uint64_t operator()() {
        std::uint64_t r = (z += 0x9E3779B97F4A7C15ull);
        r = (r ^ r >> 30) * 0xBF58476D1CE4E5B9ull;
        r = (r ^ r >> 27) * 0x94D049BB133111EBull;
        return r ^ r >> 31;
    }
};

inline double aus_bits(std::uint64_t b) {
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

inline std::string hex(double v) {
    if (std::isnan(v)) return std::signbit(v) ? "-nan" : "nan"; // MinGW's printf drops the sign
    char b[40];
    std::snprintf(b, sizeof b, "%a", v);
    return b;
}

// The pen's steps, as library/stift.cpp takes them.
struct Stift {
    double X = 0, Y = 0, Kurs = 0;
    void Gehe(double d) {
        Extended s, c;
        kb::HeadingSinCos(Kurs, s, c);
        X = kb::Schritt(X, d, s, false);
        Y = kb::Schritt(Y, d, c, true);
    }
    void Drehe(double w) {
        Kurs = static_cast<double>(Extended(Kurs) + w);
        Kurs = kb::HeadingBelow360(Kurs);
    }
};

struct Pfad { // FNV-1a over each step's rounded end point
    std::uint64_t h = 1469598103934665603u;
    void add(std::int32_t v) {
        for (int i = 0; i < 4; ++i) {
            h ^= static_cast<std::uint32_t>(v) >> (8 * i) & 0xff;
            h *= 1099511628211u;
        }
    }
};

inline std::string hash_text(std::uint64_t h) {
    char b[20];
    std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(h));
    return b;
}

// One row's results as this build computes them, in the table's notation; "" for an unknown
// kind.
inline std::string rechne(const std::string& row) {
    std::istringstream in(row);
    std::string kind;
    in >> kind;
    std::vector<std::string> a;
    for (std::string w; in >> w && w != "|";) a.push_back(w);
    std::ostringstream out;
    if (kind == "G" && a.size() == 4) {
        Stift s{zahl(a[2]), zahl(a[3]), zahl(a[0])};
        s.Gehe(zahl(a[1]));
        out << hex(s.X) << ' ' << hex(s.Y);
    } else if (kind == "W" && a.size() == 6) {
        Stift s{zahl(a[4]), zahl(a[5]), zahl(a[0])};
        const double turn = zahl(a[1]), d = zahl(a[2]);
        const int n = std::atoi(a[3].c_str());
        Pfad p;
        for (int i = 0; i < n; ++i) {
            s.Gehe(d);
            s.Drehe(turn);
            p.add(kb::Round(s.X));
            p.add(kb::Round(s.Y));
        }
        out << hex(s.X) << ' ' << hex(s.Y) << ' ' << hex(s.Kurs) << ' ' << hash_text(p.h);
    } else if (kind == "D" && a.size() == 2) {
        Stift s{0, 0, zahl(a[0])};
        s.Drehe(zahl(a[1]));
        out << hex(s.Kurs);
    } else if (kind == "F" && a.size() == 6) {
        const Extended x = zahl(a[0]), y = zahl(a[1]);
        out << kb::Trunc(x + zahl(a[2])) << ' ' << kb::Trunc(y + zahl(a[3])) << ' '
            << kb::Trunc(x + zahl(a[4])) << ' ' << kb::Trunc(y + zahl(a[5]));
    } else if (kind == "R" && a.size() == 1) {
        const double v = zahl(a[0]);
        out << kb::Round(v) << ' ' << kb::Trunc(Extended(v));
    } else if (kind == "B" && a.size() == 2) {
        out << hex(static_cast<double>(Extended(zahl(a[0])) + std::atoi(a[1].c_str())));
    } else if (kind == "Z" && a.size() == 1) {
        out << kb::FloatToStr(static_cast<long double>(zahl(a[0])), ',');
    } else {
        return "";
    }
    return out.str();
}

inline std::string erwartet(const std::string& row) {
    const std::size_t bar = row.find(" | ");
    return bar == std::string::npos ? "" : row.substr(bar + 3);
}

struct Ergebnis {
    int rows = 0;
    std::vector<std::string> falsch; // "row -> got"
};

// Every row of the table at path; no rows at all when it cannot be read.
inline Ergebnis pruefe(const char* path) {
    Ergebnis e;
    std::ifstream f(path);
    for (std::string row; std::getline(f, row);) {
        if (row.empty()) continue;
        ++e.rows;
        const std::string got = rechne(row);
        if (got != erwartet(row)) e.falsch.push_back(row + "  ->  " + got);
    }
    return e;
}

// The sine and cosine's short path against the exact one, which must give the same bits:
// arguments of many headings (the walk at 3.6 among them), the points where the short path's
// t is -2^-10, and random mantissas of every exponent that reduces. Returns the arguments that
// differ, in C's hexadecimal notation.
inline std::vector<std::string> kurz_gegen_genau(int n) {
    using kb::SoftExtended;
    auto gleich = [](const SoftExtended& p, const SoftExtended& q) {
        return p.art == q.art && p.negativ == q.negativ &&
               (p.art != SoftExtended::kEndlich ||
                (p.exponent == q.exponent && p.mantisse == q.mantisse));
    };
    std::vector<std::string> falsch;
    auto pruefe = [&](const SoftExtended& a) {
        SoftExtended s, c, gs, gc;
        kb::ExtendedSinCos(a, s, c);
        kb::ExtendedSinCosExact(a, gs, gc);
        bool gut = gleich(s, gs) && gleich(c, gc);
#if KB_EXTENDED_IS_LONG_DOUBLE
        long double ls, lc; // the x87's own way in and out
        kb::ExtendedSinCos(kb::FromSoft(a), ls, lc);
        const long double es = kb::FromSoft(gs), ec = kb::FromSoft(gc);
        gut = gut && std::memcmp(&ls, &es, 10) == 0 && std::memcmp(&lc, &ec, 10) == 0;
#endif
        if (gut) return;
        char b[80];
        std::snprintf(b, sizeof b, "%s0x%016llxp%d", a.negativ ? "-" : "",
                      static_cast<unsigned long long>(a.mantisse), a.exponent);
        falsch.push_back(b);
    };
    Zufall zufall{0};
    for (int i = 0; i < n; ++i)
        pruefe(kb::SoftHeadingAngle(static_cast<double>(zufall() >> 11) * 0x1p-53 * 1440 - 720));
    double k = 0;
    for (int i = 0; i < n / 4; ++i) {
        pruefe(kb::SoftHeadingAngle(k));
        k = kb::HeadingBelow360(static_cast<double>(SoftExtended(k) + SoftExtended(3.6)));
    }
    for (int i = 1; i < 806; i += 2) {
        pruefe(SoftExtended(std::ldexp(static_cast<double>(i), -10)));
        pruefe(SoftExtended(-std::ldexp(static_cast<double>(i), -10)));
    }
    for (int i = 0; i < n; ++i) {
        SoftExtended a;
        a.art = SoftExtended::kEndlich;
        const std::uint64_t r = zufall();
        a.negativ = r & 1;
        a.exponent = static_cast<int>(r >> 1 & 127) - 40; // -40 to 87: past 2^63 too
        a.mantisse = zufall() | 1ull << 63;
        pruefe(a);
    }
    return falsch;
}

// HeadingSinCos, Gehe's way, against the angle's operations one by one and ExtendedSinCos:
// random headings in (-720, 720), the walk at 3.6, random bits (every exponent, NaN and
// infinity), headings of every exponent the fast steps take and around their edges, whole and
// half degrees and the neighbours of 90. Returns the headings that differ, in C's hexadecimal
// notation.
inline std::vector<std::string> kurs_gegen_schritte(int n) {
    std::vector<std::string> falsch;
    auto pruefe = [&](double k) {
        Extended s, c, es, ec;
        kb::HeadingSinCos(k, s, c);
        kb::SinCos(kb::HeadingAngle(k), es, ec);
#if KB_EXTENDED_IS_LONG_DOUBLE
        if (std::memcmp(&s, &es, 10) == 0 && std::memcmp(&c, &ec, 10) == 0) return;
#else
        auto gleich = [](const Extended& p, const Extended& q) {
            return p.art == q.art && p.negativ == q.negativ && p.mantisse == q.mantisse &&
                   (p.art != Extended::kEndlich || p.exponent == q.exponent);
        };
        if (gleich(s, es) && gleich(c, ec)) return;
#endif
        falsch.push_back(hex(k));
    };
    Zufall zufall{1};
    for (int i = 0; i < n; ++i) pruefe(static_cast<double>(zufall() >> 11) * 0x1p-53 * 1440 - 720);
    double k = 0;
    for (int i = 0; i < n / 4; ++i) {
        pruefe(k);
        k = kb::HeadingBelow360(static_cast<double>(Extended(k) + Extended(3.6)));
    }
    for (int i = 0; i < n / 4; ++i) pruefe(aus_bits(zufall()));
    for (int i = 0; i < n; ++i) // exponents 2^-24 to 2^65
        pruefe(aus_bits((zufall() & 0x800FFFFFFFFFFFFFull) |
                        static_cast<std::uint64_t>(999 + zufall() % 90) << 52));
    for (int i = -2000; i <= 2000; ++i) {
        pruefe(i);
        pruefe(i + 0.5);
        pruefe(90 + std::ldexp(i, -45));
        pruefe(90 + std::ldexp(i, -30));
        pruefe(std::ldexp(90.0 + i, 40));
    }
    return falsch;
}

// ExtendedSum, Drehe's way, against the soft type's operations one by one: sums of every kind
// (exact and rounded, near halfway, overflowing, NaN, infinity, zeros of both signs, denormals).
// Returns the pairs that differ. Where Extended is the x87's, two NaNs' sign may differ from the
// soft type's (their order decides there): run where the soft type is Extended.
inline std::vector<std::string> summe_gegen_soft(int n) {
    std::vector<std::string> falsch;
    auto pruefe = [&](double a, double b) {
        const double r = kb::ExtendedSum(a, b);
        const double soll = static_cast<double>(kb::SoftExtended(a) + kb::SoftExtended(b));
        if (std::memcmp(&r, &soll, sizeof r) != 0) falsch.push_back(hex(a) + " " + hex(b));
    };
    Zufall zufall{11};
    const double nan = std::nan(""), inf = HUGE_VAL, gross = 0x1.fffffffffffffp1023;
    const double besondere[] = {0,       -0.0,      1,          -1,        3.6,    7,
                                359.999, nan,       -nan,       inf,       -inf,   gross,
                                -gross,  0x1p-1074, -0x1p-1074, 0x1p-1022, 0x1p53, 0x1p63};
    for (double a : besondere)
        for (double b : besondere) pruefe(a, b);
    for (int i = 0; i < n; ++i) {
        const double a = aus_bits(zufall()), b = aus_bits(zufall());
        pruefe(a, b);
        // b near a's last bits: the sum's rounding to 64 and then to 53 bits decides
        const int ea = std::isfinite(a) && a != 0 ? std::ilogb(a) : 0;
        const int eb = ea - 105 + static_cast<int>(zufall() % 12);
        pruefe(a, std::ldexp(static_cast<double>(zufall() >> 11), eb));
        const double k = static_cast<double>(zufall() >> 11) * 0x1p-53 * 720 - 360;
        pruefe(k, static_cast<double>(static_cast<std::int64_t>(zufall() % 721) - 360));
        pruefe(k, static_cast<double>(zufall() >> 11) * 0x1p-53 * 20 - 10);
    }
    return falsch;
}

// Kursschritte::Gehe, Gehe's way with the products kept, against Schritt: headings of every kind
// (NaN and infinity among them), each walked with distances of every kind, again, negated and
// as -0, so that a kept product is used, flipped and replaced. Returns the cases that differ.
inline std::vector<std::string> schritte_gegen_schritt(int n) {
    std::vector<std::string> falsch;
    Zufall zufall{7};
    auto zahl_von = [&zufall](int art) {
        std::uint64_t b = zufall();
        switch (art % 4) {
        case 0: // small whole and halves
            return static_cast<double>(static_cast<std::int64_t>(b % 41) - 20) * 0.5;
        case 1: // any bits: NaN, infinity, denormals, zeros of both signs rarely
            return aus_bits(b);
        case 2:
            return b & 1 ? 0.0 : -0.0;
        default:
            return static_cast<double>(b >> 11) * 0x1p-53 * 2000 - 1000;
        }
    };
    const double nan = std::nan(""), inf = HUGE_VAL;
    const double kurse[] = {0, 90, 3.6, -45, 1e-300, nan, -nan, inf, 1e300};
    auto gleich = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (int i = 0; i < n; ++i) {
        const double kurs = i % 4 ? zahl_von(3) * 0.36 : kurse[(i / 4) % 9];
        kb::Kursschritte w;
        kb::HeadingSinCos(kurs, w.Sinus, w.Kosinus);
        w.Vergessen();
        for (int j = 0; j < 6; ++j) {
            const double x = zahl_von(i + j), y = zahl_von(i + j + 1);
            const double d0 = zahl_von(i * 3 + j);
            for (double d : {d0, d0, -d0, 0.0, -0.0, d0}) {
                double nx, ny;
                w.Gehe(x, y, d, nx, ny);
                if (gleich(nx, kb::Schritt(x, d, w.Sinus, false)) &&
                    gleich(ny, kb::Schritt(y, d, w.Kosinus, true)))
                    continue;
                falsch.push_back(hex(kurs) + " " + hex(x) + " " + hex(y) + " " + hex(d));
            }
        }
    }
    return falsch;
}

} // namespace kbref
