#!/bin/sh
# The pen's arithmetic step (bench/pen_step_bench.cpp) natively, on WebAssembly under node and
# on AArch64 under qemu-user, built here with -O2; prints each target's nanoseconds per step
# and whether the walk ended on the same bits. qemu emulates: its times are no measure of an
# AArch64 processor, so only its end point is shown.
#   bench/run_pen_step_compare.sh [work-dir]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
src=$here/..
work=${1:-$(mktemp -d)}
mkdir -p "$work"
sources="$src/toolkit/penmath.cpp $src/toolkit/runtime.cpp $here/pen_step_bench.cpp"
flags="-std=c++17 -O2 -I$src/toolkit"
g++ $flags -o "$work/native" $sources
"$work/native" >"$work/native.txt"
if command -v em++ >/dev/null && command -v node >/dev/null; then
    export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs:/usr/lib/nodejs"
    em++ $flags -o "$work/wasm.js" $sources
    node --no-experimental-fetch "$work/wasm.js" >"$work/wasm.txt"
fi
if command -v aarch64-linux-gnu-g++ >/dev/null && command -v qemu-aarch64-static >/dev/null; then
    aarch64-linux-gnu-g++ $flags -static -o "$work/aarch64" $sources
    qemu-aarch64-static "$work/aarch64" >"$work/aarch64.txt"
fi
python3 - "$work" <<'PY'
import os, sys
work = sys.argv[1]
def read(name):
    p = os.path.join(work, name + ".txt")
    if not os.path.exists(p):
        return None
    return dict(l.split(" ", 1) for l in open(p).read().splitlines())
native, wasm, arm = read("native"), read("wasm"), read("aarch64")
print(f"{'case':20} {'native ns':>10} {'wasm ns':>10} {'wasm/native':>12}")
for case in ("step/new_heading", "step/same_heading", "step/double"):
    n = float(native[case])
    w = float(wasm[case]) if wasm else None
    print(f"{case:20} {n:10.1f} " + (f"{w:10.1f} {w / n:11.2f}x" if w else f"{'-':>10}"))
print("end point native  ", native["end"])
for name, r in (("wasm", wasm), ("aarch64", arm)):
    if r:
        print(f"end point {name:8}", r["end"], "(same)" if r["end"] == native["end"] else "(DIFFERS)")
    else:
        print(f"end point {name:8} (no toolchain)")
PY
