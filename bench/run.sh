#!/usr/bin/env bash
# Builds the benchmarks in Release and prints one table: each figure with
# its ratio to the reference measured in the same run (a benchmark named
# X_reference is the reference of X).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-packages.sh lua5.4
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKORRIX_TESTS=OFF >/dev/null
cmake --build build-bench -j"$(nproc)" >/dev/null
printf '%-44s %14s %10s\n' benchmark "time" "ratio"
for program in build-bench/bench/*_bench; do
  "$program" --benchmark_format=csv 2>/dev/null | awk -F, '
    NR == 1 { next }
    { gsub(/"/, "", $1); name[NR] = $1; t[NR] = $3; unit[NR] = $5; n = NR; ref[$1] = $3 }
    END {
      for (i = 2; i <= n; i++) {
        r = name[i] "_reference"; split(name[i], parts, "/"); base = parts[1] "_reference"
        rest = substr(name[i], length(parts[1]) + 1)
        key = (r in ref) ? r : ((base rest) in ref ? base rest : "")
        ratio = key != "" && name[i] !~ /_reference/ ? sprintf("%.2f", t[i] / ref[key]) : ""
        printf "%-44s %11.3f %-2s %10s\n", name[i], t[i], unit[i], ratio
      }
    }'
done
