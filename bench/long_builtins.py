#!/usr/bin/env python3
"""How far past the script timeout long built-ins run: halv with a 2 s
timeout, one page per built-in whose single calls run far longer than that,
each requested once. Prints the whole request time and the overrun past the
timeout for each (target: under 0.5 s). It never fails: a missing halv skips.
  python3 bench/long_builtins.py [--halv build/out/halv] [--timeout 2]"""

import argparse
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from long_builtin_pages import PAGES  # noqa: E402


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def get(port, path, limit):
    with socket.create_connection(("127.0.0.1", port), timeout=limit) as s:
        s.sendall(("GET %s HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n" % path).encode())
        data = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    return int(data.split(b" ", 2)[1]) if data else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--halv", default=os.path.join("build", "out", "halv"))
    parser.add_argument("--timeout", type=int, default=2)
    args = parser.parse_args()
    if not os.access(args.halv, os.X_OK):
        print("%s is not built; nothing measured" % args.halv)
        return
    site = tempfile.mkdtemp(prefix="halv_long_builtins_")
    for name, body in PAGES.items():
        with open(os.path.join(site, name + ".asp"), "w") as f:
            f.write(body)
    port = free_port()
    env = dict(os.environ, OMBRISA_SCRIPT_TIMEOUT_SECONDS=str(args.timeout), HALVERN_ENABLE_REQUEST_LOG="0")
    proc = subprocess.Popen([args.halv, "--port", str(port), "--docroot", site], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.1)
        print("built-in     status  request s  overrun s  (timeout %d s)" % args.timeout)
        for name in PAGES:
            start = time.monotonic()
            status = get(port, "/%s.asp" % name, 120)
            took = time.monotonic() - start
            print("%-12s %6d  %9.2f  %9.2f" % (name, status, took, took - args.timeout))
    finally:
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        shutil.rmtree(site, ignore_errors=True)


if __name__ == "__main__":
    main()
