#!/bin/sh
# The pen's turtle segment against Python's turtle: window_bench's cases, on the one private
# Xvfb it starts, five repetitions interleaved; prints the medians and their ratios, the
# forward(5), left(7) circle and the turns 3.6 (a new heading every step), 7 and 144.
#   bench/run_turtle_compare.sh [path/to/window_bench]
# Default: build-bench/bench/window_bench next to this directory. KB_PYTHON picks the Python.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
bench=${1:-$here/../build-bench/bench/window_bench}
[ -x "$bench" ] || { echo "no window_bench at $bench (build the window_bench target)" >&2; exit 1; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$bench" --benchmark_filter='^(TurtleSegment|PythonTurtle|TurtleTurn|PythonTurtleTurn)/' --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_enable_random_interleaving=true \
    --benchmark_out="$out" --benchmark_out_format=json
python3 - "$out" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
def median(name):
    for r in runs:
        # PythonTurtleStar also begins with PythonTurtle: the name up to the case's parts.
        parts = r["run_name"].split("/")
        if "/".join(parts[: name.count("/") + 1]) == name and r.get("aggregate_name") == "median":
            return r["segments_per_s"]
    sys.exit(f"no median for {name}")
rows = [("Gehe(5), Drehe(7)", "TurtleSegment", "PythonTurtle", 100)]
rows += [(f"Drehe({w})", f"TurtleTurn/{w}", f"PythonTurtleTurn/{w}", 200) for w in ("3.6", "7", "144")]
for label, ours, theirs, goal in rows:
    pen, py = median(ours), median(theirs)
    print(f"{label:18} pen {pen:12,.0f}/s  Python {py:9,.0f}/s  ratio {pen / py:6.1f}x"
          f"  (goal: at least {goal}x; medians of 5, tracer off)")
PY
