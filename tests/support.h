// Small helpers the headless tests share.
#pragma once

#include "bildschirm.h"
#include "headless.h"
#include "zustand.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <regex>
#include <string>

// Inside a child process a failed check ends it with status 3, naming the check on stderr.
#define CHILD_CHECK(cond)                                                                          \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "child check failed, line %d: %s\n", __LINE__, #cond);            \
            std::fflush(stderr);                                                                   \
            std::_Exit(3);                                                                         \
        }                                                                                          \
    } while (0)

namespace kbtest {

// A death test's expected output as an extended regular expression, found anywhere in it.
// GoogleTest's own regular expressions on Windows know no brackets, so this one is the
// standard library's, the same on every system.
inline testing::Matcher<const std::string&> contains_regex(const std::string& pattern) {
    class Re : public testing::MatcherInterface<const std::string&> {
      public:
        explicit Re(std::string p) : pattern_(std::move(p)), re_(pattern_, std::regex::extended) {}
        bool MatchAndExplain(const std::string& s, testing::MatchResultListener*) const override {
            return std::regex_search(s, re_);
        }
        void DescribeTo(std::ostream* os) const override {
            *os << "contains regular expression \"" << pattern_ << "\"";
        }

      private:
        std::string pattern_;
        std::regex re_;
    };
    return testing::MakeMatcher(new Re(pattern));
}

// The running test program's file.
inline std::filesystem::path self_path() {
#ifdef _WIN32
    return __argv && __argv[0] ? std::filesystem::path(__argv[0]) : std::filesystem::path();
#else
    return std::filesystem::read_symlink("/proc/self/exe");
#endif
}

// The one window of a test process: windows are never destroyed, so suites share it.
inline void open_window_once() {
    if (kb::Zeichenfenster) return;
    new Bildschirm;
}

} // namespace kbtest
