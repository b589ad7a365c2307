#!/usr/bin/env bash
# The host's cost of a page per request: instructions (callgrind, keep-alive
# requests after a warm-up), then CPU time and context switches (perf stat)
# under 5 s of wrk with halv on one CPU and wrk on another, that CPU time
# split into the program's own and the kernel's (system calls, the socket).
# Compare two builds by running it for each in turn: these figures, unlike
# requests/s alone, show a change of a few hundred instructions or one system
# call. Sessions are off unless SESSIONS=1 (then every request carries the
# cookie of the one session its page's first answer made, as a browser's
# would), and so is the request log unless REQUEST_LOG=1 (then written to a
# file). LOAD=0 leaves out the run under load (instructions only). It never
# fails: a missing tool skips its line.
#   bash bench/host_cost.sh                        # hello and objects pages
#   PAGES=data bash bench/host_cost.sh              # the data page
#   PAGES=dataconv bash bench/host_cost.sh          # the data page that converts each cell
#   PAGES="hello query" bash bench/host_cost.sh    # the hello page and the query page
#   PAGES="loop data objects hello" bash bench/host_cost.sh  # the pages the Release link's order is made from
#   PAGES="hello" HALV=../main/build/out/halv REQUESTS=2000 bash bench/host_cost.sh
#   HALV_CPU=2 WRK_CPU=3 bash bench/host_cost.sh
#   REQUEST_LOG=1 PAGES=hello bash bench/host_cost.sh  # with the request log on
#   SESSIONS=1 PAGES=dataconv bash bench/host_cost.sh   # sessions on, as bench/pages.sh serves that page
#   PAGES=calls/general_tax REQUESTS=10 LOAD=0 bash bench/host_cost.sh  # a training program (bench/training/*.vbs)
set -u
cd "$(dirname "$0")/.."
: "${PAGES:=hello objects}" "${REQUESTS:=1000}" "${HALV_CPU:=0}" "${WRK_CPU:=1}" "${DURATION:=5}" "${REQUEST_LOG:=0}"
: "${SESSIONS:=0}" "${LOAD:=1}"
. bench/halv_common.sh

