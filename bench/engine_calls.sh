#!/bin/bash
# Script-engine call benchmarks next to the same programs in Lua 5.4 and PHP 8.
# Usage: bench/engine_calls.sh [build dir]   (configured with -DHALV_BUILD_BENCH=ON)
set -u
build=${1:-build}
bench=$build/bench/bench_engine_calls
if [ ! -x "$bench" ]; then
  echo "missing $bench: configure with -DHALV_BUILD_BENCH=ON and build bench_engine_calls" >&2
  exit 1
fi
export REGISTRY=$(cd "$build/out" && pwd)/

out=$("$bench" --benchmark_format=csv 2>/dev/null)
echo "$out"
ms() { echo "$out" | awk -F, -v n="\"$1\"" '$1 == n { print $3 }'; }
fib_ms=$(ms BM_Fibonacci30)
calls_ms=$(ms BM_MethodCalls100k)
host_ms=$(ms BM_HostDispatchCalls100k)

# Each program times itself, so interpreter start-up is left out.
lua_fib='local t = os.clock() local function fib(n) if n < 2 then return n end return fib(n-1) + fib(n-2) end local x = fib(30) print(math.floor((os.clock() - t) * 1000))'
lua_calls='local t = os.clock() local C = {} C.__index = C function C:add(k) self.n = self.n + k end local c = setmetatable({n=0}, C) for i = 1, 100000 do c:add(1) end print(math.floor((os.clock() - t) * 1000))'
php_fib='$t = microtime(true); function fib($n) { return $n < 2 ? $n : fib($n-1) + fib($n-2); } $x = fib(30); echo intdiv((int)((microtime(true) - $t) * 1000000), 1000), "\n";'
php_calls='$t = microtime(true); class C { public $n = 0; function add($k) { $this->n += $k; } } $c = new C(); for ($i = 1; $i <= 100000; $i++) $c->add(1); echo intdiv((int)((microtime(true) - $t) * 1000000), 1000), "\n";'

printf "\n%-22s %12s %12s %12s\n" "program" "engine ms" "lua ms" "php ms"
report() {
  local name=$1 engine=$2 lua=$3 php=$4
  printf "%-22s %12.1f %12s %12s" "$name" "$engine" "$lua" "$php"
  if [ "$lua" != "-" ] && [ "$lua" -gt 0 ] 2>/dev/null; then printf "  engine/lua %.1fx" "$(awk -v a="$engine" -v b="$lua" 'BEGIN { print a / b }')"; fi
  if [ "$php" != "-" ] && [ "$php" -gt 0 ] 2>/dev/null; then printf "  engine/php %.1fx" "$(awk -v a="$engine" -v b="$php" 'BEGIN { print a / b }')"; fi
  printf "\n"
}
lua_fib_ms=-; lua_calls_ms=-; php_fib_ms=-; php_calls_ms=-
if command -v lua5.4 >/dev/null; then
  lua_fib_ms=$(lua5.4 -e "$lua_fib"); lua_calls_ms=$(lua5.4 -e "$lua_calls")
fi
if command -v php >/dev/null; then
  php_fib_ms=$(php -r "$php_fib"); php_calls_ms=$(php -r "$php_calls")
fi
report "Fibonacci(30)" "$fib_ms" "$lua_fib_ms" "$php_fib_ms"
report "100k method calls" "$calls_ms" "$lua_calls_ms" "$php_calls_ms"
printf "%-22s %12.1f\n" "100k host calls" "$host_ms"
