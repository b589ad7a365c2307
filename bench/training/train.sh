#!/usr/bin/env bash
# The training of the profile-guided package build (scripts/package.sh): the
# instrumented halv given serves, on a free loopback port, the pages of the
# page benchmark (bench/pages/*.asp; the data pages read their SQLite
# database through unixODBC) and the engine call programs of
# bench/bench_engine_calls.cpp (bench/training/*.vbs, each run as a page, with
# a tenth of the benchmark's iterations or fewer). One client asks each page a
# fixed number of times in a fixed order, keeping its session cookie as a
# browser does (the ordinary pages many times, see below); then halv is
# stopped and writes its profile as it exits.
# Fails when a page does not answer 200 or halv does not stop cleanly.
#   bash bench/training/train.sh <halv>
set -euo pipefail
cd "$(dirname "$0")/../.."
halv=$(realpath "$1")
if [ ! -x "$halv" ]; then
  echo "$1 is not built" >&2
  exit 1
fi

work=$(mktemp -d /tmp/halv_training_XXXXXX)
pid=
cleanup() {
  if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

site=$work/site
. bench/training/site.sh
write_training_site "$site"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
# In the work folder, where halv notes its saves.
(cd "$work" && exec env HALVERN_ENABLE_REQUEST_LOG=0 "$halv" --port "$port" --docroot "$site") >"$work/halv.log" 2>&1 &
pid=$!

python3 - "$port" "$site" <<'PY' || { tail -20 "$work/halv.log" >&2; exit 1; }
import http.cookiejar, os, sys, time, urllib.error, urllib.request
port, site = sys.argv[1], sys.argv[2]
base = "http://127.0.0.1:%s" % port
query = "&".join("q%d=%%3Cb%%3Evalue+%d+%%26+more%%3C%%2Fb%%3E" % (i, i) for i in range(1, 11))
# g++ optimizes for speed only the code that ran at least a ten-thousandth as
# often as the most run code of its program, and for size the rest. So the
# ordinary pages are asked many times, as on a server, keeping the path every
# request takes among the hot code; a page built around a long loop twice, and
# each engine program once, run their loops plenty of times.
ordinary = {"hello", "query", "session", "data", "datasess", "dataconv", "objects", "table"}
pages = [(name[:-4] + (".asp?" + query if name == "query.asp" else ".asp"),
          1000 if name[:-4] in ordinary else 2) for name in sorted(os.listdir(site)) if name.endswith(".asp")]
pages += [("calls/" + name, 1) for name in sorted(os.listdir(os.path.join(site, "calls")))]
opener = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(http.cookiejar.CookieJar()))
for _ in range(100):
    try:
        opener.open(base + "/hello.asp", timeout=5).read()
        break
    except OSError:
        time.sleep(0.1)
else:
    sys.exit("halv did not answer")
started = time.monotonic()
for path, times in pages:
    for _ in range(times):
        try:
            with opener.open("%s/%s" % (base, path), timeout=120) as answer:
                answer.read()
        except urllib.error.HTTPError as error:
            sys.exit("%s answered %d: %s" % (path, error.code, error.read()[:300]))
print("training: %d pages, %d requests in %.1f s" % (len(pages), sum(t for _, t in pages), time.monotonic() - started))
PY

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
if [ "$status" -ne 0 ]; then
  echo "halv exited with $status after the training:" >&2
  tail -20 "$work/halv.log" >&2
  exit 1
fi
