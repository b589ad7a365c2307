#!/usr/bin/env bash
# Hostile clients against a started halv, on loopback only: each attack runs
# for a bounded time with a bounded number of connections while an ordinary
# client asks for a page and a static file every 50 ms. Prints, per attack, the
# slowest answer the ordinary client got meanwhile and what became of the
# attacker's own connections (served, refused, closed, still open).
#   bash bench/abuse.sh
#   SECONDS_PER_ATTACK=5 BUILD=build bash bench/abuse.sh
set -u
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
HALV=${HALV:-$BUILD/out/halv}
SECONDS_PER_ATTACK=${SECONDS_PER_ATTACK:-6}
if [ ! -x "$HALV" ]; then echo "$HALV is not built; nothing measured"; exit 0; fi

work=$(mktemp -d /tmp/halv_abuse_XXXXXX)
halv_pid=
cleanup() {
  if [ -n "$halv_pid" ]; then
    kill -TERM "$halv_pid" 2>/dev/null
    for _ in $(seq 1 150); do kill -0 "$halv_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$halv_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/site"
head -c $((64 << 20)) /dev/zero | tr '\0' 'z' > "$work/site/large.txt"
echo small > "$work/site/small.txt"
echo "<h1>abuse</h1>" > "$work/site/index.html"
printf '<%%= 6 * 7 %%>' > "$work/site/quick.asp"
printf '<%%= Request.Form.Count %%>' > "$work/site/form.asp"
# 3.75 MiB of output.
printf '<%% s = String(1024, "p") : For i = 1 To 3840 : Response.Write s : Next %%>' > "$work/site/big.asp"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
# Short send deadline so that silent readers end within the attack's time.
HALVERN_SEND_TIMEOUT_SECONDS=${HALVERN_SEND_TIMEOUT_SECONDS:-4} OMBRISA_SCRIPT_LANGUAGE=VBScript \
  HALVERN_ENABLE_REQUEST_LOG=1 "$HALV" --port "$port" --docroot "$work/site" >"$work/halv.log" 2>&1 &
halv_pid=$!
for _ in $(seq 1 100); do
  curl -s -o /dev/null "http://127.0.0.1:$port/index.html" && break
  sleep 0.1
done

python3 - "$port" "$SECONDS_PER_ATTACK" "$work/halv.log" <<'PY'
import socket
import sys
import threading
import time

PORT = int(sys.argv[1])
SPAN = float(sys.argv[2])
LOG = sys.argv[3]


def connect(rcvbuf=None):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if rcvbuf:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    s.settimeout(15)
    s.connect(("127.0.0.1", PORT))
    return s


def read_answer(s):
    """One answer with its Content-Length body: (status, body)."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = s.recv(65536)
        if not chunk:
            raise ConnectionError("closed")
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.lower() == b"content-length":
            length = int(value)
    while len(body) < length:
        chunk = s.recv(65536)
        if not chunk:
            raise ConnectionError("closed")
        body += chunk
    return int(head.split()[1]), body[:length], body[length:]


class Ordinary(threading.Thread):
    """Asks for a page and a static file on new connections every 50 ms."""

    def __init__(self):
        super().__init__(daemon=True)
        self.slowest = 0.0
        self.failures = 0
        self.stop = False

    def run(self):
        while not self.stop:
            for path in ("/quick.asp", "/small.txt"):
                began = time.monotonic()
                try:
                    with connect() as s:
                        s.sendall(b"GET %s HTTP/1.1\r\nHost: o\r\nConnection: close\r\n\r\n" % path.encode())
                        status, _, _ = read_answer(s)
                        if status != 200:
                            self.failures += 1
                except OSError:
                    self.failures += 1
                self.slowest = max(self.slowest, time.monotonic() - began)
            time.sleep(0.05)


def attack(name, body):
    ordinary = Ordinary()
    ordinary.start()
    try:
        outcome = body()
    except Exception as error:  # an attack that fails is reported, not fatal
        outcome = "attack failed: %r" % (error,)
    ordinary.stop = True
    ordinary.join(20)
    print("%-44s ordinary client: slowest %.2f s, %d failed | attacker: %s"
          % (name, ordinary.slowest, ordinary.failures, outcome), flush=True)


def fate(socks, wait=0.5):
    """How many of the sockets the server closed (reads end) or left open."""
    closed = still = 0
    time.sleep(wait)
    for s in socks:
        s.setblocking(False)
        try:
            while True:
                data = s.recv(1 << 20)
                if not data:
                    closed += 1
                    break
        except BlockingIOError:
            still += 1
        except OSError:
            closed += 1
        s.close()
    return "%d closed by the server, %d still open" % (closed, still)


def slow_downloads():
    clients = []
    for _ in range(8):
        s = connect(rcvbuf=65536)
        s.sendall(b"GET /large.txt HTTP/1.1\r\nHost: a\r\n\r\n")
        clients.append([s, 0])
    end = time.monotonic() + SPAN
    while time.monotonic() < end:  # ~2 Mbit/s each: 25 KiB every 100 ms
        for c in clients:
            try:
                c[0].settimeout(0.01)
                c[1] += len(c[0].recv(25600))
            except OSError:
                pass
        time.sleep(0.1)
    got = sum(c[1] for c in clients)
    for c in clients:
        c[0].close()
    return "8 downloads kept going, %.1f MiB read in all" % (got / 1048576)


def silent_readers():
    socks = []
    end = time.monotonic() + SPAN
    while time.monotonic() < end:
        if len(socks) < 8:
            s = connect(rcvbuf=4096)
            s.sendall(b"GET /large.txt HTTP/1.1\r\nHost: a\r\n\r\n")
            socks.append(s)
        time.sleep(SPAN / 10)
    return fate(socks, wait=0)


def trickling_bodies():
    socks = []
    for _ in range(64):
        s = connect()
        s.sendall(b"POST /form.asp HTTP/1.1\r\nHost: a\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                  b"Content-Length: 100000\r\n\r\n")
        socks.append(s)
    end = time.monotonic() + SPAN
    while time.monotonic() < end:
        for s in socks:
            try:
                s.send(b"a")
            except OSError:
                pass
        time.sleep(1)
    return "64 bodies waiting, no worker held; " + fate(socks, wait=0)


def bodies_past_the_budget():
    # 400 bodies of 199,999 bytes declared pass the 64 MiB body budget after
    # about 335: the rest are answered 503 at once.
    socks = []
    refused = 0
    for _ in range(400):
        s = connect()
        s.sendall(b"POST /form.asp HTTP/1.1\r\nHost: a\r\nContent-Length: 199999\r\n\r\nx")
        socks.append(s)
    time.sleep(1)
    for s in socks:
        s.setblocking(False)
        try:
            if s.recv(64).startswith(b"HTTP/1.1 503"):
                refused += 1
        except OSError:
            pass
    time.sleep(max(0, SPAN - 1))
    for s in socks:
        s.close()
    return "400 bodies declared: %d answered 503 at once, the rest waiting for their bytes" % refused


def body_over_limit():
    s = connect()
    s.sendall(b"POST /form.asp HTTP/1.1\r\nHost: a\r\nContent-Length: 2000000\r\n\r\n")
    sender_done = []

    def send_body():
        try:
            chunk = b"x" * 65536
            for _ in range(31):
                s.sendall(chunk)
        except OSError:
            pass
        sender_done.append(True)

    t = threading.Thread(target=send_body, daemon=True)
    t.start()
    try:
        status, _, _ = read_answer(s)
        result = "read its %d" % status
    except OSError as error:
        result = "no answer (%s)" % type(error).__name__
    t.join(10)
    s.close()
    return result


def silent_page_readers():
    socks = []
    for _ in range(64):
        s = connect(rcvbuf=4096)
        s.sendall(b"GET /big.asp HTTP/1.1\r\nHost: a\r\n\r\n")
        socks.append(s)
    time.sleep(SPAN)
    return "64 x 3.75 MiB unread; " + fate(socks, wait=0)


def pipelined_slow_reader():
    s = connect(rcvbuf=4096)
    requests = b""
    for i in range(200):
        path = b"/quick.asp" if i % 2 == 0 else b"/small.txt"
        requests += b"GET " + path + b" HTTP/1.1\r\nHost: a\r\n\r\n"
    threading.Thread(target=lambda: s.sendall(requests), daemon=True).start()
    expected_order = []
    rest = b""
    in_order = True
    for i in range(200):
        time.sleep(0.005)
        data = rest
        while b"\r\n\r\n" not in data:
            data += s.recv(512)
        head, _, body = data.partition(b"\r\n\r\n")
        length = int([line.split(b":")[1] for line in head.split(b"\r\n") if line.lower().startswith(b"content-length")][0])
        while len(body) < length:
            body += s.recv(512)
        rest = body[length:]
        want = b"42" if i % 2 == 0 else b"small\n"
        if body[:length] != want:
            in_order = False
    s.close()
    return "200 answers %s" % ("in order" if in_order else "OUT OF ORDER")


def departed_clients():
    before = open(LOG, "rb").read().count(b" 499 ")
    for _ in range(2000):
        try:
            s = connect()
            s.sendall(b"GET /quick.asp HTTP/1.1\r\nHost: a\r\n\r\n")
            s.close()
        except OSError:
            pass
    time.sleep(1)
    after = open(LOG, "rb").read().count(b" 499 ")
    return "2000 sent and left; %d pages not run (499)" % (after - before)


attack("8 slow downloads of a 64 MiB file", slow_downloads)
attack("8 silent readers of a static file", silent_readers)
attack("64 page POSTs trickling their bodies", trickling_bodies)
attack("400 slow bodies past the 64 MiB body budget", bodies_past_the_budget)
attack("a 2 MB body to a page (limit 200,000)", body_over_limit)
attack("64 silent readers of a 3.75 MiB page", silent_page_readers)
attack("200 pipelined requests read slowly", pipelined_slow_reader)
attack("2000 page requests whose clients leave", departed_clients)
PY
