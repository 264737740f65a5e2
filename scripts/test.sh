#!/usr/bin/env bash
# Builds everything and runs every test. Starts Xvfb when there is no display (the end-to-end
# tests also start private ones of their own, so they never move a real mouse).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc)

xvfb_pid=
cleanup() { [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  exec 3< <(Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp 2>/dev/null & echo "pid $!")
  read -r _ xvfb_pid <&3
  read -r display <&3
  export DISPLAY=":$display"
fi

# First the plain build; then each libFuzzer target for a minute, after replaying what was
# found before; then the whole suite once more under AddressSanitizer and
# UndefinedBehaviorSanitizer, and last under ThreadSanitizer, each halting on the first report.
cmake --preset release >/dev/null
cmake --build --preset release -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs" --timeout 600)

scripts/fuzz.sh 60

cmake --preset asan >/dev/null
cmake --build --preset asan -j"$jobs"
# The slow unwinder sees through libraries without frame pointers, as the suppressions need.
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=0:detect_leaks=1:fast_unwind_on_malloc=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizer/lsan.supp:print_suppressions=0"
(cd build-asan && ctest --output-on-failure -j"$jobs" --timeout 900)

cmake --preset tsan >/dev/null
cmake --build --preset tsan -j"$jobs"
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
(cd build-tsan && ctest --output-on-failure -j"$jobs" --timeout 900)
