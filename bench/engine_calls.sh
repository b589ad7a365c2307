#!/bin/bash
# Script-engine call benchmarks next to the same programs in Lua 5.4 and PHP 8
# (among them the calls pages make most: a million calls of a function of
# doubles, of a function of texts and of a method returning a text), the
# general call path (functions and methods of several statements: a local
# and an If, a text built in a local, a Sub over private members, statements
# in another order, a For loop, a Select Case, a ByRef parameter written, a
# text of four statements; 200,000 objects made, filled, called and ended),
# each checked to give Lua's and PHP's answer, and the cost of many objects
# (50,000 instances of a class of two fields next to as many Lua tables of two
# fields; the bytes the creation of one object allocates). Prints, per row,
# the ratios corvale/lua and corvale/php (below 1.00x: Corvale is the
# faster); a missing yardstick leaves its columns at "-", a missing build
# prints why and measures nothing: it never fails.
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
  --benchmark_filter='Fibonacci|ScriptCalls|MethodCalls|HostDispatch|DoubleCalls|TextCalls|GeneralCall' 2>/dev/null
  "${pin[@]}" "$bench" --benchmark_format=csv --benchmark_filter='Instances|ReleaseList|ReDim' 2>/dev/null
  if [ -x "$build/bench/bench_engine_objects" ]; then
    "${pin[@]}" "$build/bench/bench_engine_objects" --benchmark_format=csv 2>/dev/null
  fi)
