#!/usr/bin/env bash
# Load benchmark of halv's static file path against nginx (Debian: nginx or
# nginx-light) serving the same files, and optionally a second halv (BASE_HALV,
# e.g. the build a change started from). The servers run on the same cores
# (CPUS, default 0,1; wrk on two others, WRK_CPUS); every case runs ROUNDS times with the
# servers alternating, so that other load on the machine falls on each alike.
# Requests/s is the best round of each, p99 the median of its rounds; each is
# also printed as a ratio to nginx's. Cases: 4 KiB, 64 KiB and 1 MiB files on
# kept connections, 4 KiB with a new connection per request, and 4 KiB over
# 256 connections. Then threads and memory with IDLE idle kept connections,
# and an ordinary client's answer time while 50 connections trickle a head
# byte a second. Where perf can count system calls, the new-connection case
# once more per server with the calls and context switches it made per
# request. Prints figures and never fails: a missing tool only skips its
# lines.
#   bash bench/http.sh
#   DURATION=10 ROUNDS=5 BUILD=build bash bench/http.sh
#   BASE_HALV=/path/to/older/out/halv bash bench/http.sh
set -u
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
DURATION=${DURATION:-5}
ROUNDS=${ROUNDS:-3}
CONNECTIONS=${CONNECTIONS:-32}
THREADS=${THREADS:-2}
CPUS=${CPUS:-0,1}
IDLE=${IDLE:-5000}
HALV="$BUILD/out/halv"
BASE_HALV=${BASE_HALV:-}

# wrk_common.sh pins the servers to CPUS and wrk to two other CPUs (WRK_CPUS).
. bench/wrk_common.sh

mkdir -p "$work/site"
head -c 4096 /dev/urandom | base64 -w 0 | head -c 4096 > "$work/site/file4k.txt"
head -c 65536 /dev/urandom | base64 -w 0 | head -c 65536 > "$work/site/file64k.txt"
head -c 1048576 /dev/urandom | base64 -w 0 | head -c 1048576 > "$work/site/file1m.txt"
echo "<h1>bench</h1>" > "$work/site/index.html"
chmod -R a+rX "$work/site"

halv_port=$(free_port)
HALVERN_ENABLE_REQUEST_LOG=0 "${pin[@]}" "$HALV" --port "$halv_port" --docroot "$work/site" >"$work/halv.log" 2>&1 &
halv_pid=$!
pids+=($halv_pid)
if ! wait_http "http://127.0.0.1:$halv_port/index.html"; then echo "halv did not start"; cat "$work/halv.log"; exit 0; fi

base_port=
if [ -n "$BASE_HALV" ] && [ -x "$BASE_HALV" ]; then
  base_port=$(free_port)
  HALVERN_ENABLE_REQUEST_LOG=0 "${pin[@]}" "$BASE_HALV" --port "$base_port" --docroot "$work/site" >"$work/base.log" 2>&1 &
  base_pid=$!
  pids+=($base_pid)
  wait_http "http://127.0.0.1:$base_port/index.html" || { echo "$BASE_HALV did not start"; base_port=; }
fi

nginx_port=
if command -v nginx >/dev/null; then
  nginx_port=$(free_port)
  mkdir -p "$work/nginx"
  cat >"$work/nginx/nginx.conf" <<CONF
worker_processes $server_cpus;
worker_rlimit_nofile 20000;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 10000; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 1000000;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  types { text/plain txt; text/html html; }
  server { listen 127.0.0.1:$nginx_port backlog=4096; root $work/site; }
}
CONF
  "${pin[@]}" nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" >"$work/nginx/out.log" 2>&1 &
  nginx_pid=$!
  pids+=($nginx_pid)
  wait_http "http://127.0.0.1:$nginx_port/index.html" || { echo "nginx did not start"; nginx_port=; }
fi

servers=(halv)
declare -A port_of=([halv]=$halv_port)
if [ -n "$base_port" ]; then servers+=(base); port_of[base]=$base_port; fi
if [ -n "$nginx_port" ]; then servers+=(nginx); port_of[nginx]=$nginx_port; fi

# name | path | connections | extra wrk argument
cases=(
  "4KiB keep-alive|/file4k.txt|$CONNECTIONS|"
  "64KiB keep-alive|/file64k.txt|$CONNECTIONS|"
  "1MiB keep-alive|/file1m.txt|$CONNECTIONS|"
  "4KiB new connection|/file4k.txt|$CONNECTIONS|Connection: close"
  "4KiB 256 connections|/file4k.txt|256|"
)

