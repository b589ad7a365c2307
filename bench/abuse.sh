#!/usr/bin/env bash
# Hostile clients against a started halv, on loopback only: each attack runs
# for a bounded time with a bounded number of connections while an ordinary
# client asks for a page and a static file every 50 ms. Prints, per attack, the
# slowest answer the ordinary client got meanwhile and what became of the
# attacker's own connections (served, refused, closed, still open).
# The session attacks: one session held by a page of SLOW_PAGE_SECONDS (20 by
# default; it sleeps in steps of 100 ms) while 70 more requests bring its
# cookie, and wrk floods of new visitors against two servers of their own: one
# whose store holds SESSION_STORE sessions (1000), one whose store holds 200
# and whose Session_OnEnd takes 20 ms (its resident size printed before and
# after). The floods need wrk. The held answers: 64 clients that ask for a
# 3.75 MiB page every 15 s and never read, HELD_ROUNDS times (3), against a
# server of their own with the default send timeout and budget (its peak
# resident size printed).
#   bash bench/abuse.sh
#   SECONDS_PER_ATTACK=5 SLOW_PAGE_SECONDS=8 BUILD=build bash bench/abuse.sh
#   ONLY=session bash bench/abuse.sh    (the attacks whose line holds that text)
set -u
cd "$(dirname "$0")/.."
: "${SECONDS_PER_ATTACK:=6}" "${SLOW_PAGE_SECONDS:=20}" "${SESSION_STORE:=1000}" "${HELD_ROUNDS:=3}"

. bench/halv_common.sh

mkdir -p "$work/site"
head -c $((64 << 20)) /dev/zero | tr '\0' 'z' > "$work/site/large.txt"
echo small > "$work/site/small.txt"
echo "<h1>abuse</h1>" > "$work/site/index.html"
printf '<%%= 6 * 7 %%>' > "$work/site/quick.asp"
printf '<%%= Request.Form.Count %%>' > "$work/site/form.asp"
# 3.75 MiB of output.
printf '<%% s = String(1024, "p") : For i = 1 To 3840 : Response.Write s : Next %%>' > "$work/site/big.asp"

# A page that holds its session for the given seconds (sleeps of 100 ms).
printf '<%% Set u = Server.CreateObject("Plix.Utility") : For i = 1 To 10 * CLng(Request.QueryString("s")) : u.Sleep 100 : Next %%>slept' \
  > "$work/site/slow.asp"
# The session floods get servers of their own: a small store, and a small
# store whose Session_OnEnd takes 20 ms.
for root in store onend held; do
  mkdir -p "$work/$root"
  cp "$work/site/index.html" "$work/site/small.txt" "$work/site/quick.asp" "$work/$root/"
done
cat >"$work/onend/global.asa" <<'ASA'
<script language="VBScript" runat="server">
Sub Session_OnEnd
    Server.CreateObject("Plix.Utility").Sleep 20
End Sub
</script>
ASA

# start_halv <name> <docroot> [VAR=value ...]: halv on a free port with those
# settings (the sleep switch off whatever the caller's environment says), its
# log in $work/<name>.log; sets `port` and `pid`.
start_halv() {
  local name=$1 root=$2
  shift 2
  port=$(free_port)
  env -u OMBRISA_ENABLE_SLEEP_SWITCH OMBRISA_SCRIPT_LANGUAGE=VBScript HALVERN_ENABLE_REQUEST_LOG=1 "$@" \
    "$HALV" --port "$port" --docroot "$root" >"$work/$name.log" 2>&1 &
  pid=$!
  pids+=("$pid")
  wait_http "http://127.0.0.1:$port/index.html" || echo "halv ($name) did not answer"
}
# Short send deadline so that silent readers end within the attack's time.
start_halv main "$work/site" HALVERN_SEND_TIMEOUT_SECONDS="${HALVERN_SEND_TIMEOUT_SECONDS:-4}"
main_port=$port
start_halv store "$work/store" OMBRISA_SESSION_MAX="$SESSION_STORE" HALVERN_ENABLE_REQUEST_LOG=0
store_port=$port
cp "$work/site/big.asp" "$work/held/"
start_halv held "$work/held"
held_port=$port
held_pid=$pid
start_halv onend "$work/onend" OMBRISA_SESSION_MAX=200 HALVERN_ENABLE_REQUEST_LOG=0

