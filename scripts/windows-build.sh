#!/usr/bin/env bash
# windows-build.sh [DIR]: cross-builds the Windows version (64-bit, MinGW-w64) into DIR
# (build-windows by default), with the tests when GoogleTest's source is installed
# (Debian: googletest).
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$src/build-windows}
args=()
[ -d /usr/src/googletest ] && args+=(-DKRITZELBAU_GTEST_SOURCE=/usr/src/googletest)
cmake -S "$src" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "${args[@]}" >/dev/null
cmake --build "$dir" -j"${KB_JOBS:-8}"
