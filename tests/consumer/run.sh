#!/usr/bin/env bash
# Installs the build into a staging folder, then builds a student's program against it twice:
# with find_package(Kritzelbau) and with pkg-config. Both must run and print "1 0 50".
set -euo pipefail
build=$1 src=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
cmake --install "$build" --prefix "$work/stage" >/dev/null
[ -x "$work/stage/bin/kritzeldemo" ] || { echo "kritzeldemo was not installed"; exit 1; }
cmake -S "$src/tests/consumer" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$work/stage" >/dev/null
cmake --build "$work/cmake" >/dev/null
export SDL_VIDEODRIVER=dummy
out=$("$work/cmake/erstes")
[ "$out" = "1 0 50" ] || { echo "the find_package build printed '$out'"; exit 1; }
PKG_CONFIG_PATH=$(dirname "$(find "$work/stage" -name kritzelbau.pc)")
export PKG_CONFIG_PATH
# shellcheck disable=SC2046
c++ -std=c++17 "$src/tests/consumer/erstes.cpp" -o "$work/erstes-pc" $(pkg-config --cflags --libs kritzelbau)
out=$("$work/erstes-pc")
[ "$out" = "1 0 50" ] || { echo "the pkg-config build printed '$out'"; exit 1; }
echo "consumer builds ok"
