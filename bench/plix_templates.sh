#!/bin/bash
# TextTemplator rows per second, directly and compiled, next to the same loop
# as a script and a C++ floor, with the ratios to the script loop.
# Usage: bench/plix_templates.sh [build dir]   (configured with -DHALV_BUILD_BENCH=ON)
set -u
build=${1:-build}
bench=$build/bench/bench_plix_templates
if [ ! -x "$bench" ]; then
  echo "missing $bench: configure with -DHALV_BUILD_BENCH=ON and build bench_plix_templates dictstream plix corvale" >&2
  exit 1
fi
export REGISTRY=$(cd "$build/out" && pwd)/
out=$("$bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null)
echo "$out"
# rows/s of the median row of each program
rate() { echo "$out" | awk -F, -v n="\"$1_median\"" 'NR == 1 { for (i = 1; i <= NF; i++) if ($i == "\"rows/s\"") c = i } $1 == n { print $c }'; }
script=$(rate BM_RowsScript)
printf "\n%-10s %14s %10s\n" "path" "rows/s" "vs script"
for p in Direct Compiled Script Floor; do
  r=$(rate BM_Rows$p)
  printf "%-10s %14.0f %9.1fx\n" "$p" "$r" "$(awk -v a="$r" -v b="$script" 'BEGIN { print (b > 0) ? a / b : 0 }')"
done
