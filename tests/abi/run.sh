#!/usr/bin/env bash
# run.sh BUILD SOURCE WORK: the pupil programs of this folder (the README's star with a label,
# the drawing program, a keyboard loop, a pen that counts its GeheZu calls, and the star in
# plain C) built against the installed library with g++ and libstdc++ and with clang++ and
# libc++, through the CMake package, and run by the installed kritzelbau-run with their
# scripts (<program>.skript). Every picture, the console output, the dialog log and the exit
# status must be the same byte for byte in both builds, the C star's the same as the C++
# star's, and the output what ausgabe/<program>.txt says.
set -euo pipefail
build=$1 src=$(realpath "$2") work=$3
fail() { echo "$*"; exit 1; }
rm -rf "$work" && mkdir -p "$work"
cmake --install "$build" --prefix "$work/stage" >/dev/null
runner=$work/stage/bin/kritzelbau-run
programs=(stern stern_c tasten zaehlstift kritzeldemo)

declare -A flags=(
  [gcc]="-DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++"
  [clang]="-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS=-stdlib=libc++ -DCMAKE_EXE_LINKER_FLAGS=-stdlib=libc++"
)
for b in gcc clang; do
  # shellcheck disable=SC2086
  cmake -S "$src/tests/abi" -B "$work/$b" -DCMAKE_PREFIX_PATH="$work/stage" ${flags[$b]} \
    -DKB_DEMO_SOURCE="$src/demo/kritzeldemo.cpp" >"$work/$b.log" 2>&1 ||
    { cat "$work/$b.log"; fail "$b: configuring failed"; }
  cmake --build "$work/$b" >>"$work/$b.log" 2>&1 || { cat "$work/$b.log"; fail "$b: building failed"; }
done
# The clang build runs on libc++ alone; the library beneath it keeps its libstdc++ to itself.
needed=$(readelf -d "$work/clang/stern" | sed -n 's/.*NEEDED.*\[\(.*\)\]/\1/p')
[[ $needed == *libc++.so* && $needed != *libstdc++* ]] || fail "the clang build needs: $needed"

unset DISPLAY WAYLAND_DISPLAY
for b in gcc clang; do
  for p in "${programs[@]}"; do
    script=()
    [ ! -f "$src/tests/abi/$p.skript" ] || script=(-s "$src/tests/abi/$p.skript")
    line=$("$runner" "${script[@]}" -t 30 -o "$work/out/$b/$p" "$work/$b/$p") || true
    echo "${line% ordner=*}" >"$work/out/$b/$p/zeile.txt"
  done
done

for p in "${programs[@]}"; do
  for f in "$work"/out/gcc/"$p"/*; do
    name=$(basename "$f")
    [ "$name" != ergebnis.txt ] || continue # the runner's line, which names the folder
    cmp -s "$f" "$work/out/clang/$p/$name" || fail "$p: $name differs between g++ and clang++ (libc++)"
  done
  [ "$(ls "$work/out/gcc/$p")" = "$(ls "$work/out/clang/$p")" ] || fail "$p: other files"
  grep -qx "kritzelbau-run: ende=normal status=0 dialoge=1 bilder=2" "$work/out/gcc/$p/zeile.txt" ||
    fail "$p: $(cat "$work/out/gcc/$p/zeile.txt")"
done
# The dialogs' caption is the program's name: stern_c there.
sed -i 's/\tstern_c\t/\tstern\t/' "$work/out/gcc/stern_c/dialoge.txt"
for f in "$work"/out/gcc/stern/*; do
  [ "$(basename "$f")" != ergebnis.txt ] || continue
  cmp -s "$f" "$work/out/gcc/stern_c/$(basename "$f")" || fail "the C star's $(basename "$f") differs"
done

# What the programs print, as every build on every platform must print it (ausgabe/).
for p in "${programs[@]}"; do
  cmp -s "$work/out/gcc/$p/ausgabe.txt" "$src/tests/abi/ausgabe/${p%_c}.txt" ||
    fail "$p printed: $(cat "$work/out/gcc/$p/ausgabe.txt")"
done
echo "compilers ok"
