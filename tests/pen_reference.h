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
        kb::SinCos(kb::HeadingAngle(Kurs), s, c);
        const Extended x = X + d * s;
        const Extended y = Y - d * c;
        X = static_cast<double>(x);
        Y = static_cast<double>(y);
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

} // namespace kbref
