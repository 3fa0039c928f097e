#!/usr/bin/env bash
# Builds everything and runs the test suite, then runs it again under the
# address and undefined-behaviour sanitizers. The desktop tests (label
# "desktop") run korrix in an X server of their own, so the suite also needs
# Xvfb and xdotool.
set -euo pipefail
cd "$(dirname "$0")"
scripts/ensure-packages.sh xvfb xdotool
jobs="$(nproc)"

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DKORRIX_SANITIZE=ON -DKORRIX_BENCH=OFF >/dev/null
cmake --build build-sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" \
  ctest --test-dir build-sanitize --output-on-failure -j"$jobs"
