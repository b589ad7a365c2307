#!/usr/bin/env bash
# The interpreter's loop benchmarks next to the same programs in Lua 5.4 and
# PHP 8, side by side in one run: the 10M-iteration sum of i Mod 7, string
# building by concatenation (10,000, 100,000 and 1,000,000 pieces) and a
# 1,000-row HTML table built with "&". Every program times only its own run
# (no start-up, no parse); each figure is the best of ROUNDS (default 3).
# Prints milliseconds and, per row, the ratios corvale/lua and corvale/php
# (below 1.00x: Corvale is the faster). A missing yardstick prints NA; a
# missing build prints why and measures nothing: it never fails.
# Usage: bench/run_loop_compare.sh [build dir configured with -DHALV_BUILD_BENCH=ON, default $BUILD or build]
# (scripts/bench-setup.sh installs Lua 5.4 and PHP and makes that build.)
# CORVALE_FAST_PATHS=off gives the interpreter's figures without its fast paths.
set -uo pipefail
build=${1:-${BUILD:-build}}
bin=$build/bench/bench_run_loop
if [ ! -x "$bin" ]; then
  echo "missing $bin (configure with -DHALV_BUILD_BENCH=ON, or run scripts/bench-setup.sh); nothing measured"
  exit 0
fi
rounds=${ROUNDS:-3}
lua=$(command -v lua5.4 || true)
php=$(command -v php8.2 || command -v php || true)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

lua_ms='print(string.format("%.2f", (os.clock() - t0) * 1000))'
php_ms='printf("%.2f\n", (hrtime(true) - $t0) / 1e6);'
cat >"$tmp/sum.lua" <<LUA
local t0 = os.clock()
local s = 0
for i = 1, 10000000 do s = s + i % 7 end
$lua_ms
LUA
cat >"$tmp/sum.php" <<PHP
<?php \$t0 = hrtime(true); \$s = 0; for (\$i = 1; \$i <= 10000000; \$i++) { \$s = \$s + \$i % 7; }
$php_ms
PHP
for n in 10000 100000 1000000; do
  cat >"$tmp/concat$n.lua" <<LUA
local t0 = os.clock()
local t = ""
for i = 1, $n do t = t .. "x" end
$lua_ms
LUA
  cat >"$tmp/concat$n.php" <<PHP
<?php \$t0 = hrtime(true); \$t = ""; for (\$i = 1; \$i <= $n; \$i++) { \$t = \$t . "x"; }
$php_ms
PHP
done
cat >"$tmp/table.lua" <<LUA
local t0 = os.clock()
local h = "<table>"
for r = 1, 1000 do
  local c = r * 3 % 17
  h = h .. "<tr><td class=\"n\">" .. r .. "</td><td>" .. c .. "</td><td>row " .. r .. "</td></tr>"
end
h = h .. "</table>"
$lua_ms
LUA
cat >"$tmp/table.php" <<PHP
<?php \$t0 = hrtime(true); \$h = "<table>";
for (\$r = 1; \$r <= 1000; \$r++) { \$c = \$r * 3 % 17;
  \$h = \$h . "<tr><td class=\"n\">" . \$r . "</td><td>" . \$c . "</td><td>row " . \$r . "</td></tr>"; }
\$h = \$h . "</table>";
$php_ms
PHP

# Best of the rounds of a command that prints its own milliseconds; NA when
# no round printed a number.
best() {
  local best=NA ms
  for _ in $(seq "$rounds"); do
    ms=$("$@" 2>/dev/null) || continue
    best=$(awk -v a="$best" -v b="$ms" 'BEGIN { if (b !~ /^[0-9.]+$/) print a; else if (a == "NA" || b + 0 < a + 0) print b; else print a }')
  done
  echo "$best"
}
# The interpreter's own time of one benchmark (best round of its iterations).
# The output is parsed after the run, not through a pipe: under taskset the
# parser would start on the same core while the timed run is still going.
ours() {
  "$bin" --benchmark_filter="^$1/" --benchmark_format=json >"$tmp/ours.json" 2>/dev/null || return 1
  python3 -c "import json,sys; b=[x for x in json.load(sys.stdin)['benchmarks'] if x.get('run_type')=='iteration']; print('%.2f' % min(x['real_time'] for x in b))" <"$tmp/ours.json"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a ~ /^[0-9.]+$/ && b ~ /^[0-9.]+$/ && b > 0) printf "%.2fx\n", a / b; else print "NA" }'; }

[ -n "$lua" ] || echo "lua5.4 is not installed: no Lua column (scripts/bench-setup.sh installs it)"
[ -n "$php" ] || echo "php is not installed: no PHP column (scripts/bench-setup.sh installs it)"
printf '%-20s %12s %12s %12s %12s %12s\n' program corvale_ms lua_ms php_ms corvale/lua corvale/php
row() {
  local name=$1 bench=$2 prog=$3 skip_lua=${4:-}
  local o l=NA p=NA rl=NA rp=NA
  o=$(best ours "$bench")
  if [ -n "$lua" ] && [ -z "$skip_lua" ]; then l=$(best "$lua" "$tmp/$prog.lua"); rl=$(ratio "$o" "$l"); fi
  if [ -n "$php" ]; then p=$(best "$php" "$tmp/$prog.php"); rp=$(ratio "$o" "$p"); fi
  printf '%-20s %12s %12s %12s %12s %12s\n' "$name" "$o" "$l" "$p" "$rl" "$rp"
  printf -v "ms_$prog" '%s' "$o"
}
row "sum 10M" BM_SumOfModulo sum
row "concat 10,000" BM_ConcatBuild/10000 concat10000
row "concat 100,000" BM_ConcatBuild/100000 concat100000
# Lua's strings are immutable: a million appends take minutes there.
row "concat 1,000,000" BM_ConcatBuild/1000000 concat1000000 skip-lua
row "html table 1,000" BM_HtmlTable1000 table
echo "concat 1,000,000 / 100,000: $(ratio "$ms_concat1000000" "$ms_concat100000") (linear: 10x)"
