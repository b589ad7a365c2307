# Shared pieces of the load benchmarks, sourced by bench/http.sh and
# bench/pages.sh: halv's start-up pieces (bench/halv_common.sh) and one wrk
# run per printed line.
# DURATION, CONNECTIONS, THREADS, CPUS, BUILD and HALV default here unless
# the script or its caller set them; a script that pins its servers itself
# sets `pin` first.
: "${BUILD:=build}" "${DURATION:=5}" "${CONNECTIONS:=8}" "${THREADS:=2}" "${CPUS:=0-3}"
: "${HALV:=$BUILD/out/halv}"

if ! command -v wrk >/dev/null; then echo "wrk is not installed; nothing measured"; exit 0; fi
. bench/halv_common.sh
chmod 755 "$work"  # nginx and PHP workers read the files as an unprivileged user
if ! declare -p pin >/dev/null 2>&1; then
  pin=()
  if command -v taskset >/dev/null; then pin=(taskset -c "$CPUS"); fi
fi

# run_wrk <label> <url> [extra wrk args]: prints one line and remembers requests/s
# in rps[label] and the 99th percentile in p99[label]. WRK_PIN may hold a command
# prefix (taskset) for wrk.
declare -A rps p99s
run_wrk() {
  local label=$1 url=$2; shift 2
  local out r p50 p90 p99 errors
  out=$(timeout $((DURATION + 30)) ${WRK_PIN:-} wrk -t"$THREADS" -c"$CONNECTIONS" -d"${DURATION}s" --latency "$@" "$url" 2>&1)
  r=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  p50=$(awk '$1=="50%" {print $2}' <<<"$out")
  p90=$(awk '$1=="90%" {print $2}' <<<"$out")
  p99=$(awk '$1=="99%" {print $2}' <<<"$out")
  errors=$(grep -E 'Socket errors|Non-2xx' <<<"$out" | tr -s ' ' | tr '\n' ';')
  rps[$label]=${r:-0}
  p99s[$label]=${p99:-?}
  printf "%-28s %12s req/s   p50 %-9s p90 %-9s p99 %-9s %s\n" "$label" "${r:-?}" "${p50:-?}" "${p90:-?}" "${p99:-?}" "$errors"
}
