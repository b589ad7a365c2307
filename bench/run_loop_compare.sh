#!/usr/bin/env bash
# Runs the interpreter's loop benchmarks and the same two programs in Lua 5.4
# and PHP 8, and prints the times and the ratios (interpreter / other).
# Usage: bench/run_loop_compare.sh [build dir with HALV_BUILD_BENCH=ON]
set -euo pipefail
build=${1:-build-bench}
bin=$build/bench/bench_run_loop
[ -x "$bin" ] || { echo "missing $bin (configure with -DHALV_BUILD_BENCH=ON)" >&2; exit 1; }
lua=$(command -v lua5.4 || true)
php=$(command -v php || command -v php8.2 || true)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cat >"$tmp/sum.lua" <<'LUA'
local s = 0
for i = 1, 10000000 do s = s + i % 7 end
LUA
cat >"$tmp/concat.lua" <<'LUA'
local t = ""
for i = 1, 10000 do t = t .. "x" end
LUA
cat >"$tmp/sum.php" <<'PHP'
<?php $s = 0; for ($i = 1; $i <= 10000000; $i++) { $s = $s + $i % 7; }
PHP
cat >"$tmp/concat.php" <<'PHP'
<?php $t = ""; for ($i = 1; $i <= 10000; $i++) { $t = $t . "x"; }
PHP

# Milliseconds of one run of a command (best of three).
best_ms() {
  local best=""
  for _ in 1 2 3; do
    local start end ms
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    ms=$(( (end - start) / 1000000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}

json=$("$bin" --benchmark_format=json 2>/dev/null)
ours() { echo "$json" | python3 -c "import json,sys; b=[x for x in json.load(sys.stdin)['benchmarks'] if x['name'].startswith('$1')][0]; print('%.3f' % b['real_time'])"; }
sum_ours=$(ours BM_SumOfModulo)
concat_ours=$(ours BM_ConcatBuild)

printf '%-22s %12s %12s %12s %10s %10s\n' program corvale_ms lua_ms php_ms vs_lua vs_php
for prog in sum concat; do
  if [ $prog = sum ]; then o=$sum_ours; else o=$concat_ours; fi
  l=NA; p=NA; rl=NA; rp=NA
  if [ -n "$lua" ]; then l=$(best_ms "$lua" "$tmp/$prog.lua"); rl=$(python3 -c "print('%.1f' % ($o / max($l, 1)))"); fi
  if [ -n "$php" ]; then p=$(best_ms "$php" "$tmp/$prog.php"); rp=$(python3 -c "print('%.1f' % ($o / max($p, 1)))"); fi
  printf '%-22s %12s %12s %12s %10s %10s\n' "$prog" "$o" "$l" "$p" "$rl" "$rp"
done
echo "(the Lua and PHP times include their process start-up; the interpreter times include parse and link)"
