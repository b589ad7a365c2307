#!/usr/bin/env bash
# Load benchmark of halv's static file path against nginx (Debian: nginx or
# nginx-light) serving the same files. Both servers run on the same cores
# (CPUS, default 0-3; wrk on two others, WRK_CPUS); every case runs ROUNDS times with the
# two servers alternating, and the best round of each is compared. Cases: 4 KiB,
# 64 KiB and 1 MiB files on kept connections, 4 KiB with a new connection per
# request, and 4 KiB over 256 connections (p99 latency side by side). Then
# halv's threads and memory with IDLE idle kept connections, and an ordinary
# client's answer time while 50 connections trickle a head byte a second.
# Prints figures and never fails: a missing tool only skips its lines.
#   bash bench/http.sh
#   DURATION=10 ROUNDS=5 BUILD=build bash bench/http.sh
set -u
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
DURATION=${DURATION:-5}
ROUNDS=${ROUNDS:-3}
CONNECTIONS=${CONNECTIONS:-32}
THREADS=${THREADS:-4}
CPUS=${CPUS:-0-3}
IDLE=${IDLE:-5000}
HALV="$BUILD/out/halv"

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
if [ -n "$nginx_port" ]; then servers+=(nginx); port_of[nginx]=$nginx_port; fi

# name | path | connections | extra wrk argument
cases=(
  "4KiB keep-alive|/file4k.txt|$CONNECTIONS|"
  "64KiB keep-alive|/file64k.txt|$CONNECTIONS|"
  "1MiB keep-alive|/file1m.txt|$CONNECTIONS|"
  "4KiB new connection|/file4k.txt|$CONNECTIONS|Connection: close"
  "4KiB 256 connections|/file4k.txt|256|"
)

echo "wrk: $THREADS threads, ${DURATION}s per run, best of $ROUNDS alternating rounds; $pin_note; halv request log off"
declare -A best best_p99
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
        best_p99[$server $kind]=${p99s[$label]}
      fi
    done
  done
done

echo
printf "%-24s %14s %14s %8s   %-10s %-10s\n" "case" "halv req/s" "nginx req/s" "ratio" "halv p99" "nginx p99"
for entry in "${cases[@]}"; do
  IFS='|' read -r kind _ <<<"$entry"
  a=${best[halv $kind]:-0}
  b=${best[nginx $kind]:-0}
  ratio=$(awk -v a="$a" -v b="$b" 'BEGIN { if (b > 0) printf "%.2fx", a / b; else print "-" }')
  printf "%-24s %14s %14s %8s   %-10s %-10s\n" "$kind" "$a" "${b:-}" "$ratio" \
    "${best_p99[halv $kind]:-?}" "${best_p99[nginx $kind]:--}"
done

echo
echo "halv: $(python3 bench/http_clients.py idle "$halv_port" /file4k.txt "$IDLE" "$halv_pid")"
if [ -n "$nginx_port" ]; then
  echo "nginx: $(python3 bench/http_clients.py idle "$nginx_port" /file4k.txt "$IDLE" "$nginx_pid" $(pgrep -P "$nginx_pid"))"
fi
echo "halv: $(python3 bench/http_clients.py trickle "$halv_port" /file4k.txt 50 5)"
exit 0
