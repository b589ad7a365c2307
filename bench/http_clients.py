#!/usr/bin/env python3
"""Client loads for bench/http.sh that wrk cannot make. Prints figures, never fails.

  http_clients.py idle PORT PATH COUNT PID...
      Opens COUNT keep-alive connections, gets PATH once on each and holds them
      open; then prints the threads and resident memory of the processes PID...
  http_clients.py trickle PORT PATH COUNT SECONDS
      COUNT connections each send one byte of a never-ending head per second;
      meanwhile an ordinary client asks for PATH once a second on a new
      connection. Prints the ordinary client's slowest answer.
"""

import socket
import sys
import threading
import time


def connect(port, timeout=10):
    s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


def read_answer(s):
    """Reads one answer framed by Content-Length; True when it was a 200."""
    buf = b""
    while b"\r\n\r\n" not in buf:
        data = s.recv(65536)
        if not data:
            return False
        buf += data
    head, rest = buf.split(b"\r\n\r\n", 1)
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value)
    while len(rest) < length:
        data = s.recv(65536)
        if not data:
            return False
        rest += data
    return head.startswith(b"HTTP/1.1 200")


def process_figures(pids):
    threads = 0
    rss_kib = 0
    for pid in pids:
        try:
            with open("/proc/%s/status" % pid) as f:
                for line in f:
                    if line.startswith("Threads:"):
                        threads += int(line.split()[1])
                    elif line.startswith("VmRSS:"):
                        rss_kib += int(line.split()[1])
        except OSError:
            pass
    return threads, rss_kib


def idle(port, path, count, pids):
    """halv closes a connection idle for 6 s, so the connections are opened by
    16 threads at once and measured right after."""
    request = ("GET %s HTTP/1.1\r\nHost: bench\r\n\r\n" % path).encode()
    held = []
    failures = []
    lock = threading.Lock()

    def opener(n):
        for _ in range(n):
            try:
                s = connect(port)
                s.sendall(request)
                if read_answer(s):
                    with lock:
                        held.append(s)
                    continue
                s.close()
            except OSError:
                pass
            with lock:
                failures.append(1)

    began = time.monotonic()
    openers = [threading.Thread(target=opener, args=(count // 16 + (1 if i < count % 16 else 0),))
               for i in range(16)]
    try:
        for t in openers:
            t.start()
        for t in openers:
            t.join()
        failed = len(failures)
        time.sleep(0.5)  # let the servers settle
        threads, rss_kib = process_figures(pids)
        print("%d idle keep-alive connections (%d failed, opened in %.1f s): threads %d, RSS %.1f MB"
              % (len(held), failed, time.monotonic() - began, threads, rss_kib / 1024.0))
    finally:
        for s in held:
            s.close()


def trickle(port, path, count, seconds):
    stop = threading.Event()
    closed_early = [0]

    def trickler():
        try:
            s = connect(port)
        except OSError:
            closed_early[0] += 1
            return
        head = b"GET / HTTP/1.1\r\nHost: t\r\nX-Slow: " + b"a" * 4000
        i = 0
        try:
            while not stop.is_set() and i < len(head):
                s.send(head[i:i + 1])
                i += 1
                stop.wait(1.0)
        except OSError:
            closed_early[0] += 1
        finally:
            s.close()

    threads = [threading.Thread(target=trickler, daemon=True) for _ in range(count)]
    for t in threads:
        t.start()
    request = ("GET %s HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n" % path).encode()
    slowest = 0.0
    answered = 0
    asked = 0
    time.sleep(1)
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        asked += 1
        began = time.monotonic()
        try:
            with connect(port, timeout=10) as s:
                s.sendall(request)
                if read_answer(s):
                    answered += 1
        except OSError:
            pass
        slowest = max(slowest, time.monotonic() - began)
        time.sleep(1)
    stop.set()
    for t in threads:
        t.join(5)
    print("%d connections trickling a head byte a second: ordinary client answered %d of %d, slowest %.1f ms"
          % (count, answered, asked, slowest * 1000))


def main():
    mode, port, path, count = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
    if mode == "idle":
        idle(port, path, count, sys.argv[5:])
    elif mode == "trickle":
        trickle(port, path, count, float(sys.argv[5]))


if __name__ == "__main__":
    main()
