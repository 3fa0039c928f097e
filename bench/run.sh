#!/usr/bin/env bash
# Builds the benchmarks in Release and prints one table (Markdown, as in the
# README): every benchmark with its time and its ratio to its reference
# measured in the same run (bench/ratios says which reference), under the
# date and the machine of the measurement.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-packages.sh lua5.4
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKORRIX_TESTS=OFF >/dev/null
cmake --build build-bench -j"$(nproc)" >/dev/null
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n1)
echo "Measured $(date -u +%Y-%m-%d) on ${cpu:-an unknown processor} ($(nproc) cores), $(uname -sr)."
echo
echo "| benchmark | time | ratio | reference |"
echo "|---|--:|--:|---|"
status=0
for program in build-bench/bench/*_bench; do
  output=$("$program" --benchmark_color=false 2>/dev/null) || { echo "$program failed" >&2; status=1; }
  # Names lose the run settings Google Benchmark appends (/iterations:20,
  # /manual_time, ...), so a benchmark and its reference line up by their
  # arguments alone; times are compared in nanoseconds.
  awk -v rules=bench/ratios '
    BEGIN {
      scale["ns"] = 1; scale["us"] = 1e3; scale["ms"] = 1e6; scale["s"] = 1e9
      while ((getline line < rules) > 0)
        if (line !~ /^#/ && split(line, f, " ") == 2) against[f[1]] = f[2]
    }
    NF >= 5 && $3 in scale {
      name = $1
      gsub(/\/(iterations:[0-9]+|repeats:[0-9]+|threads:[0-9]+|min_(warmup_)?time:[0-9.]+s?|manual_time|real_time|process_time)/, "", name)
      n++; names[n] = name; t[n] = $2; unit[n] = $3; ns[name] = $2 * scale[$3]
    }
    END {
      for (i = 1; i <= n; i++) {
        base = names[i]; sub(/\/.*/, "", base); args = substr(names[i], length(base) + 1)
        ref = ((base in against) ? against[base] : base "_reference") args
        ratio = (ref in ns) && ref != names[i] && ns[ref] > 0 ? sprintf("%.2f", ns[names[i]] / ns[ref]) : ""
        printf "| %s | %s %s | %s | %s |\n", names[i], t[i], unit[i], ratio, ratio == "" ? "" : ref
      }
    }' <<<"$output"
done
exit $status
