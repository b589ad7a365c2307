#!/bin/bash
# Script-engine call benchmarks next to the same programs in Lua 5.4 and PHP 8
# (among them the calls pages make most: a million calls of a function of
# doubles, of a function of texts and of a method returning a text), and the cost of many objects (50,000 instances of a class of two fields)
# next to as many Lua tables of two fields. Prints, per row, the ratios
# corvale/lua and corvale/php (below 1.00x: Corvale is the faster); a missing
# yardstick leaves its columns at "-", a missing build prints why and
# measures nothing: it never fails.
# Usage: bench/engine_calls.sh [build dir, default $BUILD or build]   (configured with -DHALV_BUILD_BENCH=ON;
# scripts/bench-setup.sh installs Lua 5.4 and PHP and makes that build)
#   CPU=6 bash bench/engine_calls.sh    # every program on that one core (taskset)
set -u
build=${1:-${BUILD:-build}}
bench=$build/bench/bench_engine_calls
if [ ! -x "$bench" ]; then
  echo "missing $bench (configure with -DHALV_BUILD_BENCH=ON, or run scripts/bench-setup.sh); nothing measured"
  exit 0
fi
export REGISTRY=$(cd "$build/out" && pwd)/
# pin: the command prefix that keeps every program, ours and the yardsticks,
# on the core CPU names, so that they are measured alike.
pin=()
if [ -n "${CPU:-}" ] && command -v taskset >/dev/null; then
  pin=(taskset -c "$CPU")
  echo "every program on CPU $CPU"
else
  echo "not pinned (CPU=<n> pins every program to one core)"
fi

# Two runs: the CSV writer takes counters only from the first row it writes,
# and only the many-object benchmarks have counters.
out=$("${pin[@]}" "$bench" --benchmark_format=csv \
  --benchmark_filter='Fibonacci|ScriptCalls|MethodCalls|HostDispatch|DoubleCalls|TextCalls' 2>/dev/null
  "${pin[@]}" "$bench" --benchmark_format=csv --benchmark_filter='Instances|ReleaseList|ReDim' 2>/dev/null)
