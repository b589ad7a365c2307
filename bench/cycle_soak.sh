#!/usr/bin/env bash
# Memory soak of pages whose script objects refer to each other: halv serves
# a page that links two class instances both ways (and one whose members also
# hold a 1,000-character text), is sent REQUESTS requests over a few kept
# connections, and its resident size is printed after the first WARMUP
# requests and at the end. A run's objects are freed when it ends, so the two
# figures should stay close (target: within 5 MB). It never fails.
#   bash bench/cycle_soak.sh
#   REQUESTS=20000 CONNECTIONS=2 BUILD=build bash bench/cycle_soak.sh
set -u
cd "$(dirname "$0")/.."
: "${REQUESTS:=100000}" "${WARMUP:=1000}" "${CONNECTIONS:=4}"

. bench/halv_common.sh

cat >"$work/cycle.asp" <<'ASP'
<%@ language="VBScript" %><%
Class K
  Public other
End Class
Set a = New K : Set b = New K
Set a.other = b : Set b.other = a
Response.Write "ok"
%>
ASP
cat >"$work/cycle_text.asp" <<'ASP'
<%@ language="VBScript" %><%
Class K
  Public other, text
End Class
Set a = New K : Set b = New K
a.text = String(1000, "x") : b.text = String(1000, "y")
Set a.other = b : Set b.other = a
Response.Write "ok"
%>
ASP

port=$(free_port)
# Sessions off: each request without a cookie would otherwise keep a session alive.
HALVERN_ENABLE_REQUEST_LOG=0 OMBRISA_ALLOW_SESSION_STATE=0 "$HALV" --port "$port" --docroot "$work" >"$work/halv.log" 2>&1 &
pid=$!
pids+=("$pid")
wait_http "http://127.0.0.1:$port/cycle.asp"

printf "%-16s %10s %14s %14s %10s %8s\n" page requests "RSS after $WARMUP" "RSS at end" growth errors
for page in cycle cycle_text; do
  python3 - "$port" "$pid" "/$page.asp" "$REQUESTS" "$WARMUP" "$CONNECTIONS" <<'PY'
import sys
import threading

sys.path.insert(0, "bench")
from http_clients import connect, process_figures, read_answer  # noqa: E402

port, pid, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
total, warmup, conns = int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])
request = ("GET %s HTTP/1.1\r\nHost: soak\r\n\r\n" % path).encode()


def rss_kib():
    return process_figures([pid])[1]


def answered(s):
    s.sendall(request)
    return read_answer(s)


def drive(count, errors):
    s = connect(port)
    for _ in range(count):
        if not answered(s):
            errors.append(1)
            s.close()
            s = connect(port)
    s.close()


def run(count):
    errors, threads = [], []
    share = [count // conns + (1 if i < count % conns else 0) for i in range(conns)]
    for n in share:
        t = threading.Thread(target=drive, args=(n, errors))
        t.start()
        threads.append(t)
    for t in threads:
        t.join(3600)
    return len(errors)


errors = run(warmup)
first = rss_kib()
errors += run(total - warmup)
last = rss_kib()
print("%-16s %10d %11.1f MB %11.1f MB %7.1f MB %8d" % (path.lstrip("/"), total, first / 1024, last / 1024,
                                                        (last - first) / 1024, errors))
PY
done
