#!/usr/bin/env bash
# Builds the library and runs the drawing program; needs only the library's own packages.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --library
cmake --preset library >/dev/null
cmake --build --preset library -j"$(nproc)"
exec build-library/demo/kritzeldemo