echo "$out"
# A column of a benchmark's row (the name before any "/iterations:..."), the
# column found by its name in the header.
field() {
  echo "$out" | awk -F, -v n="$1" -v c="$2" '
    { name = $1; gsub(/"/, "", name); sub(/\/.*/, "", name) }
    $1 == "name" { for (i = 1; i <= NF; i++) { h = $i; gsub(/"/, "", h); if (h == c) col = i } }
    name == n && col { print $col }'
}
ms() { field "$1" real_time; }
fib_ms=$(ms BM_Fibonacci30)
calls_ms=$(ms BM_MethodCalls100k)
script_calls_ms=$(ms BM_ScriptCalls1M)
fraction_calls_ms=$(ms BM_ScriptCallsFraction1M)
host_ms=$(ms BM_HostDispatchCalls100k)
double_calls_ms=$(ms BM_DoubleCalls1M)
text_calls_ms=$(ms BM_TextCalls1M)
text_method_calls_ms=$(ms BM_TextMethodCalls1M)
create_ms=$(field BM_Instances50k create_ms)
release_ms=$(field BM_Instances50k release_ms)
bytes_each=$(field BM_Instances50k rss_bytes_per_instance)
list_ms=$(ms BM_ReleaseList1M)
redim_ms=$(ms BM_ReDim2p24)

# Each program times itself, so interpreter start-up is left out.
lua_fib='local t = os.clock() local function fib(n) if n < 2 then return n end return fib(n-1) + fib(n-2) end local x = fib(30) print(string.format("%.2f", (os.clock() - t) * 1000))'
lua_script_calls='local t = os.clock() local total = 0 local function add(k) total = total + k return total end local x for i = 1, 1000000 do x = add(1) end print(string.format("%.2f", (os.clock() - t) * 1000))'
# The same with a global that holds a fraction (the engine's words run each call).
lua_fraction_calls=${lua_script_calls/local total = 0/local total = 0.5}
lua_calls='local t = os.clock() local C = {} C.__index = C function C:add(k) self.n = self.n + k end local c = setmetatable({n=0}, C) for i = 1, 100000 do c:add(1) end print(string.format("%.2f", (os.clock() - t) * 1000))'
# The page calls of doubles and texts, with local functions and a table with
# a method, as a Lua page would write them.
lua_double_calls='local t0 = os.clock() local function addtax(p, r) return p * (1 + r) end local t = 0 for i = 1, 1000000 do t = t + addtax(i * 0.5, 0.2) end print(string.format("%.2f", (os.clock() - t0) * 1000))'
lua_text_calls='local t0 = os.clock() local function tag(s) return "<b>" .. s .. "</b>" end local s for i = 1, 1000000 do s = tag("x") end print(string.format("%.2f", (os.clock() - t0) * 1000))'
lua_text_method_calls='local t0 = os.clock() local Item = {} Item.__index = Item function Item:html() return "<b>" .. self.name .. "</b>" end local o = setmetatable({name = "x"}, Item) local s for i = 1, 1000000 do s = o:html() end print(string.format("%.2f", (os.clock() - t0) * 1000))'
# 50,000 tables of two fields set by a constructor, kept in an array, then
# released: creation and release times in microseconds.
lua_instances='local function new() local o = {} o.a = 1 o.b = 2 return o end collectgarbage() local t = os.clock() local items = {} for i = 1, 50000 do items[i] = new() end local made = os.clock() items = nil collectgarbage() local freed = os.clock() print(math.floor((made - t) * 1000000), math.floor((freed - made) * 1000000))'
php_fib='$t = microtime(true); function fib($n) { return $n < 2 ? $n : fib($n-1) + fib($n-2); } $x = fib(30); printf("%.2f\n", (microtime(true) - $t) * 1000);'
php_script_calls='$t = microtime(true); $total = 0; function add($k) { global $total; $total += $k; return $total; } for ($i = 1; $i <= 1000000; $i++) $x = add(1); printf("%.2f\n", (microtime(true) - $t) * 1000);'
php_fraction_calls=${php_script_calls/\$total = 0;/\$total = 0.5;}
php_double_calls='$t0 = microtime(true); function addTax($p, $r) { return $p * (1 + $r); } $t = 0; for ($i = 1; $i <= 1000000; $i++) $t = $t + addTax($i * 0.5, 0.2); printf("%.2f\n", (microtime(true) - $t0) * 1000);'
php_text_calls='$t0 = microtime(true); function tag($s) { return "<b>" . $s . "</b>"; } for ($i = 1; $i <= 1000000; $i++) $s = tag("x"); printf("%.2f\n", (microtime(true) - $t0) * 1000);'
php_text_method_calls='$t0 = microtime(true); class Item { public $name = "x"; function html() { return "<b>" . $this->name . "</b>"; } } $o = new Item(); for ($i = 1; $i <= 1000000; $i++) $s = $o->html(); printf("%.2f\n", (microtime(true) - $t0) * 1000);'
php_calls='$t = microtime(true); class C { public $n = 0; function add($k) { $this->n += $k; } } $c = new C(); for ($i = 1; $i <= 100000; $i++) $c->add(1); printf("%.2f\n", (microtime(true) - $t) * 1000);'

# num <value> [scale]: the value (times scale) with one decimal, or "-" when
# it is not a number (a benchmark or yardstick that printed nothing).
num() { awk -v a="$1" -v k="${2:-1}" 'BEGIN { if (a ~ /^[0-9.e+-]+$/) printf "%.1f\n", a * k; else print "-" }'; }
# over <ours> <theirs>: ours / theirs as "1.23x", or "-".
over() {
  awk -v a="$1" -v b="$2" 'BEGIN { if (a ~ /^[0-9.e+-]+$/ && b ~ /^[0-9.e+-]+$/ && b + 0 > 0) printf "%.2fx\n", a / b; else print "-" }'
}
printf "\n%-22s %12s %12s %12s %12s %12s\n" "program" "corvale ms" "lua ms" "php ms" "corvale/lua" "corvale/php"
report() {
  local name=$1 engine=$2 lua=$3 php=$4
  printf "%-22s %12s %12s %12s %12s %12s\n" "$name" "$(num "$engine")" "$lua" "$php" "$(over "$engine" "$lua")" \
    "$(over "$engine" "$php")"
}
# The best (smallest) of ROUNDS runs of a yardstick that prints its milliseconds.
rounds=${ROUNDS:-3}
best_of() {
  local best=- t
  for _ in $(seq "$rounds"); do
    t=$("${pin[@]}" "$@") || return
    best=$(awk -v a="$best" -v b="$t" 'BEGIN { print (a == "-" || b + 0 < a + 0) ? b : a }')
  done
  echo "$best"
}
lua_fib_ms=-; lua_calls_ms=-; php_fib_ms=-; php_calls_ms=-; lua_script_calls_ms=-; php_script_calls_ms=-
lua_fraction_calls_ms=-; php_fraction_calls_ms=-
lua_double_calls_ms=-; php_double_calls_ms=-; lua_text_calls_ms=-; php_text_calls_ms=-
lua_text_method_calls_ms=-; php_text_method_calls_ms=-
command -v lua5.4 >/dev/null || echo "lua5.4 is not installed: no Lua column (scripts/bench-setup.sh installs it)"
command -v php >/dev/null || echo "php is not installed: no PHP column (scripts/bench-setup.sh installs it)"
if command -v lua5.4 >/dev/null; then
  lua_fib_ms=$(best_of lua5.4 -e "$lua_fib"); lua_calls_ms=$(best_of lua5.4 -e "$lua_calls")
  lua_script_calls_ms=$(best_of lua5.4 -e "$lua_script_calls")
  lua_fraction_calls_ms=$(best_of lua5.4 -e "$lua_fraction_calls")
  lua_double_calls_ms=$(best_of lua5.4 -e "$lua_double_calls")
  lua_text_calls_ms=$(best_of lua5.4 -e "$lua_text_calls")
  lua_text_method_calls_ms=$(best_of lua5.4 -e "$lua_text_method_calls")
fi
if command -v php >/dev/null; then
  php_fib_ms=$(best_of php -r "$php_fib"); php_calls_ms=$(best_of php -r "$php_calls")
  php_script_calls_ms=$(best_of php -r "$php_script_calls")
  php_fraction_calls_ms=$(best_of php -r "$php_fraction_calls")
  php_double_calls_ms=$(best_of php -r "$php_double_calls")
  php_text_calls_ms=$(best_of php -r "$php_text_calls")
  php_text_method_calls_ms=$(best_of php -r "$php_text_method_calls")
fi
report "Fibonacci(30)" "$fib_ms" "$lua_fib_ms" "$php_fib_ms"
report "1M script calls" "$script_calls_ms" "$lua_script_calls_ms" "$php_script_calls_ms"
report "1M calls, fraction" "$fraction_calls_ms" "$lua_fraction_calls_ms" "$php_fraction_calls_ms"
report "100k method calls" "$calls_ms" "$lua_calls_ms" "$php_calls_ms"
report "1M calls of doubles" "$double_calls_ms" "$lua_double_calls_ms" "$php_double_calls_ms"
report "1M calls of texts" "$text_calls_ms" "$lua_text_calls_ms" "$php_text_calls_ms"
report "1M text method calls" "$text_method_calls_ms" "$lua_text_method_calls_ms" "$php_text_method_calls_ms"
printf "%-22s %12s\n" "100k host calls" "$(num "$host_ms")"

# Many objects: best of three Lua runs, each timing itself.
lua_create_us=-; lua_release_us=-
if command -v lua5.4 >/dev/null; then
  for _ in 1 2 3; do
    read -r c r < <("${pin[@]}" lua5.4 -e "$lua_instances")
    if [ "$lua_create_us" = - ] || [ "$c" -lt "$lua_create_us" ]; then lua_create_us=$c; fi
    if [ "$lua_release_us" = - ] || [ "$r" -lt "$lua_release_us" ]; then lua_release_us=$r; fi
  done
fi
printf "\n%-30s %12s %12s %12s\n" "many objects" "corvale ms" "lua ms" "corvale/lua"
lua_create_ms=$(num "$lua_create_us" 0.001)
lua_release_ms=$(num "$lua_release_us" 0.001)
printf "%-30s %12s %12s %12s\n" "create 50,000 instances" "$(num "$create_ms")" "$lua_create_ms" "$(over "$create_ms" "$lua_create_ms")"
printf "%-30s %12s %12s %12s\n" "release 50,000 instances" "$(num "$release_ms")" "$lua_release_ms" \
  "$(over "$release_ms" "$lua_release_ms")"
printf "%-30s %12s\n" "resident bytes per instance" "$(awk -v a="$bytes_each" 'BEGIN { if (a ~ /^[0-9.e+-]+$/) printf "%.0f\n", a; else print "-" }')"
printf "%-30s %12s\n" "release a 1,000,000-node list" "$(num "$list_ms")"
printf "%-30s %12s\n" "ReDim of 2^24 elements" "$(num "$redim_ms")"