echo "wrk: $THREADS threads, ${DURATION}s per run, $ROUNDS alternating rounds; $pin_note; halv request log off"
[ -n "$base_port" ] && echo "base: $BASE_HALV"
declare -A best p99_list
for entry in "${cases[@]}"; do
  IFS='|' read -r kind path conns header <<<"$entry"
  extra=()
  [ -n "$header" ] && extra=(-H "$header")
  for round in $(seq 1 "$ROUNDS"); do
    for server in "${servers[@]}"; do
      label="$server $kind #$round"
      CONNECTIONS=$conns run_wrk "$label" "http://127.0.0.1:${port_of[$server]}$path" "${extra[@]}"
      if awk -v a="${rps[$label]}" -v b="${best[$server $kind]:-0}" 'BEGIN { exit !(a > b) }'; then
        best[$server $kind]=${rps[$label]}
      fi
      p99_list[$server $kind]+="${p99s[$label]} "
    done
  done
done

# Median of wrk's latency figures (500.00us, 1.20ms, 1.01s) in milliseconds.
median_ms() {
  python3 -c "import sys, statistics
u = {'us': 0.001, 'ms': 1.0, 's': 1000.0}
v = [float(x[:-2]) * u[x[-2:]] if x[-2:] in u else float(x[:-1]) * 1000 for x in sys.argv[1:] if x != '?']
print('%.2f' % statistics.median(v) if v else '?')" $1
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a != "?" && b != "?" && b > 0) printf "%.2fx", a / b; else print "-" }'; }

echo
header="%-24s %12s %12s %7s   %10s %10s %7s"
titles=("case" "halv req/s" "nginx req/s" "ratio" "halv p99" "nginx p99" "ratio")
if [ -n "$base_port" ]; then header+="   %12s %10s"; titles+=("base req/s" "base p99"); fi
printf "$header\n" "${titles[@]}"
for entry in "${cases[@]}"; do
  IFS='|' read -r kind _ <<<"$entry"
  a=${best[halv $kind]:-0}
  b=${best[nginx $kind]:-0}
  pa=$(median_ms "${p99_list[halv $kind]:-}")
  pb=$(median_ms "${p99_list[nginx $kind]:-}")
  row=("$kind" "$a" "$b" "$(ratio "$a" "$b")" "${pa}ms" "${pb}ms" "$(ratio "$pa" "$pb")")
  [ -n "$base_port" ] && row+=("${best[base $kind]:-0}" "$(median_ms "${p99_list[base $kind]:-}")ms")
  printf "$header\n" "${row[@]}"
done
# A new connection per request, counted by the kernel (perf's system call and
# scheduler tracepoints) in one more run per server: on a shared machine these
# hold still where requests/s does not. A connection accepted before its
# request arrived costs a failed recvfrom, an epoll_ctl and often a sleep
# (a switch) more than one that brought it.
counted=syscalls:sys_enter_accept4,syscalls:sys_enter_recvfrom,syscalls:sys_enter_epoll_ctl
counted+=,syscalls:sys_enter_epoll_wait,sched:sched_switch
if command -v perf >/dev/null && perf stat -e "$counted" -- true >/dev/null 2>&1; then
  declare -A pids_of=([halv]=$halv_pid)
  [ -n "$base_port" ] && pids_of[base]=$base_pid
  [ -n "$nginx_port" ] && pids_of[nginx]=$(pgrep -d, -P "$nginx_pid")
  echo
  echo "4 KiB, new connection per request: calls and switches per request"
  for server in "${servers[@]}"; do
    label="$server new connection, counted"
    # Counting ends with its own sleep (a background job ignores SIGINT).
    perf stat -x, -e "$counted" -p "${pids_of[$server]}" -o "$work/counted.txt" -- sleep $((DURATION + 1)) &
    perf_pid=$!
    run_wrk "$label" "http://127.0.0.1:${port_of[$server]}/file4k.txt" -H "Connection: close" >/dev/null
    wait "$perf_pid" 2>/dev/null
    awk -F, -v who="$server" -v n="${answered[$label]:-0}" '
      /sys_enter_|sched_switch/ { name = $3; sub(/.*:(sys_enter_|sched_)/, "", name); line = line sprintf(" %s %.2f", name, n > 0 ? $1 / n : 0) }
      END { printf "%-6s%s\n", who, (n > 0 ? line : " (no requests answered)") }' "$work/counted.txt"
  done
fi

echo
echo "halv: $(python3 bench/http_clients.py idle "$halv_port" /file4k.txt "$IDLE" "$halv_pid")"
if [ -n "$base_port" ]; then
  echo "base: $(python3 bench/http_clients.py idle "$base_port" /file4k.txt "$IDLE" "$base_pid")"
fi
if [ -n "$nginx_port" ]; then
  echo "nginx: $(python3 bench/http_clients.py idle "$nginx_port" /file4k.txt "$IDLE" "$nginx_pid" $(pgrep -P "$nginx_pid"))"
fi
echo "halv: $(python3 bench/http_clients.py trickle "$halv_port" /file4k.txt 50 5)"
exit 0