echo "$out"
# A column of a benchmark's row (the name before any "/iterations:..."; a
# captured row keeps its "/case"), the
# column found by its name in the header.
field() {
  echo "$out" | awk -F, -v n="$1" -v c="$2" '
    { name = $1; gsub(/"/, "", name); sub(/\/(iterations|manual_time|min_time).*/, "", name) }
    $1 == "name" { for (i = 1; i <= NF; i++) { h = $i; gsub(/"/, "", h); if (h == c) col = i } }
    name == n && col { v = $col; gsub(/"/, "", v); print v }'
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

# The general call path: functions and methods of several statements, as
# pages write them. Each yardstick times itself and prints its milliseconds
# and its answer (the value the loop leaves), which must equal the engine's
# (the benchmark row's label): the programs compute the same thing.
lua_timed() { echo "local t0 = os.clock() $1 print(string.format(\"%.2f $2\", (os.clock() - t0) * 1000, $3))"; }
php_timed() { echo "\$t0 = microtime(true); $1 printf(\"%.2f $2\\n\", (microtime(true) - \$t0) * 1000, $3);"; }
lua_sum='local t = 0 for i = 1, 1000000 do t = t + CALL end'
php_sum='$t = 0; for ($i = 1; $i <= 1000000; $i++) $t = $t + CALL;'
# general_row <label> <benchmark> <lua program> <php program>
general_row() {
  local label=$1 engine_ms engine_answer lua_ms=- lua_answer= php_ms=- php_answer= alike
  engine_ms=$(ms "BM_GeneralCall/$2"); engine_answer=$(field "BM_GeneralCall/$2" label)
  if command -v lua5.4 >/dev/null; then read -r lua_ms lua_answer < <(best_with_answer lua5.4 -e "$3"); fi
  if command -v php >/dev/null; then read -r php_ms php_answer < <(best_with_answer php -r "$4"); fi
  report "$label" "$engine_ms" "$lua_ms" "$php_ms"
  for other in "lua:$lua_answer" "php:$php_answer"; do
    if [ -n "${other#*:}" ] && [ "${other#*:}" != "$engine_answer" ]; then
      echo "  answers differ: corvale '$engine_answer', ${other%%:*} '${other#*:}'"
    fi
  done
}
# The best milliseconds of ROUNDS runs of a yardstick printing "<ms> <answer>", and its answer.
best_with_answer() {
  local best=- answer= t a
  for _ in $(seq "$rounds"); do
    read -r t a < <("${pin[@]}" "$@") || return
    answer=$a
    best=$(awk -v a="$best" -v b="$t" 'BEGIN { print (a == "-" || b + 0 < a + 0) ? b : a }')
  done
  echo "$best $answer"
}
printf "\n%-22s %12s %12s %12s %12s %12s\n" "general calls" "corvale ms" "lua ms" "php ms" "corvale/lua" "corvale/php"
general_row "1M Tax, If in body" Tax1M \
  "$(lua_timed "local function tax(price, qty) local total = price * qty if total > 1000 then total = total * 0.9 else total = total + 1 end return total end ${lua_sum/CALL/tax(i * 0.5, 3)}" %.6f t)" \
  "$(php_timed "function tax(\$price, \$qty) { \$total = \$price * \$qty; if (\$total > 1000) { \$total = \$total * 0.9; } else { \$total = \$total + 1; } return \$total; } ${php_sum/CALL/tax(\$i * 0.5, 3)}" %.6f '$t')"
general_row "1M Wrap, text local" Wrap1M \
  "$(lua_timed 'local function wrap(tag, text) local r = "<" .. tag .. ">" r = r .. text r = r .. "</" .. tag .. ">" return r end local s for i = 1, 1000000 do s = wrap("b", "x") end' %s s)" \
  "$(php_timed 'function wrap($tag, $text) { $r = "<" . $tag . ">"; $r = $r . $text; $r = $r . "</" . $tag . ">"; return $r; } for ($i = 1; $i <= 1000000; $i++) $s = wrap("b", "x");' %s '$s')"
general_row "1M a.Add, 3 members" MethodAdd1M \
  "$(lua_timed 'local Acc = {} Acc.__index = Acc function Acc:add(v) self.n = self.n + 1 self.sum = self.sum + v self.last = v end function Acc:result() return self.sum + self.n + self.last end local a = setmetatable({n = 0, sum = 0}, Acc) for i = 1, 1000000 do a:add(i * 0.5) end local t = a:result()' %.6f t)" \
  "$(php_timed 'class Acc { private $n = 0, $sum = 0, $last; function add($v) { $this->n = $this->n + 1; $this->sum = $this->sum + $v; $this->last = $v; } function result() { return $this->sum + $this->n + $this->last; } } $a = new Acc(); for ($i = 1; $i <= 1000000; $i++) $a->add($i * 0.5); $t = $a->result();' %.6f '$t')"
general_row "1M Tax, reordered" Reordered1M \
  "$(lua_timed "local function tax(price, qty) local rate if price > 300 then rate = 0.9 else rate = 1 end rate = rate * qty return price * rate end ${lua_sum/CALL/tax(i * 0.5, 3)}" %.6f t)" \
  "$(php_timed "function tax(\$price, \$qty) { if (\$price > 300) { \$rate = 0.9; } else { \$rate = 1; } \$rate = \$rate * \$qty; return \$price * \$rate; } ${php_sum/CALL/tax(\$i * 0.5, 3)}" %.6f '$t')"
general_row "1M For of 3 inside" ForInside1M \
  "$(lua_timed "local function steps(x) local s = 0 for k = 1, 3 do s = s + x * k end return s end ${lua_sum/CALL/steps(i * 0.5)}" %.6f t)" \
  "$(php_timed "function steps(\$x) { \$s = 0; for (\$k = 1; \$k <= 3; \$k++) \$s = \$s + \$x * \$k; return \$s; } ${php_sum/CALL/steps(\$i * 0.5)}" %.6f '$t')"
general_row "1M Select Case" SelectCase1M \
  "$(lua_timed "local function rate(code, x) if code == 0 then return x * 0.1 elseif code == 1 then return x * 0.2 else return x * 0.3 end end ${lua_sum/CALL/rate(i % 3, i * 0.5)}" %.6f t)" \
  "$(php_timed "function rate(\$code, \$x) { switch (\$code) { case 0: return \$x * 0.1; case 1: return \$x * 0.2; default: return \$x * 0.3; } } ${php_sum/CALL/rate(\$i % 3, \$i * 0.5)}" %.6f '$t')"
# Lua has no parameter by reference: its function returns the new total.
general_row "1M ByRef written" ByRef1M \
  "$(lua_timed 'local function addto(total, v) local w = v * 2 return total + w end local t = 0 for i = 1, 1000000 do t = addto(t, i * 0.5) end' %.6f t)" \
  "$(php_timed 'function addTo(&$total, $v) { $w = $v * 2; $total = $total + $w; } $t = 0; for ($i = 1; $i <= 1000000; $i++) addTo($t, $i * 0.5);' %.6f '$t')"
general_row "1M text, 4 statements" Text4Statements1M \
  "$(lua_timed 'local function row(name, n) local r = "<tr><td>" r = r .. name r = r .. "</td><td>" .. n r = r .. "</td></tr>" return r end local s for i = 1, 1000000 do s = row("x", i) end' %s s)" \
  "$(php_timed 'function row($name, $n) { $r = "<tr><td>"; $r = $r . $name; $r = $r . "</td><td>" . $n; $r = $r . "</td></tr>"; return $r; } for ($i = 1; $i <= 1000000; $i++) $s = row("x", $i);' %s '$s')"
# 200,000 objects made and ended, two members set and a method of two
# statements called on each: Lua with tables and a metatable.
general_row "200k objects, method" Objects200k \
  "$(lua_timed 'local Pt = {} Pt.__index = Pt function Pt:total() local s = self.x + self.y return s * 2 end local t = 0 for i = 1, 200000 do local o = setmetatable({}, Pt) o.x = i o.y = 2 t = t + o:total() end' %.6f t)" \
  "$(php_timed 'class Pt { public $x, $y; function total() { $s = $this->x + $this->y; return $s * 2; } } $t = 0; for ($i = 1; $i <= 200000; $i++) { $o = new Pt(); $o->x = $i; $o->y = 2; $t = $t + $o->total(); } $o = null;' %.6f '$t')"
# The first three bodies written out in the loop, no call: a call's own cost
# is its row's time less this one's.
printf "%-22s %12s\n" "1M Tax body, no call" "$(num "$(ms BM_GeneralCall/TaxInline1M)")"
printf "%-22s %12s\n" "1M Wrap body, no call" "$(num "$(ms BM_GeneralCall/WrapInline1M)")"
printf "%-22s %12s\n" "1M a.Add body, no call" "$(num "$(ms BM_GeneralCall/MethodAddInline1M)")"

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
# The allocations of creating 100,000 objects of a class of two public
# members, per object: the bytes asked for, their count, and the bytes the
# allocator still holds for them.
per_object() { awk -v a="$(field BM_ObjectBytes100k "$1")" 'BEGIN { if (a ~ /^[0-9.e+-]+$/) printf "%.1f\n", a; else print "-" }'; }
printf "%-30s %12s\n" "bytes allocated per object" "$(per_object bytes_per_object)"
printf "%-30s %12s\n" "allocations per object" "$(per_object allocs_per_object)"
printf "%-30s %12s\n" "bytes held per object" "$(per_object held_bytes_per_object)"
printf "%-30s %12s\n" "release a 1,000,000-node list" "$(num "$list_ms")"
printf "%-30s %12s\n" "ReDim of 2^24 elements" "$(num "$redim_ms")"
