#!/usr/bin/env bash
# Builds everything, with compiler warnings as errors in every tree, and
# runs the test suite, then runs it again under the address and
# undefined-behaviour sanitizers (the suite includes a replay of every fuzz
# target's kept inputs), then runs the audio tests and a short game with
# sound under the thread sanitizer. The desktop tests
# (label "desktop") run korrix in an X server of their own, so the suite
# also needs Xvfb and xdotool.
set -euo pipefail
cd "$(dirname "$0")"
scripts/ensure-packages.sh xvfb xdotool
jobs="$(nproc)"

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORRIX_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DKORRIX_SANITIZE=ON -DKORRIX_BENCH=OFF -DKORRIX_WEB=OFF -DKORRIX_WERROR=ON >/dev/null
cmake --build build-sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0" \
  ctest --test-dir build-sanitize --output-on-failure -j"$jobs"

# The audio device's thread under the thread sanitizer: the audio tests, and
# half a second of the built-in game with sound through SDL's dummy device (a
# display name keeps the run from going headless, which has no device; the
# offscreen driver draws). The runtime carries the showcase block the first
# build compiled, so this tree needs no authoring tool.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORRIX_SANITIZE_THREAD=ON -DKORRIX_BENCH=OFF -DKORRIX_WEB=OFF -DKORRIX_WERROR=ON \
  -DKORRIX_EMBED_PROJECT="$PWD/build/demo.dat" >/dev/null
cmake --build build-tsan -j"$jobs" --target test_audio korrix
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp"
SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy build-tsan/tests/test_audio
DISPLAY=:0 SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
  build-tsan/korrix --frames 30 --screenshot build-tsan/sound-run.png
