#!/usr/bin/env bash
# Memory of the session store under clients without cookies: every request of
# a hello page makes a new session. Drives halv with wrk until REQUESTS
# (default 1,000,000) requests were answered and prints halv's resident set
# size after each round and at the end, with the default session limit
# (100,000 live sessions) and, with UNBOUNDED=1, once more without a limit
# (OMBRISA_SESSION_MAX=0) for comparison. It never fails.
#   bash bench/session_memory.sh
#   REQUESTS=2000000 UNBOUNDED=1 BUILD=build bash bench/session_memory.sh
set -u
cd "$(dirname "$0")/.."
: "${REQUESTS:=1000000}" "${DURATION:=5}" "${CONNECTIONS:=8}" "${THREADS:=2}"

. bench/wrk_common.sh

site="$work/site"
mkdir -p "$site"
cat >"$site/hello.asp" <<'ASP'
<%@ language="VBScript" %><% Response.Write "Hello, world" %>
ASP

rss_mb() { awk '/^VmRSS:/ {printf "%.1f", $2 / 1024}' "/proc/$1/status" 2>/dev/null; }

# measure <label> <session max>
measure() {
  local label=$1 max=$2 port pid total=0 rounds=0 out n
  port=$(free_port)
  OMBRISA_SESSION_MAX=$max HALVERN_ENABLE_REQUEST_LOG=0 "${pin[@]}" "$HALV" --port "$port" --docroot "$site" \
    >"$work/$label.out" 2>"$work/$label.err" &
  pid=$!
  pids+=("$pid")
  if ! wait_http "http://127.0.0.1:$port/hello.asp" "Hello, world"; then
    echo "$label: halv did not answer; nothing measured"
    return
  fi
  printf "%-10s start            RSS %8s MB\n" "$label" "$(rss_mb "$pid")"
  # Rounds of DURATION seconds until REQUESTS were answered (at most 200 rounds).
  while [ "$total" -lt "$REQUESTS" ] && [ "$rounds" -lt 200 ]; do
    out=$(timeout $((DURATION + 30)) ${WRK_PIN:-} wrk -t"$THREADS" -c"$CONNECTIONS" -d"${DURATION}s" \
      "http://127.0.0.1:$port/hello.asp" 2>&1)
    n=$(awk '/requests in/ {print $1}' <<<"$out")
    [ -n "$n" ] || break
    total=$((total + n))
    rounds=$((rounds + 1))
    printf "%-10s %9d requests RSS %8s MB\n" "$label" "$total" "$(rss_mb "$pid")"
  done
  printf "%-10s after %d requests: RSS %s MB\n" "$label" "$total" "$(rss_mb "$pid")"
  kill -TERM "$pid" 2>/dev/null
}

measure bounded 100000
if [ "${UNBOUNDED:-0}" = 1 ]; then measure unbounded 0; fi
