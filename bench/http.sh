#!/usr/bin/env bash
# Load benchmark of halv's static file path, with nginx as the yardstick when it
# is installed (Debian: nginx-light). Starts both on free loopback ports, drives
# them with wrk for a bounded time each, prints requests/s and latency
# percentiles, and never fails: a missing tool only skips its figures.
#   bash bench/http.sh                # 5 s per run
#   DURATION=10 BUILD=build bash bench/http.sh
set -u
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
DURATION=${DURATION:-5}
CONNECTIONS=${CONNECTIONS:-32}
THREADS=${THREADS:-4}
HALV="$BUILD/out/halv"

if ! command -v wrk >/dev/null; then echo "wrk is not installed; nothing measured"; exit 0; fi
if [ ! -x "$HALV" ]; then echo "$HALV is not built; nothing measured"; exit 0; fi

work=$(mktemp -d /tmp/halv_bench_XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/site"
chmod 755 "$work"  # nginx workers read the files as an unprivileged user
head -c 4096 /dev/urandom | base64 -w 0 | head -c 4096 > "$work/site/file4k.txt"
head -c 1048576 /dev/urandom | base64 -w 0 | head -c 1048576 > "$work/site/file1m.txt"
echo "<h1>bench</h1>" > "$work/site/index.html"
chmod -R a+rX "$work/site"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'; }
wait_port() {
  for _ in $(seq 1 100); do
    if curl -s -o /dev/null "http://127.0.0.1:$1/index.html"; then return 0; fi
    sleep 0.1
  done
  return 1
}

# run_wrk <label> <url> [extra wrk args]: prints one line and remembers requests/s.
declare -A rps
run_wrk() {
  local label=$1 url=$2; shift 2
  local out
  out=$(timeout $((DURATION + 30)) wrk -t"$THREADS" -c"$CONNECTIONS" -d"${DURATION}s" --latency "$@" "$url" 2>&1)
  local r p50 p90 p99 errors
  r=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  p50=$(awk '$1=="50%" {print $2}' <<<"$out")
  p90=$(awk '$1=="90%" {print $2}' <<<"$out")
  p99=$(awk '$1=="99%" {print $2}' <<<"$out")
  errors=$(grep -E 'Socket errors|Non-2xx' <<<"$out" | tr -s ' ' | tr '\n' ';')
  rps[$label]=${r:-0}
  printf "%-28s %12s req/s   p50 %-9s p90 %-9s p99 %-9s %s\n" "$label" "${r:-?}" "${p50:-?}" "${p90:-?}" "${p99:-?}" "$errors"
}

halv_port=$(free_port)
HALVERN_ENABLE_REQUEST_LOG=0 "$HALV" --port "$halv_port" --docroot "$work/site" >"$work/halv.log" 2>&1 &
pids+=($!)
if ! wait_port "$halv_port"; then echo "halv did not start"; cat "$work/halv.log"; exit 0; fi

nginx_port=
if command -v nginx >/dev/null; then
  nginx_port=$(free_port)
  mkdir -p "$work/nginx"
  cat >"$work/nginx/nginx.conf" <<CONF
worker_processes auto;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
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
  server { listen 127.0.0.1:$nginx_port; root $work/site; }
}
CONF
  nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" >"$work/nginx/out.log" 2>&1 &
  pids+=($!)
  wait_port "$nginx_port" || { echo "nginx did not start"; nginx_port=; }
fi

echo "wrk: $THREADS threads, $CONNECTIONS connections, ${DURATION}s per run; halv request log off"
run_wrk "halv 4KiB keep-alive" "http://127.0.0.1:$halv_port/file4k.txt"
run_wrk "halv 1MiB keep-alive" "http://127.0.0.1:$halv_port/file1m.txt"
run_wrk "halv 4KiB new connection" "http://127.0.0.1:$halv_port/file4k.txt" -H "Connection: close"
if [ -n "$nginx_port" ]; then
  run_wrk "nginx 4KiB keep-alive" "http://127.0.0.1:$nginx_port/file4k.txt"
  run_wrk "nginx 1MiB keep-alive" "http://127.0.0.1:$nginx_port/file1m.txt"
  run_wrk "nginx 4KiB new connection" "http://127.0.0.1:$nginx_port/file4k.txt" -H "Connection: close"
  for kind in "4KiB keep-alive" "1MiB keep-alive" "4KiB new connection"; do
    awk -v a="${rps[halv $kind]}" -v b="${rps[nginx $kind]}" -v k="$kind" \
      'BEGIN { if (b > 0) printf "ratio halv/nginx %-20s %.2fx\n", k, a / b }'
  done
else
  echo "nginx is not installed; no yardstick (Debian package nginx-light)"
fi
exit 0
