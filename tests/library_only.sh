#!/usr/bin/env bash
# A user's plain configure, build and install, as if GoogleTest, Google Benchmark and clang were
# not installed: it needs only the library's own dependencies.
set -euo pipefail
src=$1 work=$2
rm -rf "$work" && mkdir -p "$work"
cmake -S "$src" -B "$work/build" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >"$work/configure.log" ||
  { cat "$work/configure.log"; exit 1; }
grep -q "GTest not found: the tests are left out" "$work/configure.log" ||
  { echo "the tests were not left out"; exit 1; }
cmake --build "$work/build" -j4 >/dev/null
cmake --install "$work/build" --prefix "$work/stage" >/dev/null
[ -x "$work/stage/bin/kritzeldemo" ] && [ -n "$(find "$work/stage" -name 'libkritzelbau.so*')" ] ||
  { echo "the library or the drawing program was not installed"; exit 1; }
# Where the web flavour could be built, the plain install carries kritzelbau-web, and it works.
if command -v em++ >/dev/null && [ -f /usr/local/src/freetype/include/freetype/freetype.h ]; then
  [ -x "$work/stage/bin/kritzelbau-web" ] || { echo "kritzelbau-web was not installed"; exit 1; }
  "$work/stage/bin/kritzelbau-web" "$src/examples/haus.cpp" -o "$work/haus.html" >/dev/null
  size=$(stat -c %s "$work/haus.html")
  grep -q '<canvas id="bildschirm"' "$work/haus.html" && [ "$size" -lt 3145728 ] ||
    { echo "kritzelbau-web made no page of at most 3 MB ($size bytes)"; exit 1; }
  echo "kritzelbau-web from the install ok"
fi
echo "library-only build ok"
