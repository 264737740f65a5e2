#!/usr/bin/env bash
# run_wine_compare.sh [LINUX_BUILD [WINDOWS_BUILD]]: pump_bench of the Linux build (SDL2 door)
# and of the Windows build (Win32 door, under Wine), one after the other on one private Xvfb
# with a private Wine prefix, and the turtle's rate of the two as a ratio.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
linux=$(realpath "${1:-$src/build}")
windows=$(realpath "${2:-$linux/windows}")
[ -x "$linux/bench/pump_bench" ] || { echo "no $linux/bench/pump_bench: build it first"; exit 1; }
[ -f "$windows/bin/pump_bench.exe" ] || "$src/scripts/windows-build.sh" "$windows"
export KB_LINUX=$linux/bench/pump_bench KB_WINDOWS=$windows/bin/pump_bench.exe
"$src/tests/windows/with-wine.sh" "$linux/wine" bash -c '
  echo "== Linux, SDL2 door, Xvfb ($DISPLAY)"
  "$KB_LINUX" | tee /tmp/kb-bench-linux.$$
  echo "== Windows build, Win32 door, Wine $(wine --version) on the same Xvfb"
  wine "$KB_WINDOWS" | tr -d "\r" | tee /tmp/kb-bench-wine.$$
  l=$(awk "/TurtleSegment/ {print \$2}" /tmp/kb-bench-linux.$$)
  w=$(awk "/TurtleSegment/ {print \$2}" /tmp/kb-bench-wine.$$)
  echo "Turtle, Windows build under Wine against the Linux build: $(echo "scale=2; $w / $l" | bc)x"
  rm -f /tmp/kb-bench-linux.$$ /tmp/kb-bench-wine.$$'
