#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, address and undefined-
# behaviour sanitizers) and runs each for SECONDS (default 60), one after
# the other, then prints per target the inputs run, the edges covered and
# the findings.
#
#   fuzz/run.sh [SECONDS] [TARGET...]
#
# Each target starts from its kept corpus (fuzz/corpus/TARGET, never
# changed here); what it learns goes to build-fuzz/corpus/TARGET and its
# log to build-fuzz/logs/TARGET.log. A crashing, hanging or memory-hungry
# input is written to fuzz/crashes/TARGET/, where the test command replays
# it from then on (fuzz/CMakeLists.txt).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
# libFuzzer and the sanitizer runtimes come with clang's compiler-rt package.
scripts/ensure-packages.sh clang libclang-rt-dev

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in fuzz/*_fuzz.cpp; do
    name="$(basename "$src" .cpp)"
    targets+=("${name%_fuzz}")
  done
fi

export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKORRIX_FUZZ=ON -DKORRIX_TESTS=OFF -DKORRIX_BENCH=OFF -DKORRIX_EMBED_PROJECT=none "${launcher[@]}" >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]/%/_fuzz}"

export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp"
mkdir -p build-fuzz/logs
rows=()
for t in "${targets[@]}"; do
  work="build-fuzz/corpus/$t"
  findings="fuzz/crashes/$t"
  mkdir -p "$work" "$findings"
  before="$(find "$findings" -type f | wc -l)"
  log="build-fuzz/logs/$t.log"
  echo "fuzzing $t for $seconds s (log: $log)"
  # Targets print what the code under test reports; libFuzzer's own output
  # and the sanitizers' reports still reach the log.
  # The run target's engine keeps pooled buffers from one input to the next,
  # so every input looks unbalanced to the leak check, which then runs it
  # again (a tenth of the speed). The test command's replay of its kept
  # inputs still looks for leaks.
  extra=()
  [ "$t" = project_run ] && extra=(-detect_leaks=0)
  status=0
  "build-fuzz/fuzz/${t}_fuzz" "${extra[@]}" -max_total_time="$seconds" -timeout=60 -report_slow_units=1000 -rss_limit_mb=2048 -close_fd_mask=2 \
    -print_final_stats=1 -artifact_prefix="$findings/" "$work" "fuzz/corpus/$t" >"$log" 2>&1 || status=$?
  runs="$(grep -o '^stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)"
  edges="$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*' || true)"
  after="$(find "$findings" -type f | wc -l)"
  found=$((after - before))
  [ "$status" -ne 0 ] && [ "$found" -eq 0 ] && found="exit $status, see $log"
  rows+=("$(printf '%-16s %12s %8s   %s' "$t" "${runs:-?}" "${edges:-?}" "$found")")
done

printf '\n%-16s %12s %8s   %s\n' target inputs edges findings
printf '%s\n' "${rows[@]}"
