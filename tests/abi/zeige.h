// What the pupil programs print of a double: its bits, so that every build and every C library
// writes the same text for the same number.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <string.h>

static void zeige(const char* name, double v) {
    uint64_t u;
    memcpy(&u, &v, sizeof u);
    printf("%s %08x%08x\n", name, (unsigned)(u >> 32), (unsigned)(u & 0xFFFFFFFFu));
}