site="$work/site"
mkdir -p "$site"
# The pages of bench/pages.sh and, under calls/, the engine call programs the
# profile-guided build is trained on (bench/training/site.sh).
. bench/training/site.sh
write_training_site "$site"
query=""
for i in $(seq 1 10); do query="$query&q$i=%3Cb%3Evalue+$i+%26+more%3C%2Fb%3E"; done
query=${query#&}
# path_of <page>: the path requested for a page, the query page with its values.
path_of() { if [ "$1" = query ]; then echo "/query.asp?$query"; else echo "/$1.asp"; fi; }

# session_cookie <port> <path>: with SESSIONS=1, the "name=value" of the
# session cookie the page's answer sets (empty when it sets none).
session_cookie() {
  [ "$SESSIONS" = 1 ] || return 0
  curl -s -D - -o /dev/null "http://127.0.0.1:$1$2" | tr -d '\r' |
    awk 'tolower($1) == "set-cookie:" { split($2, pair, ";"); print pair[1]; exit }'
}

# keep_alive <port> <path> <count> [cookie]: that many requests on one
# connection, each sent once the previous answer has been read whole.
keep_alive() {
  python3 - "$@" <<'PY'
import socket, sys
port, path, count = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
cookie = "Cookie: %s\r\n" % sys.argv[4] if len(sys.argv) > 4 and sys.argv[4] else ""
s = socket.create_connection(("127.0.0.1", port))
request = ("GET %s HTTP/1.1\r\nHost: bench\r\n%s\r\n" % (path, cookie)).encode()
pending = b""
for _ in range(count):
    s.sendall(request)
    while b"\r\n\r\n" not in pending:
        chunk = s.recv(65536)
        if not chunk: sys.exit("connection closed")
        pending += chunk
    head, _, pending = pending.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length": length = int(value)
    while len(pending) < length:
        chunk = s.recv(65536)
        if not chunk: sys.exit("connection closed")
        pending += chunk
    pending = pending[length:]
PY
}

instructions() {
  local page=$1 port pid profile="$work/${1//\//_}.cg" total cookie
  command -v valgrind >/dev/null && command -v callgrind_control >/dev/null || { echo "$page: no valgrind"; return; }
  port=$(free_port)
  HALVERN_ENABLE_REQUEST_LOG=$REQUEST_LOG OMBRISA_ALLOW_SESSION_STATE=$SESSIONS valgrind --tool=callgrind --instr-atstart=no \
    --callgrind-out-file="$profile" "$HALV" --port "$port" --docroot "$site" >"$profile.log" 2>&1 &
  pid=$!
  pids+=("$pid")
  if ! wait_http "http://127.0.0.1:$port/$page.asp"; then echo "$page: halv did not answer under valgrind"; return; fi
  cookie=$(session_cookie "$port" "$(path_of "$page")")
  keep_alive "$port" "$(path_of "$page")" 50 "$cookie"
  callgrind_control -i on "$pid" >/dev/null 2>&1
  keep_alive "$port" "$(path_of "$page")" "$REQUESTS" "$cookie"
  callgrind_control -i off "$pid" >/dev/null 2>&1
  callgrind_control -d "$pid" >/dev/null 2>&1
  total=$(callgrind_annotate "$profile.1" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}')
  kill -TERM "$pid" 2>/dev/null
  printf "%-8s %d instructions per request (%d keep-alive requests)\n" "$page" $((${total:-0} / REQUESTS)) "$REQUESTS"
}

under_load() {
  local page=$1 port pid out rate stat cookie ticks_before ticks_after
  command -v wrk >/dev/null && command -v perf >/dev/null && command -v taskset >/dev/null ||
    { echo "$page: no wrk, perf or taskset"; return; }
  port=$(free_port)
  HALVERN_ENABLE_REQUEST_LOG=$REQUEST_LOG OMBRISA_ALLOW_SESSION_STATE=$SESSIONS taskset -c "$HALV_CPU" "$HALV" --port "$port" \
    --docroot "$site" >"$work/load_$page.log" 2>&1 &
  pid=$!
  pids+=("$pid")
  if ! wait_http "http://127.0.0.1:$port/$page.asp"; then echo "$page: halv did not answer"; return; fi
  cookie=$(session_cookie "$port" "$(path_of "$page")")
  local header=()
  [ -n "$cookie" ] && header=(-H "Cookie: $cookie")
  taskset -c "$WRK_CPU" wrk -t1 -c8 -d1s ${header[@]+"${header[@]}"} "http://127.0.0.1:$port$(path_of "$page")" >/dev/null 2>&1
  stat="$work/stat_$page.txt"
  # The process's user and system clock ticks (all its threads), fields 14
  # and 15 of its stat line.
  ticks_before=$(awk '{print $14, $15}' "/proc/$pid/stat" 2>/dev/null)
  perf stat -e task-clock,context-switches -p "$pid" -o "$stat" -- sleep "$DURATION" >/dev/null 2>&1 &
  local perf_pid=$!
  out=$(taskset -c "$WRK_CPU" wrk -t1 -c8 -d"${DURATION}s" ${header[@]+"${header[@]}"} "http://127.0.0.1:$port$(path_of "$page")" 2>&1)
  wait "$perf_pid"
  ticks_after=$(awk '{print $14, $15}' "/proc/$pid/stat" 2>/dev/null)
  kill -TERM "$pid" 2>/dev/null
  rate=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  python3 - "$page" "${rate:-0}" "$DURATION" "$stat" "$(getconf CLK_TCK 2>/dev/null)" "$ticks_before" "$ticks_after" <<'PY'
import re, sys
page, rate, seconds, path = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
text = open(path).read() if rate else ""
def counter(name):
    m = re.search(r"([\d,.]+)\s+(?:msec\s+)?%s" % name, text)
    return float(m.group(1).replace(",", "")) if m else None
clock, switches = counter("task-clock"), counter("context-switches")
if not rate or clock is None or switches is None:
    print("%-8s no figures (wrk or perf gave none)" % page); sys.exit(0)
requests = rate * seconds
split = ""
try:
    tick = 1e6 / float(sys.argv[5])
    (user0, system0), (user1, system1) = [[int(t) for t in a.split()] for a in sys.argv[6:8]]
    user, system = (user1 - user0) * tick, (system1 - system0) * tick
    if user + system > 0:
        split = " (%.0f%% in the kernel)" % (100 * system / (user + system))
except (ValueError, IndexError, ZeroDivisionError):
    pass
print("%-8s %.0f requests/s on one CPU, %.1f us CPU%s and %.2f context switches per request"
      % (page, rate, clock * 1000 / requests, split, switches / requests))
PY
}

echo "halv: $HALV"
for page in $PAGES; do instructions "$page"; done
if [ "$LOAD" = 1 ]; then
  for page in $PAGES; do under_load "$page"; done
fi
