# Start-up shared by the scripts that drive a started halv: BUILD and HALV
# default here unless the script or its caller set them, a work folder removed
# on exit with every server started (stopped by PID, given 10 s to finish),
# free loopback ports, and a wait for a server's first answer.
: "${BUILD:=build}"
: "${HALV:=$BUILD/out/halv}"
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

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'; }

# wait_http <url> [body]: true once the URL answers (with that body, when one
# is given), up to 10 s.
wait_http() {
  for _ in $(seq 1 100); do
    if [ $# -lt 2 ]; then
      curl -s -o /dev/null "$1" && return 0
    elif [ "$(curl -s "$1")" = "$2" ]; then
      return 0
    fi
    sleep 0.1
  done
  return 1
}
