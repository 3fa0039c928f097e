#!/usr/bin/env bash
# Builds the runtime and the authoring tool, then runs the runtime with the
# given arguments (no arguments: the embedded demo game).
set -euo pipefail
cd "$(dirname "$0")"
scripts/ensure-packages.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKORRIX_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target korrix korrixc
exec build/korrix "$@"
