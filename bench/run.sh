#!/usr/bin/env bash
# Builds the benchmarks in Release and prints one table: each figure with
# its ratio to the reference measured in the same run (a benchmark named
# X_reference is the reference of X).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-packages.sh lua5.4
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKORRIX_TESTS=OFF >/dev/null
cmake --build build-bench -j"$(nproc)" >/dev/null
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
printf '%-60s %14s %8s\n' benchmark "time" "ratio"
status=0
for program in build-bench/bench/*_bench; do
  output=$("$program" --benchmark_color=false 2>/dev/null) || { echo "$program failed"; status=1; }
  awk '
    NF >= 5 && $3 ~ /^(ns|us|ms|s)$/ { n++; name[n] = $1; t[n] = $2; unit[n] = $3; ref[$1] = $2 }
    END {
      for (i = 1; i <= n; i++) {
        split(name[i], parts, "/"); rest = substr(name[i], length(parts[1]) + 1)
        key = parts[1] "_reference" rest
        ratio = (key in ref) && name[i] !~ /_reference/ ? sprintf("%.2f", t[i] / ref[key]) : ""
        printf "%-60s %11.3f %-2s %8s\n", name[i], t[i], unit[i], ratio
      }
    }' <<<"$output"
done
exit $status
