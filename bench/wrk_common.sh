# Shared pieces of the load benchmarks, sourced by bench/http.sh,
# bench/pages.sh and the other wrk scripts: halv's start-up pieces
# (bench/halv_common.sh), where the servers and wrk run, and one wrk run per
# printed line.
# DURATION, CONNECTIONS, THREADS, CPUS, WRK_CPUS, BUILD and HALV default here
# unless the script or its caller set them; a script that pins its servers
# itself sets `pin` first.
: "${BUILD:=build}" "${DURATION:=5}" "${CONNECTIONS:=8}" "${THREADS:=2}" "${CPUS:=0-3}"
: "${HALV:=$BUILD/out/halv}"

if ! command -v wrk >/dev/null; then echo "wrk is not installed; nothing measured"; exit 0; fi
. bench/halv_common.sh
chmod 755 "$work"  # nginx and PHP workers read the files as an unprivileged user

# cpu_pinning: the servers on CPUS, wrk on WRK_CPUS (by default the first two
# CPUs this process may use outside CPUS), so that the load generator takes
# no time slices from the servers it measures. Sets pin (the servers' command
# prefix), WRK_PIN (wrk's), server_cpus (how many CPUs the servers get) and
# pin_note (one line saying where each runs). Without taskset, or without two
# spare CPUs for wrk, that side runs unpinned and the note says so.
cpu_pinning() {
  local plan server_list=- wrk_list=-
  pin=()
  WRK_PIN=
  plan=$(python3 - "$CPUS" "${WRK_CPUS:-}" 2>/dev/null <<'PY'
import os, sys
def parse(text):
    cpus = set()
    for part in text.replace(" ", "").split(","):
        first, _, last = part.partition("-")
        if first.isdigit() and (not last or last.isdigit()):
            cpus.update(range(int(first), int(last or first) + 1))
    return cpus
allowed = os.sched_getaffinity(0)
servers = sorted(parse(sys.argv[1]) & allowed)
if sys.argv[2]:
    wrk = sorted(parse(sys.argv[2]) & allowed)
else:
    wrk = sorted(allowed - set(servers))[:2]
    if len(wrk) < 2:
        wrk = []
print(",".join(map(str, servers)) or "-", ",".join(map(str, wrk)) or "-", len(servers) or len(allowed))
PY
  ) || plan=
  read -r server_list wrk_list server_cpus <<<"${plan:-- - $(nproc)}"
  if ! command -v taskset >/dev/null; then
    server_cpus=$(nproc)
    pin_note="servers and wrk not pinned (no taskset)"
    return
  fi
  if [ "$server_list" != - ]; then
    pin=(taskset -c "$server_list")
    pin_note="servers on CPUs $server_list"
  else
    pin_note="servers not pinned (CPUS=$CPUS names no CPU this machine lets us use)"
  fi
  if [ "$wrk_list" != - ]; then
    WRK_PIN="taskset -c $wrk_list"
    pin_note="$pin_note, wrk on CPUs $wrk_list"
  elif [ -n "${WRK_CPUS:-}" ]; then
    pin_note="$pin_note, wrk not pinned (WRK_CPUS=$WRK_CPUS names no usable CPU)"
  else
    pin_note="$pin_note, wrk not pinned (no two CPUs outside CPUS=$CPUS: it shares the servers' cores)"
  fi
}
if ! declare -p pin >/dev/null 2>&1; then
  cpu_pinning
else
  : "${server_cpus:=$(nproc)}" "${pin_note:=servers pinned by the script (${pin[*]:-not pinned}), wrk ${WRK_PIN:-not pinned}}"
fi

# run_wrk <label> <url> [extra wrk args]: prints one line and remembers requests/s
# in rps[label], the 99th percentile in p99s[label] and the requests answered in
# answered[label]. WRK_PIN may hold a command prefix (taskset) for wrk.
declare -A rps p99s answered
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
  answered[$label]=$(awk '/ requests in / {print $1}' <<<"$out")
  p99s[$label]=${p99:-?}
  printf "%-28s %12s req/s   p50 %-9s p90 %-9s p99 %-9s %s\n" "$label" "${r:-?}" "${p50:-?}" "${p90:-?}" "${p99:-?}" "$errors"
}
