#!/usr/bin/env bash
# package_test.sh ZIP SOURCE WORK: unpacks the Windows package into a fresh folder, builds a
# pupil's program against it three times, with the two g++ lines of its LIESMICH.txt (the DLL,
# the static library) and with CMake's find_package, and runs each under Wine without a
# display (the headless door). Each must print "1 0 50". Runs inside with-wine.sh (WINEPREFIX and DISPLAY set).
set -euo pipefail
zip=$1 src=$2 work=$3
triple=x86_64-w64-mingw32
rm -rf "$work" && mkdir -p "$work/unpacked" "$work/pupil"
(cd "$work/unpacked" && cmake -E tar xf "$zip")
pkg=$(echo "$work"/unpacked/kritzelbau-*-windows-x64)
for f in bin/libkritzelbau.dll bin/kritzeldemo.exe bin/haus.exe include/kritzelbau/kritzelbau.h \
  lib/libkritzelbau.dll.a lib/libkritzelbau_static.a lib/cmake/Kritzelbau/KritzelbauConfig.cmake \
  lib/pkgconfig/kritzelbau.pc share/kritzelbau/beispiele/haus.cpp LIESMICH.txt; do
  [ -f "$pkg/$f" ] || { echo "the package lacks $f"; exit 1; }
done
# Nothing but Windows' own DLLs and ours: the run-times are linked in.
for f in "$pkg"/bin/*.exe "$pkg"/bin/*.dll; do
  foreign=$($triple-objdump -p "$f" | sed -n 's/^\s*DLL Name: //p' |
    grep -viE '^(kernel32|user32|gdi32|msvcrt|libkritzelbau)\.dll$' || true)
  [ -z "$foreign" ] || { echo "$(basename "$f") needs $foreign"; exit 1; }
done

cd "$work/pupil"
cp "$src/tests/consumer/erstes.cpp" .
export KRITZELBAU_PLATFORM=headless
# The g++ lines as LIESMICH.txt gives them, with the package where it was unpacked: the
# static one first, run alone in its folder, then the one with the DLL, run beside it.
mapfile -t lines < <(tr -d '\r' <"$pkg/LIESMICH.txt" | grep '^g++ ')
[ ${#lines[@]} -eq 2 ] || { echo "LIESMICH.txt has ${#lines[@]} g++ lines, not 2"; exit 1; }
for i in 1 0; do
  line=${lines[$i]}
  line=${line//C:\\kritzelbau/$pkg}
  line=${line//\\//}
  line=${line/#g++ /$triple-g++-posix }
  rm -f erstes.exe libkritzelbau.dll
  eval "$line"
  [ "$i" = 1 ] || cp "$pkg/bin/libkritzelbau.dll" .
  out=$(wine erstes.exe | tr -d '\r')
  [ "$out" = "1 0 50" ] || { echo "the build of '${lines[$i]}' printed '$out'"; exit 1; }
done

# CMake as on Windows, only cross: the toolchain file confines the search to MinGW's root, so
# the package is named by its folder rather than by CMAKE_PREFIX_PATH. The cross compiler's
# run-time DLLs go on Wine's path, as MinGW's are on a pupil's PATH.
cmake -S "$src/tests/consumer" -B cmake-build -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64.cmake" \
  -DKritzelbau_DIR="$pkg/lib/cmake/Kritzelbau" >/dev/null
cmake --build cmake-build >/dev/null
gcc_dlls=$(dirname "$($triple-g++-posix -print-file-name=libstdc++-6.dll)")
export WINEPATH="$pkg/bin;$gcc_dlls;/usr/$triple/lib"
out=$(wine cmake-build/erstes.exe | tr -d '\r')
[ "$out" = "1 0 50" ] || { echo "the CMake build printed '$out'"; exit 1; }
echo "package ok"
