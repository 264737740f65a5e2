#!/usr/bin/env bash
# windows-package.sh [BUILD [OUT]]: cross-builds the Windows version into BUILD
# (build-windows by default) and packs kritzelbau-<version>-windows-x64.zip into OUT (BUILD by
# default): bin/ (DLL, drawing program, examples), include/, lib/ (import library, static
# library, CMake package, pkg-config file), share/ and LIESMICH.txt, at the archive's top.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$src/build-windows}")
out=$(realpath -m "${2:-$build}")
"$src/scripts/windows-build.sh" "$build"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
name=kritzelbau-$version-windows-x64
stage=$build/package
rm -rf "$stage" && mkdir -p "$stage" "$out"
cmake --install "$build" --prefix "$stage/$name" --strip >/dev/null
x86_64-w64-mingw32-strip --strip-debug "$stage/$name/lib/libkritzelbau_static.a"
# Notepad of older Windows shows a file without carriage returns as one long line, and one
# without a byte order mark in the ANSI code page ("fÃ¼r").
{
  printf '\357\273\277'
  sed "s/@PROJECT_VERSION@/$version/g; s/\$/\r/" "$src/cmake/LIESMICH.txt.in"
} >"$stage/$name/LIESMICH.txt"
rm -f "$out/$name.zip"
# Without a folder around it: unpacked into C:\kritzelbau (Explorer's "Alle extrahieren" makes
# that folder), it is C:\kritzelbau\bin, as LIESMICH.txt's paths say.
(cd "$stage/$name" && cmake -E tar cf "$out/$name.zip" --format=zip -- *)
echo "$out/$name.zip"
