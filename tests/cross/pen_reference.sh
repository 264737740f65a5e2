#!/bin/sh
# Builds the pen's arithmetic and the reference table's check for one target and runs it there:
#   pen_reference.sh wasm|aarch64 SOURCE_DIR WORK_DIR
# wasm: Debian's emscripten, run under node; aarch64: Debian's cross g++, a static program run
# under qemu-user. Status 77 (skipped) when the target's tools are missing.
set -eu
target=$1 src=$2 work=$3
mkdir -p "$work"
sources="$src/toolkit/penmath.cpp $src/toolkit/runtime.cpp $src/tests/cross/pen_reference_main.cpp"
flags="-std=c++17 -O2 -Wall -Wextra -Werror -I$src/toolkit -I$src/tests"
table=$src/tests/data/pen_reference.txt
skip() { echo "skipped: $*"; exit 77; }
case $target in
wasm)
    command -v em++ >/dev/null || skip "no em++ (Debian package emscripten)"
    command -v node >/dev/null || skip "no node (Debian package nodejs)"
    # Debian's emcc finds its JavaScript helpers (acorn) in Debian's module folders.
    export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs:/usr/lib/nodejs"
    # NODERAWFS: the program opens the table on the real file system.
    em++ $flags -sNODERAWFS=1 -sEXIT_RUNTIME=1 -o "$work/pen_reference.js" $sources
    # node 20 runs emscripten 3.1.6's output only without its own fetch.
    exec node --no-experimental-fetch "$work/pen_reference.js" "$table"
    ;;
aarch64)
    command -v aarch64-linux-gnu-g++ >/dev/null ||
        skip "no aarch64-linux-gnu-g++ (Debian package g++-aarch64-linux-gnu)"
    command -v qemu-aarch64-static >/dev/null || skip "no qemu-aarch64-static (qemu-user-static)"
    aarch64-linux-gnu-g++ $flags -static -o "$work/pen_reference" $sources
    exec qemu-aarch64-static "$work/pen_reference" "$table"
    ;;
*)
    echo "unknown target $target" >&2
    exit 2
    ;;
esac
