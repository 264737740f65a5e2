#!/bin/sh
# The pen's turtle segment against Python's turtle: both cases of window_bench, on the one
# private Xvfb it starts, five repetitions interleaved; prints the medians and their ratio.
#   bench/run_turtle_compare.sh [path/to/window_bench]
# Default: build-bench/bench/window_bench next to this directory. KB_PYTHON picks the Python.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
bench=${1:-$here/../build-bench/bench/window_bench}
[ -x "$bench" ] || { echo "no window_bench at $bench (build the window_bench target)" >&2; exit 1; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$bench" --benchmark_filter='^(TurtleSegment|PythonTurtle)/' --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_enable_random_interleaving=true \
    --benchmark_out="$out" --benchmark_out_format=json
python3 - "$out" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
def median(name):
    for r in runs:
        # PythonTurtleStar also begins with PythonTurtle: the name before its first slash.
        if r["run_name"].split("/")[0] == name and r.get("aggregate_name") == "median":
            return r["segments_per_s"]
    sys.exit(f"no median for {name}")
pen, py = median("TurtleSegment"), median("PythonTurtle")
print(f"Kritzelbau pen  {pen:12,.0f} segments/s (median of 5)")
print(f"Python turtle   {py:12,.0f} segments/s (median of 5, tracer off)")
print(f"ratio           {pen / py:12.1f}x   (goal: at least 100x)")
PY
