#!/usr/bin/env bash
# Builds the Debian package with CPack, unpacks it into a fresh root and uses it there as a
# school's machine would: a pupil's program built against it with pkg-config and with CMake,
# and the packaged example run through the packaged grading runner, with no display.
set -euo pipefail
build=$1 src=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
fail() { echo "$*"; exit 1; }
(cd "$build" && cpack -G DEB -B "$work/pkg" >/dev/null) || fail "cpack failed"
deb=$(ls "$work"/pkg/kritzelbau_*.deb)
echo "package: $(basename "$deb")"
depends=$(dpkg-deb -f "$deb" Depends)
for d in libsdl2 libfreetype libfontconfig libpng fonts-dejavu; do
  [[ $depends == *$d* ]] || fail "the package does not depend on $d: $depends"
done

root=$work/root
dpkg-deb -x "$deb" "$root"
for f in bin/kritzeldemo bin/kritzelbau-run bin/kritzelbau-klasse include/kritzelbau/kritzelbau.h \
  lib/pkgconfig/kritzelbau.pc lib/cmake/Kritzelbau/KritzelbauConfig.cmake \
  share/doc/kritzelbau/referenz.md share/doc/kritzelbau/html/index.html \
  share/kritzelbau/beispiele/haus.cpp share/kritzelbau/beispiele/haus.png; do
  [ -e "$root/usr/$f" ] || fail "the package lacks /usr/$f"
done
ls "$root"/usr/lib/libkritzelbau.so.* >/dev/null || fail "the package lacks the library"
# Built where emscripten was: then it carries kritzelbau-web, and recommends emscripten.
if [ -x "$build/web/prefix/bin/kritzelbau-web" ]; then
  for f in bin/kritzelbau-web share/kritzelbau/web/page.html share/kritzelbau/web/lib/libkritzelbau.a; do
    [ -e "$root/usr/$f" ] || fail "the package lacks /usr/$f"
  done
  [[ $(dpkg-deb -f "$deb" Recommends) == *emscripten* ]] || fail "the package does not recommend emscripten"
fi

unset DISPLAY WAYLAND_DISPLAY
export KRITZELBAU_PLATFORM=headless
export PKG_CONFIG_PATH=$root/usr/lib/pkgconfig
# shellcheck disable=SC2046
c++ -std=c++17 "$src/tests/consumer/erstes.cpp" -o "$work/erstes" $(pkg-config --cflags --libs kritzelbau)
linked=$(realpath "$(ldd "$work/erstes" | awk '/libkritzelbau/ {print $3}')")
[[ $linked == "$(realpath "$root")"/usr/lib/* ]] || fail "linked to $linked, not the package's library"
out=$("$work/erstes")
[ "$out" = "1 0 50" ] || fail "the pkg-config build printed '$out'"

cmake -S "$src/tests/consumer" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$root/usr" >/dev/null
cmake --build "$work/cmake" >/dev/null
out=$("$work/cmake/erstes")
[ "$out" = "1 0 50" ] || fail "the CMake build printed '$out'"

# shellcheck disable=SC2046
c++ -std=c++17 "$root/usr/share/kritzelbau/beispiele/haus.cpp" -o "$work/haus" \
  $(pkg-config --cflags --libs kritzelbau)
line=$("$root/usr/bin/kritzelbau-run" -t 20 -o "$work/haus-ergebnis" "$work/haus")
[ "$line" = "kritzelbau-run: ende=normal status=0 dialoge=1 bilder=2 ordner=$work/haus-ergebnis" ] ||
  fail "the packaged runner said: $line"
grep -q "Beenden" "$work/haus-ergebnis/dialoge.txt" || fail "no Beenden"
# The handbook's grading script, as printed there, on three submissions: one like the model
# solution, one drawing something else, one that does not compile.
class=$work/klasse
mkdir -p "$class/abgaben/anna" "$class/abgaben/ben" "$class/abgaben/carl"
haus=$root/usr/share/kritzelbau/beispiele/haus.cpp
cp "$haus" "$class/loesung.cpp"
cp "$haus" "$class/abgaben/anna/stern.cpp"
sed 's/Drehe(135)/Drehe(130)/' "$haus" >"$class/abgaben/ben/stern.cpp"
echo "int main() { x }" >"$class/abgaben/carl/stern.cpp"
sed -n '/^#!\/bin\/sh$/,/^done$/p' "$root/usr/share/doc/kritzelbau/lehrkraefte.md" >"$class/bewerten.sh"
graded=$(cd "$class" && PATH=$root/usr/bin:$PATH sh bewerten.sh)
want="anna: Bild gleich; ende=normal status=0 dialoge=1 bilder=2 ordner=abgaben/anna/ergebnis
ben: Bild anders; ende=normal status=0 dialoge=1 bilder=2 ordner=abgaben/ben/ergebnis
carl: baut nicht"
[ "$graded" = "$want" ] || fail "the handbook's grading script printed: $graded"
echo "package ok"
