#!/usr/bin/env bash
# package_test.sh ZIP SOURCE WORK: unpacks the Windows package into a fresh folder (as into
# C:\kritzelbau), builds a pupil's program against it four times, with the two g++ lines of its
# LIESMICH.txt (the DLL, the static library), with CMake's find_package and with pkg-config, and
# runs each under Wine without a display (the headless door). Each must print "1 0 50". Runs inside with-wine.sh (WINEPREFIX and DISPLAY set).
set -euo pipefail
zip=$1 src=$2 work=$3
triple=x86_64-w64-mingw32
rm -rf "$work" && mkdir -p "$work/kritzelbau" "$work/pupil"
# Into a folder of its own, as LIESMICH.txt says (C:\kritzelbau): its paths are that folder's.
(cd "$work/kritzelbau" && cmake -E tar xf "$zip")
pkg=$work/kritzelbau
[ "$(head -c 3 "$pkg/LIESMICH.txt" | od -An -tx1 | tr -d ' ')" = efbbbf ] ||
  { echo "LIESMICH.txt has no UTF-8 byte order mark"; exit 1; }
for f in bin/libkritzelbau.dll bin/kritzeldemo.exe bin/haus.exe bin/kritzelbau-run.exe bin/kritzelbau-klasse.exe include/kritzelbau/kritzelbau.h \
  include/kritzelbau/kritzelbau_c.h lib/libkritzelbau.dll.a lib/kritzelbau.lib lib/kritzelbau.def \
  lib/libkritzelbau_static.a lib/cmake/Kritzelbau/KritzelbauConfig.cmake lib/pkgconfig/kritzelbau.pc share/kritzelbau/beispiele/haus.cpp LIESMICH.txt; do
  [ -f "$pkg/$f" ] || { echo "the package lacks $f"; exit 1; }
done
# Nothing but Windows' own DLLs and ours: the run-times are linked in.
for f in "$pkg"/bin/*.exe "$pkg"/bin/*.dll; do
  foreign=$($triple-objdump -p "$f" | sed -n 's/^\s*DLL Name: //p' |
    grep -viE '^(kernel32|user32|gdi32|msvcrt|libkritzelbau)\.dll$' || true)
  [ -z "$foreign" ] || { echo "$(basename "$f") needs $foreign"; exit 1; }
done

# The DLL exports its C interface and nothing else, as kritzelbau_c.h declares it.
exported=$($triple-objdump -p "$pkg/bin/libkritzelbau.dll" |
  sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^\s*\[ *[0-9]*\] //p' | sort)
declared=$(grep -o '^KRITZELBAU_API [^(]*(' "$pkg/include/kritzelbau/kritzelbau_c.h" |
  grep -o 'kritzelbau_[a-z_]*' | sort)
[ -n "$exported" ] && [ "$exported" = "$declared" ] ||
  { echo "the DLL's exports are not its C interface:"; diff <(echo "$exported") <(echo "$declared"); exit 1; }
grep -q "^EXPORTS" "$pkg/lib/kritzelbau.def" || { echo "kritzelbau.def has no EXPORTS"; exit 1; }

cd "$work/pupil"
cp "$src/tests/consumer/erstes.cpp" .
export KRITZELBAU_PLATFORM=headless
# The g++ lines as LIESMICH.txt gives them, with the package where it was unpacked: the
# static one first, run alone in its folder, then the one with the DLL, run beside it.
mapfile -t lines < <(tr -d '\r' <"$pkg/LIESMICH.txt" | grep '^g++ ')
[ ${#lines[@]} -eq 2 ] || { echo "LIESMICH.txt has ${#lines[@]} g++ lines, not 2"; exit 1; }
# The DLL's line also with the win32-threads flavour, as many IDEs bring their own MinGW.
for run in "1 posix" "0 posix" "0 win32"; do
  read -r i flavour <<<"$run"
  line=${lines[$i]}
  line=${line//C:\\kritzelbau/$pkg}
  line=${line//\\//}
  line=${line/#g++ /$triple-g++-$flavour }
  rm -f erstes.exe libkritzelbau.dll
  eval "$line"
  [ "$i" = 1 ] || cp "$pkg/bin/libkritzelbau.dll" .
  out=$(wine erstes.exe | tr -d '\r')
  [ "$out" = "1 0 50" ] || { echo "the $flavour build of '${lines[$i]}' printed '$out'"; exit 1; }
done

# CMake as on Windows, only cross: the toolchain file confines the search to MinGW's root, so
# the package is named by its folder rather than by CMAKE_PREFIX_PATH. The program takes its
# run-times in: it runs with only the DLL beside it and nothing on Wine's path, as a pupil's
# double-click starts it outside the MinGW shell.
cmake -S "$src/tests/consumer" -B cmake-build -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64.cmake" \
  -DKritzelbau_DIR="$pkg/lib/cmake/Kritzelbau" >/dev/null
cmake --build cmake-build >/dev/null
unset WINEPATH
cp "$pkg/bin/libkritzelbau.dll" cmake-build/
out=$(wine cmake-build/erstes.exe | tr -d '\r')
[ "$out" = "1 0 50" ] || { echo "the CMake build printed '$out'"; exit 1; }

# pkg-config with the package's kritzelbau.pc, as an IDE with its own MinGW and pkg-config
# uses it.
mkdir -p pc-build
cp "$pkg/bin/libkritzelbau.dll" pc-build/
# shellcheck disable=SC2046
$triple-g++-posix -std=c++17 erstes.cpp -o pc-build/erstes.exe \
  $(PKG_CONFIG_LIBDIR="$pkg/lib/pkgconfig" pkg-config --cflags --libs kritzelbau)
out=$(wine pc-build/erstes.exe | tr -d '\r')
[ "$out" = "1 0 50" ] || { echo "the pkg-config build printed '$out'"; exit 1; }
for f in cmake-build/erstes.exe pc-build/erstes.exe; do
  foreign=$($triple-objdump -p "$f" | sed -n 's/^\s*DLL Name: //p' |
    grep -viE '^(kernel32|user32|gdi32|msvcrt|libkritzelbau)\.dll$' || true)
  [ -z "$foreign" ] || { echo "$f needs $foreign"; exit 1; }
done
echo "package ok"
