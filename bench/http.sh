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

. bench/wrk_common.sh

mkdir -p "$work/site"
head -c 4096 /dev/urandom | base64 -w 0 | head -c 4096 > "$work/site/file4k.txt"
head -c 1048576 /dev/urandom | base64 -w 0 | head -c 1048576 > "$work/site/file1m.txt"
echo "<h1>bench</h1>" > "$work/site/index.html"
chmod -R a+rX "$work/site"

halv_port=$(free_port)
HALVERN_ENABLE_REQUEST_LOG=0 "$HALV" --port "$halv_port" --docroot "$work/site" >"$work/halv.log" 2>&1 &
pids+=($!)
if ! wait_http "http://127.0.0.1:$halv_port/index.html"; then echo "halv did not start"; cat "$work/halv.log"; exit 0; fi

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
  wait_http "http://127.0.0.1:$nginx_port/index.html" || { echo "nginx did not start"; nginx_port=; }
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