python3 - "$main_port" "$SECONDS_PER_ATTACK" "$work/main.log" "$SLOW_PAGE_SECONDS" \
  "$store_port" "$port" "$pid" "$work" "$held_port" "$held_pid" "$HELD_ROUNDS" <<'PY'
import os
import re
import shutil
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, "bench")
from http_clients import process_figures  # noqa: E402

PORT = int(sys.argv[1])
SPAN = float(sys.argv[2])
LOG = sys.argv[3]
SLOW_PAGE = int(sys.argv[4])
STORE_PORT, ONEND_PORT, ONEND_PID = int(sys.argv[5]), int(sys.argv[6]), int(sys.argv[7])
WORK = sys.argv[8]
HELD_PORT, HELD_PID, HELD_ROUNDS = int(sys.argv[9]), int(sys.argv[10]), int(sys.argv[11])
ONLY = os.environ.get("ONLY", "")


def connect(rcvbuf=None, port=PORT):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if rcvbuf:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    s.settimeout(15)
    s.connect(("127.0.0.1", port))
    return s


def read_head(s):
    """One answer's head and the bytes read past it."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = s.recv(65536)
        if not chunk:
            raise ConnectionError("closed")
        data += chunk
    head, _, rest = data.partition(b"\r\n\r\n")
    return head, rest


def read_answer(s):
    """One answer with its Content-Length body: (status, body)."""
    head, body = read_head(s)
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

    def __init__(self, port):
        super().__init__(daemon=True)
        self.port = port
        self.slowest = 0.0
        self.failures = 0
        self.stop = False

    def run(self):
        while not self.stop:
            for path in ("/quick.asp", "/small.txt"):
                began = time.monotonic()
                try:
                    with connect(port=self.port) as s:
                        s.sendall(b"GET %s HTTP/1.1\r\nHost: o\r\nConnection: close\r\n\r\n" % path.encode())
                        status, _, _ = read_answer(s)
                        if status != 200:
                            self.failures += 1
                except OSError:
                    self.failures += 1
                self.slowest = max(self.slowest, time.monotonic() - began)
            time.sleep(0.05)


def attack(name, body, port=PORT):
    if ONLY and ONLY not in name:
        return
    ordinary = Ordinary(port)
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


def peak_rss_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return 0


def held_page_answers():
    # The server keeps the default send timeout (60 s): the answers of one
    # round are still held when the next asks for 240 MiB more.
    socks = []
    for round_number in range(HELD_ROUNDS):
        began = time.monotonic()
        for _ in range(64):
            s = connect(rcvbuf=4096, port=HELD_PORT)
            s.sendall(b"GET /big.asp HTTP/1.1\r\nHost: a\r\n\r\n")
            socks.append(s)
        if round_number + 1 < HELD_ROUNDS:
            time.sleep(max(0, 15 - (time.monotonic() - began)))
    time.sleep(5)
    return "%d x 3.75 MiB unread; peak RSS %.0f MB; %s" % (len(socks), peak_rss_mb(HELD_PID), fate(socks, wait=0))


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


def ask(path, cookie=None, port=PORT, timeout=15):
    """One GET on a connection of its own: (status, head)."""
    with connect(port=port) as s:
        s.settimeout(timeout)
        extra = b"Cookie: OMBRISASESSIONID=%s\r\n" % cookie if cookie else b""
        s.sendall(b"GET %s HTTP/1.1\r\nHost: a\r\n%sConnection: close\r\n\r\n" % (path.encode(), extra))
        head, _ = read_head(s)
    return int(head.split()[1]), head


def tally(statuses):
    """{status: count} as "200 x 12, 503 x 3"."""
    return ", ".join("%s x %d" % (k, v) for k, v in sorted(statuses.items(), key=lambda kv: str(kv[0]))) or "none"


def count(statuses, key):
    statuses[key] = statuses.get(key, 0) + 1


def slow_page_holds_its_session():
    _, head = ask("/quick.asp")
    cookie = re.search(rb"OMBRISASESSIONID=([0-9A-F]{32})", head).group(1)
    wait = SLOW_PAGE + 30
    slow = {}

    def hold():
        began = time.monotonic()
        try:
            slow["status"] = ask("/slow.asp?s=%d" % SLOW_PAGE, cookie, timeout=wait)[0]
        except OSError as error:
            slow["status"] = type(error).__name__
        slow["took"] = time.monotonic() - began

    holder = threading.Thread(target=hold, daemon=True)
    holder.start()
    time.sleep(0.5)
    socks = []
    for _ in range(70):
        s = connect()
        s.sendall(b"GET /quick.asp HTTP/1.1\r\nHost: a\r\nCookie: OMBRISASESSIONID=%s\r\n\r\n" % cookie)
        socks.append(s)
    time.sleep(1)
    at_once, later = {}, {}
    waiting = []
    for s in socks:
        s.setblocking(False)
        try:
            data = s.recv(64)
            count(at_once, int(data.split()[1]) if data else "closed")
        except BlockingIOError:
            waiting.append(s)
        except OSError:
            count(at_once, "reset")
    for s in waiting:
        s.setblocking(True)
        s.settimeout(wait)
        try:
            count(later, read_answer(s)[0])
        except OSError as error:
            count(later, type(error).__name__)
    for s in socks:
        s.close()
    holder.join(wait)
    return "the page %s in %.1f s; of 70 more with its cookie, at once: %s; after it: %s" % (
        slow.get("status"), slow.get("took", 0), tally(at_once), tally(later))


FLOOD_LUA = r"""
-- New visitors on every connection; with return_once, each new cookie is
-- sent back once, by the thread's next request (queued: several of the
-- thread's connections may get a cookie before it sends again).
local queue, first, last = {}, 1, 0
statuses = {}
sessions = 0
request = function()
  if return_once and first <= last then
    local cookie = queue[first]
    queue[first] = nil
    first = first + 1
    return wrk.format("GET", nil, {["Cookie"] = cookie})
  end
  return wrk.format("GET")
