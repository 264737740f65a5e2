#!/usr/bin/env bash
# Installs the build into a staging folder, then builds a student's program against it twice:
# with find_package(Kritzelbau) and with pkg-config. Both must run and print "1 0 50". A file
# that includes Xlib and SDL beside the library must compile, and the installed library must
# export its C interface and nothing else.
set -euo pipefail
build=$1 src=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
cmake --install "$build" --prefix "$work/stage" >/dev/null
for f in bin/kritzeldemo bin/kritzelbau-run share/doc/kritzelbau/referenz.md \
  share/doc/kritzelbau/bilder/farben.png share/kritzelbau/beispiele/haus.cpp \
  share/kritzelbau/beispiele/haus.png; do
  [ -e "$work/stage/$f" ] || { echo "$f was not installed"; exit 1; }
done
if command -v doxygen >/dev/null; then
  grep -q "TasteVorhanden" "$work/stage/share/doc/kritzelbau/html/referenz.html" ||
    { echo "the handbook's HTML was not installed"; exit 1; }
fi
cmake -S "$src/tests/consumer" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$work/stage" >/dev/null
cmake --build "$work/cmake" >/dev/null
# No display at all: the headless door, as a grading script would run a program.
unset DISPLAY WAYLAND_DISPLAY
export KRITZELBAU_PLATFORM=headless
out=$("$work/cmake/erstes")
[ "$out" = "1 0 50" ] || { echo "the find_package build printed '$out'"; exit 1; }
PKG_CONFIG_PATH=$(dirname "$(find "$work/stage" -name kritzelbau.pc)")
export PKG_CONFIG_PATH
# shellcheck disable=SC2046
c++ -std=c++17 "$src/tests/consumer/erstes.cpp" -o "$work/erstes-pc" $(pkg-config --cflags --libs kritzelbau)
out=$("$work/erstes-pc")
[ "$out" = "1 0 50" ] || { echo "the pkg-config build printed '$out'"; exit 1; }

# shellcheck disable=SC2046
c++ -std=c++17 -Wall -Wextra -Werror "$src/tests/consumer/mit_fremden_headern.cpp" \
  -o "$work/fremde" $(pkg-config --cflags sdl2 x11) $(pkg-config --cflags --libs kritzelbau) ||
  { echo "the library's headers clash with Xlib's or SDL's"; exit 1; }
"$work/fremde" || { echo "the program with Xlib and SDL did not end well"; exit 1; }

# The library exports its C interface and nothing else: no C++ name, nothing of the toolkit or
# the standard library, and every function of kritzelbau_c.h.
lib=$(find "$work/stage" -name 'libkritzelbau.so.*' -type f | head -n 1)
exported=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort)
foreign=$(grep -v '^kritzelbau_[a-z_]*$' <<<"$exported" || true)
[ -z "$foreign" ] || { echo "the library exports more than its C interface:"; echo "$foreign"; exit 1; }
declared=$(grep -o '^KRITZELBAU_API [^(]*(' "$work/stage/include/kritzelbau/kritzelbau_c.h" |
  grep -o 'kritzelbau_[a-z_]*' | sort)
[ "$exported" = "$declared" ] ||
  { echo "exported and declared differ:"; diff <(echo "$exported") <(echo "$declared"); exit 1; }
echo "consumer builds ok"
