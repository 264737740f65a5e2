#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs all of them at once, each for
# the given number of seconds (default 60), from a temporary copy of its committed seeds.
# Every input that crashed, hung or ran out of memory is kept under fuzz/regressions/<target>/,
# where CTest replays it in the fuzz build; the script fails if any target found one.
#
#   scripts/fuzz.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
targets=(canvas_fuzz text_fuzz events_fuzz floattostr_fuzz script_fuzz)
scripts/deps.sh

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)"

export KRITZELBAU_PLATFORM=headless
# The slow unwinder sees through libraries without frame pointers, as the suppressions need.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0"
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizer/lsan.supp:print_suppressions=0"
# What was found before must stay fixed.
(cd build-fuzz && ctest --output-on-failure -j"$(nproc)")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

declare -A pid
for t in "${targets[@]}"; do
  mkdir -p "$work/$t/corpus" "$work/$t/found"
  if [ -d "fuzz/corpus/$t" ]; then cp fuzz/corpus/"$t"/* "$work/$t/corpus/"; fi
  # -timeout: an input running this long is a hang, and kept like a crash.
  build-fuzz/fuzz/"$t" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$work/$t/found/" "$work/$t/corpus" >"$work/$t/log" 2>&1 &
  pid[$t]=$!
done

failed=0
for t in "${targets[@]}"; do
  status=0
  wait "${pid[$t]}" || status=$?
  runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$work/$t/log" | grep -o '[0-9]*$' || true)
  found=("$work/$t/found"/*)
  if [ "$status" -eq 0 ] && [ ! -e "${found[0]}" ]; then
    echo "$t: ${runs:-?} runs in ${seconds} s, nothing found"
    continue
  fi
  failed=1
  echo "$t: FAILED (exit status $status) after ${runs:-?} runs; the end of its log:"
  grep -v -E '^#[0-9]+[[:space:]]+(NEW|REDUCE|pulse)|NEW_FUNC' "$work/$t/log" | tail -n 40 | sed 's/^/  /'
  if [ -e "${found[0]}" ]; then
    mkdir -p "fuzz/regressions/$t"
    for f in "${found[@]}"; do
      cp "$f" "fuzz/regressions/$t/"
      echo "  kept fuzz/regressions/$t/$(basename "$f")"
    done
  fi
done
exit "$failed"