end
response = function(status, headers, body)
  statuses[status] = (statuses[status] or 0) + 1
  local cookie = headers["Set-Cookie"]
  if cookie then
    sessions = sessions + 1
    last = last + 1
    queue[last] = cookie:match("^([^;]+)")
  end
end
local threads = {}
setup = function(thread) table.insert(threads, thread) end
done = function(summary, latency, requests)
  local all, made = {}, 0
  for _, thread in ipairs(threads) do
    for status, n in pairs(thread:get("statuses")) do all[status] = (all[status] or 0) + n end
    made = made + thread:get("sessions")
  end
  for status, n in pairs(all) do io.write(string.format("status %d %d\n", status, n)) end
  io.write(string.format("sessions %d\n", made))
end
"""


def flood(port, connections, return_once):
    """A wrk run of new visitors for the attack's time: ({status: count}, new sessions, seconds)."""
    script = os.path.join(WORK, "flood.lua")
    with open(script, "w") as f:
        f.write("return_once = %s\n%s" % ("true" if return_once else "false", FLOOD_LUA))
    seconds = max(1, int(SPAN))
    out = subprocess.run(["wrk", "-t2", "-c%d" % connections, "-d%ds" % seconds, "-s", script,
                          "http://127.0.0.1:%d/quick.asp" % port],
                         capture_output=True, text=True, timeout=seconds + 30).stdout
    sessions = re.search(r"^sessions (\d+)$", out, re.M)
    return ({int(k): int(v) for k, v in re.findall(r"^status (\d+) (\d+)$", out, re.M)},
            int(sessions.group(1)) if sessions else 0, seconds)


