// Small helpers the headless tests share.
#pragma once

#include "bildschirm.h"
#include "headless.h"
#include "zustand.h"

#include <cstdio>
#include <cstdlib>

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

// The one window of a test process: windows are never destroyed, so suites share it.
inline void open_window_once() {
    if (kb::Zeichenfenster) return;
    new Bildschirm;
}

} // namespace kbtest
