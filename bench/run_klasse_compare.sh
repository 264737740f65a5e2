#!/usr/bin/env bash
# A class of 30 small programs: kritzelbau-klasse against the bare work it does, side by side.
# Bare: each program compiled with c++ and pkg-config, then run once on the headless door
# (KRITZELBAU_PLATFORM=headless, no runner, no box, no pictures, no gallery). Both sequentially
# (-j 1 against the plain sum) and at -j N (against the same bare work through xargs -P N).
#
#   bench/run_klasse_compare.sh PREFIX [N]     PREFIX: an install (cmake --install ... --prefix)
set -euo pipefail
prefix=$(realpath "$1")
jobs=${2:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset DISPLAY WAYLAND_DISPLAY
here=$(cd "$(dirname "$0")/.." && pwd)
haus=$here/examples/haus.cpp
mkdir -p "$work/abgaben"
for i in $(seq 1 30); do
  # 30 different pictures: the house's roof at another angle each.
  sed "s/Drehe(135)/Drehe($((105 + i)))/" "$haus" >"$work/abgaben/schueler$i.cpp"
done
cp "$haus" "$work/muster.cpp"
export PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name kritzelbau.pc | head -n 1)")
flags=$(pkg-config --cflags --libs kritzelbau)
export flags

bare_one() { # one program: compiled as kritzelbau-klasse compiles it, then run headless
  # shellcheck disable=SC2086
  c++ -std=c++17 -O1 "$1" -o "${1%.cpp}.bin" $flags 2>/dev/null || true
  KRITZELBAU_PLATFORM=headless "${1%.cpp}.bin" >/dev/null 2>&1 || true
}
export -f bare_one
now() { date +%s.%N; }

measure() { # label, then the command; prints seconds
  local t0 t1
  t0=$(now)
  "$@" >/dev/null 2>&1 || true
  t1=$(now)
  echo "$t1 - $t0" | bc
}

rounds=3
for r in $(seq 1 $rounds); do
  rm -rf "$work"/abgaben/*.bin "$work/e1" "$work/en"
  b1=$(measure bash -c "for f in '$work'/abgaben/*.cpp '$work/muster.cpp'; do bare_one \"\$f\"; done")
  rm -f "$work"/abgaben/*.bin
  k1=$(measure "$prefix/bin/kritzelbau-klasse" -j 1 -m "$work/muster.cpp" -o "$work/e1" "$work/abgaben")
  rm -f "$work"/abgaben/*.bin
  bn=$(measure bash -c "ls '$work'/abgaben/*.cpp '$work/muster.cpp' | xargs -P $jobs -I{} bash -c 'bare_one {}'")
  rm -f "$work"/abgaben/*.bin
  kn=$(measure "$prefix/bin/kritzelbau-klasse" -j "$jobs" -m "$work/muster.cpp" -o "$work/en" "$work/abgaben")
  printf "round %d: -j 1: bare %.2f s, klasse %.2f s (%.3f)   -j %d: bare %.2f s, klasse %.2f s (%.3f)\n" \
    "$r" "$b1" "$k1" "$(echo "$k1 / $b1" | bc -l)" "$jobs" "$bn" "$kn" "$(echo "$kn / $bn" | bc -l)"
done
tail -n 1 "$work/en/ergebnis.csv" >/dev/null