def new_visitors(port, n=50, pause=0.0):
    """n requests without a cookie, one after the other: {status: count}."""
    statuses = {}
    for _ in range(n):
        try:
            count(statuses, ask("/quick.asp", port=port)[0])
        except OSError as error:
            count(statuses, type(error).__name__)
        time.sleep(pause)
    return statuses


def returned_cookies_flood():
    if not shutil.which("wrk"):
        return "wrk is not installed; not run"
    statuses, sessions, seconds = flood(STORE_PORT, 8, True)
    return "%d requests in %d s (%d sessions made): %s; then 50 new visitors: %s" % (
        sum(statuses.values()), seconds, sessions, tally(statuses), tally(new_visitors(STORE_PORT)))


def rss_mb(pid):
    return process_figures([pid])[1] / 1024


def slow_session_ends():
    if not shutil.which("wrk"):
        return "wrk is not installed; not run"
    new_visitors(ONEND_PORT, 200)  # fill the store: from here on each new visitor waits for an OnEnd
    before = rss_mb(ONEND_PID)
    statuses, _, seconds = flood(ONEND_PORT, 32, False)
    after = rss_mb(ONEND_PID)
    # A second run: the memory the first one took should not grow again.
    again, _, _ = flood(ONEND_PORT, 32, False)
    last = rss_mb(ONEND_PID)
    # Once the OnEnds have drained (200 of 20 ms), new visitors 100 ms apart
    # each need one OnEnd at a time: nothing left to wait for.
    time.sleep(5)
    paced = new_visitors(ONEND_PORT, 20, 0.1)
    return "%s (%.0f served/s), then %s; RSS %.1f -> %.1f -> %.1f MB; drained, 20 paced: %s" % (
        tally(statuses), statuses.get(200, 0) / seconds, tally(again), before, after, last, tally(paced))


def sleep_switch_asked():
    end = time.monotonic() + SPAN
    statuses = {}
    slowest = [0.0]
    lock = threading.Lock()

    def loop():
        while time.monotonic() < end:
            began = time.monotonic()
            try:
                status = ask("/quick.asp?sleep_ms=3000")[0]
            except OSError as error:
                status = type(error).__name__
            with lock:
                count(statuses, status)
                slowest[0] = max(slowest[0], time.monotonic() - began)

    threads = [threading.Thread(target=loop, daemon=True) for _ in range(64)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(SPAN + 20)
    return "%s, slowest %.2f s" % (tally(statuses), slowest[0])


attack("8 slow downloads of a 64 MiB file", slow_downloads)
attack("8 silent readers of a static file", silent_readers)
attack("64 page POSTs trickling their bodies", trickling_bodies)
attack("400 slow bodies past the 64 MiB body budget", bodies_past_the_budget)
attack("a 2 MB body to a page (limit 200,000)", body_over_limit)
attack("64 silent readers of a 3.75 MiB page", silent_page_readers)
attack("64 every 15 s asking for 3.75 MiB, never reading", held_page_answers, HELD_PORT)
attack("200 pipelined requests read slowly", pipelined_slow_reader)
attack("2000 page requests whose clients leave", departed_clients)
attack("a page of %d s, then 70 more on its session" % SLOW_PAGE, slow_page_holds_its_session)
attack("wrk returning each new cookie once", returned_cookies_flood, STORE_PORT)
attack("32 new visitors, full store, OnEnd of 20 ms", slow_session_ends, ONEND_PORT)
attack("64 at a time asking for sleep_ms=3000", sleep_switch_asked)
PY
