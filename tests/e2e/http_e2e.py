#!/usr/bin/env python3
"""End-to-end tests of halv: the built program on a free loopback port with a
temporary document root, spoken to over raw sockets."""

import argparse
import errno
import os
import re
import resource
import select
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HALV = None
# The project's version, as CMake names it: --version and the start line say it.
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "CMakeLists.txt")) as _cmake:
    VERSION = re.search(r"project\(Halvern VERSION ([0-9.]+)", _cmake.read()).group(1)
TLS_LISTENER = None
START_TIMEOUT = 10
IO_TIMEOUT = 10


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def end_process(proc, sig=signal.SIGTERM, timeout=15):
    """Signals a started process and waits for it; kills it if it outlasts the timeout."""
    if proc.poll() is None:
        proc.send_signal(sig)
        try:
            proc.wait(timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(5)
    return proc.returncode


def clean_env(extra=None):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("HALVERN_", "HALVMOD_", "OMBRISA_")) and k != "REGISTRY"}
    env.update(extra or {})
    return env


class OutputReader:
    """Collects a process's stdout on a thread so that waits stay bounded."""

    def __init__(self, stream):
        self.lines = []
        self.cond = threading.Condition()
        self.thread = threading.Thread(target=self._run, args=(stream,), daemon=True)
        self.thread.start()

    def _run(self, stream):
        for raw in iter(stream.readline, b""):
            with self.cond:
                self.lines.append(raw.decode("utf-8", "replace"))
                self.cond.notify_all()
        with self.cond:
            self.lines.append(None)
            self.cond.notify_all()

    def wait_for(self, predicate, timeout):
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                for line in self.lines:
                    if line is not None and predicate(line):
                        return line
                if None in self.lines:
                    return None
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.cond.wait(left)

    def text(self):
        with self.cond:
            return "".join(l for l in self.lines if l is not None)


class Server:
    """A running halv; stopped on every path by stop()."""

    def __init__(self, docroot, env=None, args=None, preexec_fn=None, cwd=None):
        # The free port may be taken by another program before halv binds it: try a few.
        for attempt in range(3):
            self.port = free_port()
            cmd = [HALV, "--port", str(self.port), "--docroot", docroot] + (args or [])
            self.proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=clean_env(env),
                                         preexec_fn=preexec_fn, cwd=cwd)
            self.out = OutputReader(self.proc.stdout)
            line = self.out.wait_for(lambda l: l.startswith("Halvern listening on"), START_TIMEOUT)
            if line is not None:
                return
            self.stop()
        raise RuntimeError("halv did not start: " + self.out.text())

    def stop(self, sig=signal.SIGTERM, timeout=15):
        end_process(self.proc, sig, timeout)
        self.out.thread.join(5)
        self.proc.stdout.close()
        self.proc.stderr.close()
        return self.proc.returncode

    def connect(self):
        s = socket.create_connection(("127.0.0.1", self.port), timeout=IO_TIMEOUT)
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return s


def read_until_closed(sock):
    chunks = []
    while True:
        data = sock.recv(65536)
        if not data:
            return b"".join(chunks)
        chunks.append(data)


def read_exactly(sock, n):
    chunks = []
    got = 0
    while got < n:
        data = sock.recv(n - got)
        if not data:
            break
        chunks.append(data)
        got += len(data)
    return b"".join(chunks)


def read_response(sock):
    """Reads one response framed by Content-Length; returns (head, body)."""
    buf = b""
    while b"\r\n\r\n" not in buf:
        data = sock.recv(4096)
        if not data:
            raise AssertionError("connection closed inside a head: %r" % buf)
        buf += data
    head, rest = buf.split(b"\r\n\r\n", 1)
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.lower() == b"content-length":
            length = int(value)
    body = rest + read_exactly(sock, max(0, length - len(rest))) if length else rest
    return head.decode(), body


def exchange(server, request, half_close=True):
    """Sends raw bytes and reads until the server closes the connection.

    half_close shuts the sending side after the request, which the server
    reads as a client that has gone: a page still waiting for a worker is then
    not run. Page requests the server answers and closes pass False."""
    with server.connect() as s:
        s.sendall(request)
        if half_close:
            s.shutdown(socket.SHUT_WR)
        return read_until_closed(s)


def plain(status, reason, body, connection="close"):
    return ("HTTP/1.1 %d %s\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: %d\r\n"
            "Connection: %s\r\n\r\n%s" % (status, reason, len(body), connection, body)).encode()


def etag(path):
    st = os.stat(path)
    return '"%x:%x:%x"' % (st.st_ino, st.st_size, int(st.st_mtime))


def chromium_for(test):
    """Debian's chromium; a test without it is skipped, except in CI, where the browser check must run."""
    chromium = shutil.which("chromium")
    if chromium:
        return chromium
    if os.environ.get("CI") == "true":
        test.fail("chromium is not installed, and CI must run the browser check (scripts/packages-test.txt)")
    test.skipTest("chromium is not installed")


def write_files(root, files):
    for name, content in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content.encode() if isinstance(content, str) else content)


class SiteFixture(unittest.TestCase):
    """A temporary document root holding `files` and one halv serving it."""

    env = None
    files = {
        "index.html": b"<h1>home</h1>\n",
        "style.css": b"body{}\n",
        "data.txt": b"0123456789",
        "font.woff2": b"woff2",
        "movie.mp4": b"mp4",
        "sub/index.html": b"sub index\n",
        ".env": b"SECRET=1",
        "big.txt": b"x" * 300000,
        "six.txt": b"abcdef",
    }

    @classmethod
    def setUpClass(cls):
        cls.root = os.path.realpath(tempfile.mkdtemp(prefix="halv_e2e_"))
        write_files(cls.root, cls.files)
        try:
            cls.prepare()
            cls.server = Server(cls.root, cls.env)
        except Exception:
            shutil.rmtree(cls.root, ignore_errors=True)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.root, ignore_errors=True)

    @classmethod
    def prepare(cls):
        """Anything the site needs besides its files, made before halv starts."""

    def path(self, name):
        return os.path.join(self.root, name)

    def page(self, path):
        """The text of a page that must answer 200."""
        head, body = get(self.server, path)
        self.assertTrue(head.startswith("HTTP/1.1 200 "), head + body.decode("utf-8", "replace"))
        return body.decode()


class StaticAnswers(SiteFixture):
    def test_static_answers_byte_for_byte(self):
        data_tag = etag(self.path("data.txt"))
        index_tag = etag(self.path("index.html"))
        cases = [
            ("GET / HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n",
             "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 14\r\nETag: %s\r\n"
             "Connection: close\r\n\r\n<h1>home</h1>\n" % index_tag),
            ("HEAD /data.txt HTTP/1.0\r\n\r\n",
             "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 10\r\nETag: %s\r\n"
             "Connection: close\r\n\r\n" % data_tag),
            ("GET /data.txt HTTP/1.0\r\nIf-None-Match: %s\r\n\r\n" % data_tag,
             "HTTP/1.1 304 Not Modified\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"),
            ("GET /data.txt HTTP/1.0\r\nIf-None-Match: W/%s\r\n\r\n" % data_tag,
             "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 10\r\nETag: %s\r\n"
             "Connection: close\r\n\r\n0123456789" % data_tag),
            ("GET /data.txt HTTP/1.0\r\nRange: bytes=2-5\r\n\r\n",
             "HTTP/1.1 206 Partial Content\r\nContent-Type: text/plain\r\nContent-Length: 4\r\n"
             "Content-Range: bytes 2-5/10\r\nETag: %s\r\nConnection: close\r\n\r\n2345" % data_tag),
            ("GET /data.txt HTTP/1.0\r\nRange: bytes=7-\r\n\r\n",
             "HTTP/1.1 206 Partial Content\r\nContent-Type: text/plain\r\nContent-Length: 3\r\n"
             "Content-Range: bytes 7-9/10\r\nETag: %s\r\nConnection: close\r\n\r\n789" % data_tag),
            ("GET /data.txt HTTP/1.0\r\nRange: bytes=10-\r\n\r\n",
             "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */10\r\nContent-Length: 0\r\n"
             "Connection: close\r\n\r\n"),
            ("GET /font.woff2 HTTP/1.0\r\n\r\n",
             "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 5\r\nETag: %s\r\n"
             "Connection: close\r\n\r\nwoff2" % etag(self.path("font.woff2"))),
            ("GET /sub/ HTTP/1.0\r\n\r\n",
             "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 10\r\nETag: %s\r\n"
             "Connection: close\r\n\r\nsub index\n" % etag(self.path("sub/index.html"))),
        ]
        for request, answer in cases:
            with self.subTest(request=request):
                self.assertEqual(exchange(self.server, request.encode()), answer.encode())

    def test_byte_ranges_of_a_six_byte_file(self):
        tag = etag(self.path("six.txt"))

        def partial(first, last):
            part = b"abcdef"[first:last + 1]
            return (b"HTTP/1.1 206 Partial Content\r\nContent-Type: text/plain\r\nContent-Length: %d\r\n"
                    b"Content-Range: bytes %d-%d/6\r\nETag: %s\r\nConnection: close\r\n\r\n%s"
                    % (len(part), first, last, tag.encode(), part))

        whole = (b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 6\r\nETag: %s\r\n"
                 b"Connection: close\r\n\r\nabcdef" % tag.encode())
        unsatisfiable = (b"HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */6\r\n"
                         b"Content-Length: 0\r\nConnection: close\r\n\r\n")
        cases = [
            ("the last two bytes", "bytes=-2", partial(4, 5)),
            ("two ranges side by side: one range covers them", "bytes=0-1,2-3", partial(0, 3)),
            ("another unit is ignored", "items=0-1", whole),
            ("last before first", "bytes=1-0", unsatisfiable),
            ("last position past the end", "bytes=0-1000", partial(0, 5)),
            ("first position past the end", "bytes=6-7", unsatisfiable),
        ]
        for name, value, answer in cases:
            with self.subTest(name):
                request = "GET /six.txt HTTP/1.1\r\nHost: t\r\nRange: %s\r\nConnection: close\r\n\r\n" % value
                self.assertEqual(exchange(self.server, request.encode()), answer)

    def test_large_file_arrives_whole(self):
        with self.server.connect() as s:
            s.sendall(b"GET /big.txt HTTP/1.1\r\nHost: t\r\n\r\n")
            head, body = read_response(s)
        self.assertIn("Content-Length: 300000", head)
        self.assertEqual(body, b"x" * 300000)


class LinksOutOfTheRoot(SiteFixture):
    """A symbolic link in the document root to a file or folder outside it:
    static files are not served through it (as pages are not), links inside
    the root are."""

    @classmethod
    def prepare(cls):
        cls.outside = os.path.realpath(tempfile.mkdtemp(prefix="halv_e2e_outside_"))
        write_files(cls.outside, {"secret.txt": b"secret", "folder/index.html": b"outside index"})
        os.symlink(os.path.join(cls.outside, "secret.txt"), cls.path(cls, "passwd.txt"))
        os.symlink(os.path.join(cls.outside, "folder"), cls.path(cls, "linked"))
        os.symlink("data.txt", cls.path(cls, "alias.txt"))
        os.symlink(os.path.join(cls.root, "sub"), cls.path(cls, "again"))

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        shutil.rmtree(cls.outside, ignore_errors=True)

    def answers(self):
        got = {}
        for target in ["/passwd.txt", "/linked/", "/linked/index.html", "/alias.txt", "/again/"]:
            head, body = exchange(self.server, ("GET %s HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n"
                                                % target).encode()).split(b"\r\n\r\n", 1)
            got[target] = (int(head.split(b" ")[1]), body)
        return got

    def test_links_out_of_the_root_are_404_and_links_inside_work(self):
        self.assertEqual(self.answers(), {
            "/passwd.txt": (404, b"Not Found\n"),
            "/linked/": (404, b"Not Found\n"),
            "/linked/index.html": (404, b"Not Found\n"),
            "/alias.txt": (200, b"0123456789"),
            "/again/": (200, b"sub index\n"),
        })


class LinksOutOfTheRootAllowed(LinksOutOfTheRoot):
    env = {"HALVERN_STATIC_FOLLOW_OUTSIDE_LINKS": "on"}

    def test_links_out_of_the_root_are_404_and_links_inside_work(self):
        self.assertEqual(self.answers(), {
            "/passwd.txt": (200, b"secret"),
            "/linked/": (200, b"outside index"),
            "/linked/index.html": (200, b"outside index"),
            "/alias.txt": (200, b"0123456789"),
            "/again/": (200, b"sub index\n"),
        })


class Refusals(SiteFixture):
    def test_refusals_and_head_errors_byte_for_byte(self):
        many_headers = "".join("X-%d: v\r\n" % i for i in range(33))
        many_items = "&".join("k%d=v" % i for i in range(17))
        cases = [
            ("GET /missing.html HTTP/1.1\r\nHost: t\r\n\r\n", plain(404, "Not Found", "Not Found\n")),
            ("GET /movie.mp4 HTTP/1.1\r\nHost: t\r\n\r\n", plain(404, "Not Found", "Not Found\n")),
            ("GET /sub HTTP/1.1\r\nHost: t\r\n\r\n", plain(404, "Not Found", "Not Found\n")),
            ("GET /.env HTTP/1.1\r\nHost: t\r\n\r\n", plain(404, "Not Found", "Not Found\n")),
            ("GET /%2e%2e/etc/passwd HTTP/1.1\r\nHost: t\r\n\r\n", plain(400, "Bad Request", "Bad Request\n")),
            ("GET /a%2Fb HTTP/1.1\r\nHost: t\r\n\r\n", plain(400, "Bad Request", "Bad Request\n")),
            ("GET x HTTP/1.1\r\nHost: t\r\n\r\n", plain(400, "Bad Request", "Bad Request\n")),
            ("POST /data.txt HTTP/1.1\r\nHost: t\r\n\r\n",
             b"HTTP/1.1 405 Method Not Allowed\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 19\r\n"
             b"Allow: GET,HEAD\r\nConnection: close\r\n\r\nMethod Not Allowed\n"),
            ("GET /data.txt HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n",
             plain(501, "Not Implemented", "Transfer-Encoding is not supported\n")),
            ("GET /data.txt HTTP/1.1\r\nHost: t\r\nContent-Length: 2\r\n\r\nab",
             plain(400, "Bad Request", "Request body is not allowed\n")),
            ("GET /data.txt HTTP/1.1\r\nHost: t\r\nContent-Length: 99999999\r\n\r\n",
             plain(413, "Payload Too Large", "Request body exceeds configured limit\n")),
            ("GET / HTTP/1.1\r\nHost: t\r\n" + many_headers + "\r\n",
             plain(431, "Request Header Fields Too Large", "Request header fields are too large\n")),
            ("GET / HTTP/1.1\r\nHost: t\r\nCookie: a=" + "c" * 5000 + "\r\n\r\n",
             plain(431, "Request Header Fields Too Large", "Request header fields are too large\n")),
            ("GET /?" + many_items + " HTTP/1.1\r\nHost: t\r\n\r\n",
             plain(414, "Request-URI Too Long", "Request URI has too many query items\n")),
            ("GET  / HTTP/1.1\r\nHost: t\r\n\r\n", plain(400, "Bad Request", "Malformed request line\n")),
            ("GET / HTTP/1.1\r\nHost: t\r\nNoColon\r\nHost: x\r\n\r\n", plain(400, "Bad Request", "Malformed request headers\n")),
            ("GET / HTTP/1.1\r\nHost: t\r\nHost", plain(400, "Bad Request", "Bad Request\n")),
        ]
        for request, answer in cases:
            with self.subTest(request=request[:60]):
                self.assertEqual(exchange(self.server, request.encode()), answer)

    def test_smuggled_requests_get_one_400(self):
        # Sent without closing our side: the server must answer once and close,
        # not wait for more and not serve the hidden second request.
        line_error = plain(400, "Bad Request", "Malformed request line\n")
        header_error = plain(400, "Bad Request", "Malformed request headers\n")
        length_error = plain(400, "Bad Request", "Invalid Content-Length\n")
        host_error = plain(400, "Bad Request", "Missing or repeated Host header\n")
        version_error = plain(505, "HTTP Version Not Supported", "HTTP version not supported\n")
        bad_host = plain(400, "Bad Request", "Invalid Host header\n")
        cases = [
            ("bare CR hides a request", b"GET / HTTP/1.1\rX\rYGET /data.txt HTTP/1.1\r\nHost: t\r\n\r\n", line_error),
            ("bare LF hides a header", b"GET /data.txt HTTP/1.1\r\nHost: t\r\nX: a\nContent-Length: 5\r\n\r\n", header_error),
            ("LF-only line ends", b"GET /data.txt HTTP/1.1\nHost: a\n\n", line_error),
            ("LF-only line ends after a long target",
             b"GET /data.txt?q=" + b"v" * 45 + b" HTTP/1.1\nHost: a\n\n", line_error),
            ("NUL cuts the target", b"GET /data.txt\0.asp HTTP/1.1\r\nHost: t\r\n\r\n", line_error),
            ("blank in a header name", b"GET /data.txt HTTP/1.1\r\nHost: t\r\nContent-Length : 5\r\n\r\n", header_error),
            ("signed length", b"GET /data.txt HTTP/1.1\r\nHost: t\r\nContent-Length: +3\r\n\r\nabc", length_error),
            ("negative length", b"GET /data.txt HTTP/1.1\r\nHost: t\r\nContent-Length: -1\r\n\r\n", length_error),
            ("length with letters", b"GET /data.txt HTTP/1.1\r\nHost: t\r\nContent-Length: 5x\r\n\r\nabcde",
             length_error),
            ("length with a word", b"GET /data.txt HTTP/1.1\r\nHost: t\r\nContent-Length: 12abc\r\n\r\n",
             length_error),
            ("HTTP/1.1 without a host", b"GET /data.txt HTTP/1.1\r\n\r\n", host_error),
            ("two hosts", b"GET /data.txt HTTP/1.1\r\nHost: t\r\nHost: evil\r\n\r\n", host_error),
            ("version 2.0", b"GET /data.txt HTTP/2.0\r\nHost: t\r\n\r\n", version_error),
            ("version 1.12", b"GET /data.txt HTTP/1.12\r\nHost: t\r\n\r\n", version_error),
            ("two different lengths",
             b"GET /data.txt HTTP/1.1\r\nHost: t\r\nContent-Length: 0\r\nContent-Length: 27\r\n\r\n"
             b"GET /style.css HTTP/1.1\r\nHost: t\r\n\r\n", header_error),
            ("two lengths that differ behind their blanks",
             b"GET /data.txt HTTP/1.1\r\nHost: t\r\nContent-Length: 2 \r\nContent-Length:\t3\r\n\r\nabc",
             header_error),
            ("blank inside the host", b"GET /data.txt HTTP/1.1\r\nHost: a b\r\n\r\n", bad_host),
            ("port that is no number", b"GET /data.txt HTTP/1.1\r\nHost: a:x\r\n\r\n", bad_host),
            ("port past 65535", b"GET /data.txt HTTP/1.1\r\nHost: a:99999\r\n\r\n", bad_host),
            ("user in the host", b"GET /data.txt HTTP/1.1\r\nHost: u@a\r\n\r\n", bad_host),
            ("HTTP/1.0 with a bad host", b"GET /data.txt HTTP/1.0\r\nHost: a/b\r\n\r\n", bad_host),
        ]
        for name, request, answer in cases:
            with self.subTest(name):
                with self.server.connect() as s:
                    s.settimeout(3)  # the 6 s read timeout must not be what ends these
                    s.sendall(request)
                    self.assertEqual(read_until_closed(s), answer)

    def test_requests_are_logged_with_their_stage(self):
        exchange(self.server, b"GET /data.txt?x=1 HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n")
        line = self.server.out.wait_for(lambda l: " GET /data.txt from 127.0.0.1 -> 200 in " in l, IO_TIMEOUT)
        self.assertIsNotNone(line, self.server.out.text())
        self.assertRegex(line, r"^\[req \d+\] GET /data\.txt from 127\.0\.0\.1 -> 200 in \d+ms static\n$")
        exchange(self.server, b"GET /.env HTTP/1.1\r\nHost: t\r\n\r\n")
        line = self.server.out.wait_for(lambda l: " GET /.env from 127.0.0.1 -> 404 in " in l, IO_TIMEOUT)
        self.assertRegex(line or "", r"ms hidden-path\n$")

    def test_heads_the_server_refuses_itself_are_logged(self):
        # Refused before any handler saw them, and logged all the same, with
        # what of the request line could be read.
        cases = [
            ("head too large", b"GET /big HTTP/1.1\r\nHost: t\r\nX: " + b"y" * 20000 + b"\r\n\r\n",
             "- - from 127.0.0.1 -> 431 in ", "request-head-too-large"),
            ("malformed request line", b"GET  /two-blanks HTTP/1.1\r\nHost: t\r\n\r\n",
             "- - from 127.0.0.1 -> 400 in ", "malformed-request-line"),
            ("no host", b"GET /no-host HTTP/1.1\r\n\r\n",
             "GET /no-host from 127.0.0.1 -> 400 in ", "missing-or-repeated-host"),
            ("version 2.0", b"GET /v2 HTTP/2.0\r\nHost: t\r\n\r\n",
             "GET /v2 from 127.0.0.1 -> 505 in ", "http-version-not-supported"),
            ("invalid host", b"GET /bad-host HTTP/1.1\r\nHost: a:99999\r\n\r\n",
             "GET /bad-host from 127.0.0.1 -> 400 in ", "invalid-host"),
            ("head cut short", b"GET /cut HTTP/1.1\r\nHost: t\r\n",
             "- - from 127.0.0.1 -> 400 in ", "incomplete-request-head"),
        ]
        for name, request, line_part, tag in cases:
            with self.subTest(name):
                with self.server.connect() as s:
                    s.settimeout(3)
                    s.sendall(request)
                    if name == "head cut short":
                        s.shutdown(socket.SHUT_WR)
                    read_until_closed(s)
                line = self.server.out.wait_for(lambda l, t=tag: l.rstrip().endswith(" " + t), IO_TIMEOUT)
                self.assertIsNotNone(line, self.server.out.text())
                self.assertRegex(line, r"^\[req \d+\] " + re.escape(line_part) + r"\d+ms " + tag + r"\n$")


class RaisedHeadLimit(SiteFixture):
    """HALVERN_HEAD_MAX_BYTES lets a browser with many cookies in."""
    env = {"HALVERN_HEAD_MAX_BYTES": "16384"}

    def test_heads_up_to_the_setting_are_read(self):
        for size, status in ((5000, 200), (16000, 200), (17000, 431)):
            with self.subTest(size=size):
                head = "GET /data.txt HTTP/1.1\r\nHost: t\r\nCookie: a=" + "c" * size + "\r\nConnection: close\r\n\r\n"
                data = exchange(self.server, head.encode())
                self.assertTrue(data.startswith(("HTTP/1.1 %d " % status).encode()), data[:60])
                if status == 200:
                    self.assertTrue(data.endswith(b"0123456789"))


class LargeBodies(SiteFixture):
    # No byte repeats at a distance that divides the offsets used, so a body
    # taken from the wrong place of the file shows.
    BODY = (bytes(range(251)) * 4000)[:1000000]
    STALL_SIZE = 16 << 20
    env = {"HALVERN_SEND_TIMEOUT_SECONDS": "2"}
    files = dict(SiteFixture.files, **{"large.txt": BODY, "small.txt": b"small",
                                       "stall.txt": b"z" * STALL_SIZE})

    def test_bodies_ranges_and_head_on_one_connection(self):
        body = self.BODY
        cases = [
            ("whole file", b"GET /large.txt HTTP/1.1\r\nHost: t\r\n\r\n", "HTTP/1.1 200 OK", body),
            ("range in the middle", b"GET /large.txt HTTP/1.1\r\nHost: t\r\nRange: bytes=300001-700000\r\n\r\n",
             "HTTP/1.1 206 Partial Content", body[300001:700001]),
            ("range to the end", b"GET /large.txt HTTP/1.1\r\nHost: t\r\nRange: bytes=999000-\r\n\r\n",
             "HTTP/1.1 206 Partial Content", body[999000:]),
            ("the last bytes", b"GET /large.txt HTTP/1.1\r\nHost: t\r\nRange: bytes=-250001\r\n\r\n",
             "HTTP/1.1 206 Partial Content", body[-250001:]),
            ("two ranges as the one covering them",
             b"GET /large.txt HTTP/1.1\r\nHost: t\r\nRange: bytes=900000-900009,100003-100004\r\n\r\n",
             "HTTP/1.1 206 Partial Content", body[100003:900010]),
            ("a last position past the end", b"GET /large.txt HTTP/1.1\r\nHost: t\r\nRange: bytes=7-99999999\r\n\r\n",
             "HTTP/1.1 206 Partial Content", body[7:]),
            ("head only", b"HEAD /large.txt HTTP/1.1\r\nHost: t\r\n\r\n", "HTTP/1.1 200 OK", b""),
            ("small file", b"GET /small.txt HTTP/1.1\r\nHost: t\r\n\r\n", "HTTP/1.1 200 OK", b"small"),
        ]
        with self.server.connect() as s:
            for name, request, status, expected in cases:
                with self.subTest(name):
                    s.sendall(request)
                    if request.startswith(b"HEAD"):
                        head = b""
                        while not head.endswith(b"\r\n\r\n"):
                            data = s.recv(1)
                            self.assertTrue(data, "closed inside the head")
                            head += data
                        self.assertIn(b"Content-Length: 1000000\r\n", head)
                        got = b""
                    else:
                        head, got = read_response(s)
                        head = head.encode()
                    self.assertTrue(head.startswith(status.encode()), head)
                    self.assertEqual(len(got), len(expected))
                    self.assertTrue(got == expected, "body differs from the file")
            # A body that stayed corked in the kernel would hold back each small answer.
            began = time.monotonic()
            for _ in range(5):
                s.sendall(b"GET /small.txt HTTP/1.1\r\nHost: t\r\n\r\n")
                self.assertEqual(read_response(s)[1], b"small")
            self.assertLess(time.monotonic() - began, 0.5)
            # HEAD sent no body: nothing is left over on the connection.
            s.setblocking(False)
            with self.assertRaises(BlockingIOError):
                s.recv(1)

    def test_client_that_stops_reading_is_cut_off_and_others_are_served(self):
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            s.settimeout(IO_TIMEOUT)
            s.connect(("127.0.0.1", self.server.port))
            s.sendall(b"GET /stall.txt HTTP/1.1\r\nHost: t\r\n\r\n")
            # The answer stalls on the full window and holds no thread: others
            # are answered at once; the send deadline (2 s here) ends it.
            time.sleep(0.5)
            began = time.monotonic()
            self.assertTrue(exchange(self.server, b"GET /small.txt HTTP/1.0\r\n\r\n").endswith(b"\r\n\r\nsmall"))
            self.assertLess(time.monotonic() - began, 0.5)
            time.sleep(3.5)
            s.settimeout(15)
            data = read_until_closed(s)
        head, _, body = data.partition(b"\r\n\r\n")
        self.assertIn(b"Content-Length: %d\r\n" % self.STALL_SIZE, head)
        self.assertLess(len(body), self.STALL_SIZE)


class KeepAlive(SiteFixture):
    def test_requests_share_one_connection(self):
        with self.server.connect() as s:
            for _ in range(3):
                s.sendall(b"GET /data.txt HTTP/1.1\r\nHost: t\r\n\r\n")
                head, body = read_response(s)
                self.assertTrue(head.startswith("HTTP/1.1 200 OK"))
                self.assertIn("Connection: keep-alive", head)
                self.assertEqual(body, b"0123456789")
            s.sendall(b"GET /style.css HTTP/1.0\r\nConnection: keep-alive\r\n\r\n")
            head, body = read_response(s)
            self.assertIn("Connection: keep-alive", head)
            self.assertEqual(body, b"body{}\n")
            s.sendall(b"GET /style.css HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n")
            head, body = read_response(s)
            self.assertIn("Connection: close", head)
            self.assertEqual(s.recv(10), b"")

    def test_pipelined_requests_are_answered_in_order(self):
        with self.server.connect() as s:
            s.sendall(b"GET /data.txt HTTP/1.1\r\nHost: t\r\n\r\nGET /style.css HTTP/1.1\r\nHost: t\r\n\r\n"
                      b"HEAD /data.txt HTTP/1.1\r\nHost: t\r\n\r\nGET /index.html HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n")
            data = read_until_closed(s)
        self.assertEqual(data.count(b"HTTP/1.1 200 OK"), 4)
        first = data.index(b"0123456789")
        second = data.index(b"body{}\n")
        third = data.index(b"<h1>home</h1>")
        self.assertLess(first, second)
        self.assertLess(second, third)

    def test_refusal_ends_a_kept_connection(self):
        with self.server.connect() as s:
            s.sendall(b"GET /data.txt HTTP/1.1\r\nHost: t\r\n\r\n")
            read_response(s)
            s.sendall(b"GET /nothing.txt HTTP/1.1\r\nHost: t\r\n\r\n")
            self.assertEqual(read_until_closed(s), plain(404, "Not Found", "Not Found\n"))


class IdleTimeout(SiteFixture):
    env = {"HALVERN_IDLE_TIMEOUT_SECONDS": "1"}

    def test_connections_that_send_nothing_close_after_the_idle_timeout(self):
        silent = self.server.connect()
        kept = self.server.connect()
        with silent, kept:
            kept.sendall(b"GET /data.txt HTTP/1.1\r\nHost: t\r\n\r\n")
            self.assertEqual(read_response(kept)[1], b"0123456789")
            started = time.monotonic()
            for name, s in (("before a request", silent), ("between requests", kept)):
                self.assertEqual(read_until_closed(s), b"", name)
                # Well before the default 6 s.
                self.assertLess(time.monotonic() - started, 4.5, name)
            self.assertGreater(time.monotonic() - started, 0.5)


class RequestForms(SiteFixture):
    """The forms of a request line HTTP/1.1 gives: an absolute-form target,
    an empty line before a request, methods in their case."""

    env = {"OMBRISA_SCRIPT_LANGUAGE": "VBScript"}
    files = dict(SiteFixture.files, **{
        "where.asp": "<%= Request.ServerVariables(\"HTTP_HOST\") & \" \" & Request.ServerVariables(\"URL\") & "
                     "\" \" & Request.QueryString(\"q\") %>",
        "form.asp": "<%= Request.Form(\"a\") %>",
    })

    def test_request_forms_byte_for_byte(self):
        data_tag = etag(self.path("data.txt"))
        data = ("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 10\r\nETag: %s\r\n"
                "Connection: close\r\n\r\n0123456789" % data_tag).encode()
        line_error = plain(400, "Bad Request", "Malformed request line\n")
        host_differs = plain(400, "Bad Request", "Host header differs from the request target\n")
        cases = [
            ("absolute form of a file", b"GET http://t/data.txt HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n",
             data),
            ("absolute form, scheme and host in other case, default port",
             b"GET HTTP://T:80/data.txt HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n", data),
            ("absolute form naming another host", b"GET http://evil/data.txt HTTP/1.1\r\nHost: t\r\n\r\n",
             host_differs),
            ("absolute form naming another port", b"GET http://t:8080/data.txt HTTP/1.1\r\nHost: t\r\n\r\n",
             host_differs),
            ("absolute form with user information", b"GET http://t@evil/data.txt HTTP/1.1\r\nHost: evil\r\n\r\n",
             line_error),
            ("absolute form of HTTP/1.1 without Host", b"GET http://t/data.txt HTTP/1.1\r\n\r\n",
             plain(400, "Bad Request", "Missing or repeated Host header\n")),
            ("another scheme", b"GET ftp://t/data.txt HTTP/1.1\r\nHost: t\r\n\r\n",
             plain(400, "Bad Request", "Bad Request\n")),
            ("one empty line first", b"\r\nGET /data.txt HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n", data),
            ("two empty lines first", b"\r\n\r\nGET /data.txt HTTP/1.1\r\nHost: t\r\n\r\n", line_error),
            ("lower-case method", b"get /data.txt HTTP/1.1\r\nHost: t\r\n\r\n", line_error),
            ("mixed-case method", b"Head /data.txt HTTP/1.1\r\nHost: t\r\n\r\n", line_error),
        ]
        for name, request, answer in cases:
            with self.subTest(name):
                with self.server.connect() as s:
                    s.settimeout(3)
                    s.sendall(request)
                    self.assertEqual(read_until_closed(s), answer)

    def test_pages_see_the_absolute_form_as_path_and_host(self):
        cases = [
            ("absolute form", b"GET http://Site.example:81/where.asp?q=7 HTTP/1.1\r\nHost: site.example:81\r\n",
             b"site.example:81 /where.asp 7"),
            # Without a Host header the target's authority names the host.
            ("HTTP/1.0 without Host", b"GET http://only.example/where.asp?q=8 HTTP/1.0\r\n",
             b"only.example /where.asp 8"),
            ("empty path and a query: the default page", b"GET http://e.example?q=9 HTTP/1.0\r\n",
             b"<h1>home</h1>\n"),
        ]
        for name, request, body in cases:
            with self.subTest(name):
                with self.server.connect() as s:
                    s.sendall(request + b"Connection: close\r\n\r\n")
                    head, got = read_response(s)
                self.assertTrue(head.startswith("HTTP/1.1 200"), head)
                self.assertEqual(got, body)

    def test_lengths_with_blanks_around_and_hosts_a_page_sees(self):
        # The blanks around a value are no part of it: the length frames the
        # body, and the next request on the connection is read after it.
        cases = [
            ("trailing blank", b"Content-Length: 3 \r\n", b"5"),
            ("tabs around", b"Content-Length:\t3\t\r\n", b"5"),
            ("two equal lengths, one with a blank", b"Content-Length: 3\r\nContent-Length: 3 \r\n", b"5"),
        ]
        for name, length, body in cases:
            with self.subTest(name):
                with self.server.connect() as s:
                    s.sendall(b"POST /form.asp HTTP/1.1\r\nHost: t\r\nContent-Type: application/x-www-form-"
                              b"urlencoded\r\n" + length + b"\r\na=5GET /data.txt HTTP/1.1\r\nHost: t\r\n"
                              b"Connection: close\r\n\r\n")
                    answers = read_until_closed(s).split(b"HTTP/1.1 ")
                self.assertEqual(len(answers), 3, answers)
                self.assertTrue(answers[1].startswith(b"200 OK") and answers[1].endswith(b"\r\n\r\n" + body),
                                answers[1])
                self.assertTrue(answers[2].startswith(b"200 OK") and answers[2].endswith(b"0123456789"), answers[2])
        for host in [b"[::1]:8080", b"[2001:db8::1]", b"www.example.com:65535", b"127.0.0.1"]:
            with self.subTest(host=host):
                with self.server.connect() as s:
                    s.sendall(b"GET /where.asp?q=1 HTTP/1.1\r\nHost: " + host + b" \r\nConnection: close\r\n\r\n")
                    head, got = read_response(s)
                self.assertTrue(head.startswith("HTTP/1.1 200"), head)
                self.assertEqual(got, host + b" /where.asp 1")

    def test_empty_line_behind_a_post_body_is_skipped(self):
        with self.server.connect() as s:
            s.sendall(b"POST /form.asp HTTP/1.1\r\nHost: t\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                      b"Content-Length: 3\r\n\r\na=5\r\n")
            head, body = read_response(s)
            self.assertTrue(head.startswith("HTTP/1.1 200"), head)
            self.assertEqual(body, b"5")
            s.sendall(b"GET /data.txt HTTP/1.1\r\nHost: t\r\n\r\n")
            head, body = read_response(s)
            self.assertTrue(head.startswith("HTTP/1.1 200"), head)
            self.assertEqual(body, b"0123456789")
        # A client that leaves the empty line and goes gets no answer for it.
        with self.server.connect() as s:
            s.sendall(b"POST /form.asp HTTP/1.1\r\nHost: t\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                      b"Content-Length: 3\r\n\r\na=6\r\n")
            head, body = read_response(s)
            self.assertEqual(body, b"6")
            s.shutdown(socket.SHUT_WR)
            self.assertEqual(read_until_closed(s), b"")


class SlowClients(SiteFixture):
    """Takes over 10 s: runs with the end-to-end tests, not the quick unit set."""

    DEADLINE = 10

    def trickle(self, interval, result):
        """Sends a head that never ends, one byte per `interval` seconds, until the
        server closes the connection; records the seconds from the first byte to
        the close and every byte the server sent."""
        head = b"GET /data.txt HTTP/1.1\r\nHost: t\r\nX-Slow: " + b"a" * 64
        received = b""
        with self.server.connect() as s:
            s.settimeout(None)
            started = time.monotonic()
            limit = started + self.DEADLINE + 8
            for i in range(len(head)):
                try:
                    s.send(head[i:i + 1])
                except OSError:
                    break  # closed: the next recv says so
                readable, _, _ = select.select([s], [], [], max(0.0, min(interval, limit - time.monotonic())))
                if readable or time.monotonic() >= limit:
                    break
            try:
                s.settimeout(max(0.1, limit - time.monotonic()))
                while True:
                    data = s.recv(4096)
                    if not data:
                        break
                    received += data
                result["closed_after"] = time.monotonic() - started
            except ConnectionResetError:
                result["closed_after"] = time.monotonic() - started
            except socket.timeout:
                result["closed_after"] = None
        result["received"] = received

    def test_head_deadline_closes_trickling_clients_without_an_answer(self):
        cases = [
            # Each byte keeps a 6-second read timeout from firing: only the deadline ends these.
            ("one byte a second", 1.0),
            ("one byte every 4 s", 4.0),
        ]
        results = {name: {} for name, _ in cases}
        threads = [threading.Thread(target=self.trickle, args=(interval, results[name]), daemon=True)
                   for name, interval in cases]
        for t in threads:
            t.start()
        # Meanwhile an ordinary client is answered at once, again and again.
        slowest = 0.0
        for _ in range(4):
            time.sleep(2)
            began = time.monotonic()
            answer = exchange(self.server, b"GET /data.txt HTTP/1.0\r\n\r\n")
            slowest = max(slowest, time.monotonic() - began)
            self.assertTrue(answer.startswith(b"HTTP/1.1 200 OK\r\n"))
        self.assertLess(slowest, 1.0)
        for t in threads:
            t.join(self.DEADLINE + 15)
        for name, _ in cases:
            with self.subTest(name):
                result = results[name]
                self.assertEqual(result.get("received"), b"")
                self.assertIsNotNone(result.get("closed_after"), "still open long after the deadline")
                self.assertGreaterEqual(result["closed_after"], self.DEADLINE - 0.5)
                self.assertLess(result["closed_after"], self.DEADLINE + 1.5)


class Tricklers:
    """`count` connections that each send one byte of a never-ending head per
    second until stopped or closed by the server."""

    def __init__(self, server, count):
        self.stop_event = threading.Event()
        self.sockets = [server.connect() for _ in range(count)]
        self.threads = [threading.Thread(target=self._run, args=(s,), daemon=True) for s in self.sockets]
        for t in self.threads:
            t.start()

    def _run(self, sock):
        head = b"GET /data.txt HTTP/1.1\r\nHost: t\r\nX-Slow: " + b"a" * 200
        try:
            for i in range(len(head)):
                sock.send(head[i:i + 1])
                if self.stop_event.wait(1.0):
                    return
        except OSError:
            return

    def close(self):
        self.stop_event.set()
        for t in self.threads:
            t.join(5)
        for s in self.sockets:
            s.close()


class Trickling(SiteFixture):
    def test_fifty_trickling_connections_do_not_hold_up_an_ordinary_client(self):
        tricklers = Tricklers(self.server, 50)
        try:
            time.sleep(1)
            for _ in range(3):
                began = time.monotonic()
                with self.server.connect() as s:
                    s.settimeout(3)
                    s.sendall(b"GET /data.txt HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n")
                    head, body = read_response(s)
                self.assertLess(time.monotonic() - began, 3)
                self.assertTrue(head.startswith("HTTP/1.1 200 OK\r\n"), head)
                self.assertEqual(body, b"0123456789")
                time.sleep(0.5)
        finally:
            tricklers.close()


def thread_count(pid):
    return len(os.listdir("/proc/%d/task" % pid))


class Workers(SiteFixture):
    """Takes over 10 s: page workers without a page end after 10 s."""

    env = {"HALVERN_WORKER_THREADS": "2", "OMBRISA_SCRIPT_LANGUAGE": "VBScript"}
    files = dict(SiteFixture.files, **{
        "slow.asp": "<% t = Timer : Do While Timer - t < 1 : Loop %>slow",
        "quick.asp": "<%= 6 * 7 %>",
    })

    def get(self, sock, path):
        sock.sendall(b"GET " + path + b" HTTP/1.1\r\nHost: t\r\n\r\n")

    def test_idle_connections_hold_no_thread_and_pages_wait_for_a_worker(self):
        pid = self.server.proc.pid
        # A first page brings up what the runtime starts once.
        self.assertTrue(exchange(self.server, b"GET /quick.asp HTTP/1.0\r\n\r\n", half_close=False).endswith(b"42"))
        baseline = thread_count(pid)
        idle = []
        pages = []
        try:
            for _ in range(300):
                s = self.server.connect()
                idle.append(s)
                self.get(s, b"/data.txt")
                self.assertEqual(read_response(s)[1], b"0123456789")
            self.assertLessEqual(thread_count(pid), baseline)

            # Three slow pages on two workers: the third waits for a worker,
            # while static files are answered at once.
            sent = time.monotonic()
            for _ in range(3):
                s = self.server.connect()
                pages.append(s)
                self.get(s, b"/slow.asp")
            time.sleep(0.3)
            began = time.monotonic()
            self.assertTrue(exchange(self.server, b"GET /data.txt HTTP/1.0\r\n\r\n").endswith(b"0123456789"))
            self.assertLess(time.monotonic() - began, 0.5)
            self.assertLessEqual(thread_count(pid), baseline + 2)
            answered = []
            for s in pages:
                head, body = read_response(s)
                answered.append(time.monotonic() - sent)
                self.assertTrue(head.startswith("HTTP/1.1 200 OK\r\n"), head)
                self.assertEqual(body, b"slow")
            self.assertGreaterEqual(sorted(answered)[2], 1.9)  # ran after one of the others
            self.assertLessEqual(thread_count(pid), baseline + 2)
        finally:
            for s in idle + pages:
                s.close()
        # Workers without a page end after their idle time.
        ended = time.monotonic()
        deadline = ended + 15
        while thread_count(pid) > baseline - 1 and time.monotonic() < deadline:
            time.sleep(0.5)
        self.assertLessEqual(thread_count(pid), baseline - 1)
        self.assertGreater(time.monotonic() - ended, 8)  # not long before their idle time


class StopWithClients(unittest.TestCase):
    def test_stop_does_not_wait_for_trickling_clients(self):
        root = tempfile.mkdtemp(prefix="halv_e2e_stop_")
        self.addCleanup(shutil.rmtree, root, True)
        write_files(root, {"data.txt": b"0123456789"})
        server = Server(root)
        tricklers = None
        try:
            tricklers = Tricklers(server, 5)
            time.sleep(1.5)
            started = time.monotonic()
            self.assertEqual(server.stop(signal.SIGTERM, timeout=15), 0)
            self.assertLess(time.monotonic() - started, 3)
        finally:
            if tricklers:
                tricklers.close()
            server.stop(signal.SIGKILL)


def voluntary_switches(pid):
    """Sum of the voluntary context switches of all threads of a process."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/status" % (pid, task)) as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        total += int(line.split()[1])
        except FileNotFoundError:
            pass  # the thread ended while we looked
    return total


class DescriptorExhaustion(unittest.TestCase):
    SOFT, HARD = 32, 64

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="halv_e2e_fd_")
        write_files(self.root, {"index.html": b"hi", "page.asp": b"a page", "kept.asp": b"kept"})
        limits = (self.SOFT, self.HARD)
        # The idle clients that hold the descriptors must outlast every phase
        # of a test, however slowly the machine runs it.
        self.server = Server(self.root, {"HALVERN_HEALTH_PATH": "/healthz", "HALVERN_IDLE_TIMEOUT_SECONDS": "120"},
                             preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_NOFILE, limits))
        self.clients = []

    def tearDown(self):
        for c in self.clients:
            c.close()
        self.server.stop()
        shutil.rmtree(self.root, ignore_errors=True)

    def open_descriptors(self):
        return len(os.listdir("/proc/%d/fd" % self.server.proc.pid))

    def hold_every_descriptor(self, waiting):
        """Idle connections take every descriptor; `waiting` more wait in the backlog."""
        for _ in range(self.HARD - self.open_descriptors() + waiting):
            self.clients.append(self.server.connect())
        deadline = time.monotonic() + 5
        while self.open_descriptors() < self.HARD and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(self.open_descriptors(), self.HARD)

    def assert_unavailable(self, answer):
        self.assertTrue(answer.startswith(b"HTTP/1.1 503 Service Unavailable\r\n"), answer)
        self.assertIn(b"\r\nRetry-After: 1\r\nConnection: close\r\n", answer)

    def get_with_descriptors_to_spare(self, path):
        """Lets one more idle client go and, once the server has descriptors to spare, asks for `path`."""
        self.clients.pop(0).close()
        deadline = time.monotonic() + 5
        while self.open_descriptors() > self.HARD - 2 and time.monotonic() < deadline:
            time.sleep(0.01)
        with self.server.connect() as s:
            s.sendall(("GET %s HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n" % path).encode())
            return read_until_closed(s)

    def test_soft_limit_is_raised_and_accept_waits_when_out_of_descriptors(self):
        with open("/proc/%d/limits" % self.server.proc.pid) as f:
            line = next(l for l in f if l.startswith("Max open files"))
        self.assertEqual(line.split()[3:5], [str(self.HARD), str(self.HARD)])

        self.hold_every_descriptor(8)
        # The late client asks while it waits: whenever it is accepted (once
        # the idle clients leave, or once the server ends them as idle), its
        # request is there, so the server's read timeout never races the
        # phases of this test. The health path needs no descriptor of its own.
        late = self.clients[-1]
        late.sendall(b"GET /healthz HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n")

        # Retrying accept every 10 ms is about 100 waits a second; a spinning
        # listener (or one that waits 1 ms) makes many times that.
        before = voluntary_switches(self.server.proc.pid)
        time.sleep(1)
        switches = voluntary_switches(self.server.proc.pid) - before
        self.assertLess(switches, 300)

        # Once the idle clients leave, waiting connections are served.
        for c in self.clients[:-8]:
            c.close()
        late.settimeout(5)
        self.assertTrue(read_until_closed(late).startswith(b"HTTP/1.1 200 OK\r\n"))

    def test_a_file_that_cannot_be_opened_for_want_of_descriptors_is_unavailable_not_missing(self):
        # One descriptor comes free: the first waiting client takes it, so its
        # file cannot be opened. Its answer closing the connection gives the
        # descriptor to the next one, which meets the same.
        self.hold_every_descriptor(2)
        waiting = self.clients[-2:]
        for c in waiting:
            c.settimeout(5)
            c.sendall(b"GET /index.html HTTP/1.1\r\nHost: t\r\n\r\n")
        self.clients.pop(0).close()
        for c in waiting:
            self.assert_unavailable(read_until_closed(c))
        self.server.out.wait_for(lambda l: "/index.html" in l and "-> 503 " in l, IO_TIMEOUT)
        self.assertRegex(self.server.out.text(), r"GET /index.html from 127.0.0.1 -> 503 .*static-unavailable")

        answer = self.get_with_descriptors_to_spare("/index.html")
        self.assertTrue(answer.startswith(b"HTTP/1.1 200 OK\r\n") and answer.endswith(b"\r\n\r\nhi"), answer)

    def test_a_page_that_cannot_be_read_for_want_of_descriptors_is_unavailable_not_missing(self):
        # A page compiled once is kept and needs no open; one never compiled
        # cannot be read, and one spelled in another case cannot have its
        # folder listed. The one free descriptor passes from each waiting
        # client to the next as its answer closes the connection.
        with self.server.connect() as s:
            s.sendall(b"GET /kept.asp HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n")
            self.assertTrue(read_until_closed(s).endswith(b"\r\n\r\nkept"))
        self.hold_every_descriptor(3)
        waiting = self.clients[-3:]
        for c, path, close in zip(waiting, ("/kept.asp", "/page.asp", "/Page.asp"), (True, False, False)):
            c.settimeout(5)
            c.sendall(("GET %s HTTP/1.1\r\nHost: t\r\n%s\r\n" % (path, "Connection: close\r\n" if close else "")).encode())
        self.clients.pop(0).close()
        answer = read_until_closed(waiting[0])
        self.assertTrue(answer.startswith(b"HTTP/1.1 200 OK\r\n") and answer.endswith(b"\r\n\r\nkept"), answer)
        for c in waiting[1:]:
            answer = read_until_closed(c)
            self.assert_unavailable(answer)
            self.assertNotIn(b"Set-Cookie", answer)
        self.server.out.wait_for(lambda l: "/Page.asp" in l and "-> 503 " in l, IO_TIMEOUT)
        for path in ("/page.asp", "/Page.asp"):
            self.assertRegex(self.server.out.text(), r"GET %s from 127.0.0.1 -> 503 .*page-unavailable" % path)

        answer = self.get_with_descriptors_to_spare("/Page.asp")
        self.assertTrue(answer.startswith(b"HTTP/1.1 200 OK\r\n") and answer.endswith(b"\r\n\r\na page"), answer)


class Startup(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="halv_e2e_start_")

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def run_halv(self, args, env=None):
        proc = subprocess.run([HALV] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              env=clean_env(env), timeout=20, cwd=self.root)
        return proc.returncode, proc.stdout.decode(), proc.stderr.decode()

    def test_start_up_errors(self):
        usage = ("usage: %s [--bind <addr>] [--port <port>] [--docroot <path>] [--check] [--version] [--help] "
                 "[port]\n" % HALV)
        trusts_every_peer = ("invalid HALVERN_TRUSTED_PROXIES: it trusts every peer, so any client's X-Real-IP and "
                             "X-Forwarded-Proto would become its address and scheme; name the proxies' own "
                             "addresses\n")
        cases = [
            (["--version"], {}, 0, "Halvern %s\n" % VERSION, ""),
            (["--port", "x", "--version"], {}, 0, "Halvern %s\n" % VERSION, ""),
            (["--bogus"], {}, 1, "", usage),
            (["1", "2"], {}, 1, "", usage),
            (["--port", "0"], {}, 1, "", "invalid --port: 0\n"),
            (["99999"], {}, 1, "", "invalid port: 99999\n"),
            ([], {"HALVERN_PORT": "http"}, 1, "", "invalid HALVERN_PORT\n"),
            (["--docroot", "/no/such/folder"], {}, 1, "",
             "realpath(/no/such/folder) failed: No such file or directory\n"),
            ([], {}, 1, "", "realpath(wwwroot) failed: No such file or directory\n"),
            (["--docroot", ".", "--bind", "example.org"], {}, 1, "", "invalid --bind: example.org\n"),
            (["--docroot", "."], {"HALVERN_BIND_ADDR": "::1"}, 1, "", "invalid HALVERN_BIND_ADDR ::1\n"),
            (["--docroot", "."], {"HALVERN_DEFAULT_FILE": "%41"}, 1, "", "invalid HALVERN_DEFAULT_FILE\n"),
            (["--docroot", "."], {"HALVERN_LISTEN_BACKLOG": "0"}, 1, "", "invalid HALVERN_LISTEN_BACKLOG\n"),
            (["--docroot", "."], {"OMBRISA_MAX_POOL_PER_PAGE": "3"}, 1, "",
             "set both OMBRISA_MAX_ACTIVE_REQUESTS and OMBRISA_MAX_POOL_PER_PAGE together\n"),
            (["--docroot", "."], {"HALVERN_TRUSTED_PROXIES": "0.0.0.0/0"}, 1, "", trusts_every_peer),
            (["--docroot", "."], {"HALVERN_TRUSTED_PROXIES": "::/0"}, 1, "", trusts_every_peer),
            (["--docroot", "."], {"HALVERN_TRUSTED_PROXIES": "127.0.0.1,,10.0.0.1"}, 1, "",
             "invalid HALVERN_TRUSTED_PROXIES: an element of the list is empty\n"),
        ]
        for args, env, code, out, err in cases:
            with self.subTest(args=args, env=env):
                self.assertEqual(self.run_halv(args, env), (code, out, err))

    def test_help_lists_every_setting(self):
        code, out, err = self.run_halv(["--help"])
        self.assertEqual((code, err), (0, ""))
        self.assertTrue(out.startswith("usage: %s " % HALV), out)
        for entry in ("  HALVERN_PORT=5005\n      port to listen on", "  HALVERN_HEALTH_PATH=unset\n",
                      "  CORVALE_FAST_PATHS=on\n"):
            self.assertIn(entry, out)

    def test_runtime_refuses_a_zero_limit(self):
        env = {"OMBRISA_MAX_ACTIVE_REQUESTS": "0", "OMBRISA_MAX_POOL_PER_PAGE": "4"}
        self.assertEqual(self.run_halv(["--docroot", "."], env),
                         (1, "", "Ombrisa_RuntimeSetLimits failed: -1 (max_active_requests=0 max_pool_per_page=4)\n"))

    def test_failed_start_after_runtime_bring_up(self):
        # 192.0.2.1 is not an address of this machine: the bind fails after the runtime is up.
        env = {"OMBRISA_MAX_ACTIVE_REQUESTS": "8", "OMBRISA_MAX_POOL_PER_PAGE": "2", "REGISTRY": self.root + "/"}
        code, out, err = self.run_halv(["--docroot", ".", "--bind", "192.0.2.1", "--port", "5999"], env)
        real = os.path.realpath(self.root)
        self.assertEqual((code, err), (1, "[halvern] Ombrisa runtime limits active: max_active_requests=8 "
                                          "max_pool_per_page=2\nCHttpServ_start failed on 192.0.2.1:5999: %s\n"
                                          % os.strerror(errno.EADDRNOTAVAIL)))
        self.assertRegex(out, "^" + re.escape("[halvern] startup version=%s pid=" % VERSION) + r"\d+ "
                         + re.escape("bind_addr=192.0.2.1 port=5999 docroot=%s default_file=index.html "
                                     "routed_extensions=asp,api\n[halvern] startup ombrisa_asp_reload_check_interval_ms=0 "
                                     "ombrisa_global_asa_reload_check_interval_ms=0 request_log=1 browser_error_detail=0\n"
                                     % real) + "$")

    def test_port_in_use_fails_the_start(self):
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as busy:
            busy.bind(("127.0.0.1", 0))
            busy.listen(1)
            port = busy.getsockname()[1]
            code, out, err = self.run_halv(["--docroot", ".", "--port", str(port)])
        self.assertEqual(code, 1)
        self.assertEqual(err, "CHttpServ_start failed on 127.0.0.1:%d: %s\n" % (port, os.strerror(errno.EADDRINUSE)))
        self.assertNotIn("Halvern listening", out)

    def test_start_up_lines_and_stop_with_open_connections(self):
        with open(os.path.join(self.root, "index.html"), "wb") as f:
            f.write(b"hi")
        server = Server(self.root, {"HALVERN_VERBOSE_STARTUP": "1", "HALVMOD_OMBRISA_EXTENSIONS": "asp,@none",
                                    "HALVERN_STOP_DRAIN_SECONDS": "1"})
        try:
            text = server.out.text()
            real = os.path.realpath(self.root)
            self.assertIn("[halvern] startup version=%s pid=%d bind_addr=127.0.0.1 port=%d docroot=%s "
                          "default_file=index.html routed_extensions=asp,@none\n"
                          % (VERSION, server.proc.pid, server.port, real), text)
            self.assertIn("[halvern] config httpserv_limits http_bufsize=4096 header_max=32 query_max=16\n", text)
            self.assertIn("Halvern listening on http://127.0.0.1:%d/\n" % server.port, text)
            # One in the middle of a head ends at once; kept connections idle
            # between requests stay for the drain window (1 s here), and a
            # request on one meanwhile is answered and told to close.
            idle = server.connect()
            idle.sendall(b"GET / HTTP/1.1\r\nHost: t\r\n\r\n")
            read_response(idle)
            kept = server.connect()
            kept.sendall(b"GET / HTTP/1.1\r\nHost: t\r\n\r\n")
            read_response(kept)
            partial = server.connect()
            partial.sendall(b"GET / HTTP/1.1\r\nHost: t\r\n")
            time.sleep(0.2)
            started = time.monotonic()
            server.proc.send_signal(signal.SIGTERM)
            self.assertEqual(read_until_closed(partial), plain(400, "Bad Request", "Bad Request\n"))
            self.assertLess(time.monotonic() - started, 0.9)
            kept.sendall(b"GET / HTTP/1.1\r\nHost: t\r\n\r\n")
            answer = read_until_closed(kept)
            self.assertTrue(answer.startswith(b"HTTP/1.1 200 OK\r\n"), answer)
            self.assertIn(b"\r\nConnection: close\r\n", answer)
            self.assertEqual(read_until_closed(idle), b"")
            code = server.stop(signal.SIGTERM, timeout=15)
            self.assertEqual(code, 0)
            self.assertGreater(time.monotonic() - started, 0.9)
            self.assertLess(time.monotonic() - started, 4)
            for s in (idle, kept, partial):
                s.close()
            # The stop says what it found and what it did.
            text = server.out.text()
            self.assertRegex(text, r"\n\[halvern\] stopping on SIGTERM: [1-3] connections open, 0 pages running, 0 "
                                   r"waiting for a worker\n")
            self.assertRegex(text, r"\n\[halvern\] stopped: Halvern %s pid %d, [1-3] connections drained, 0 pages "
                                   r"interrupted, sessions not kept \(no state folder\) in \d+ ms\n"
                             % (re.escape(VERSION), server.proc.pid))
        finally:
            server.stop(signal.SIGKILL)

    def test_sighup_leaves_the_server_running_and_says_why(self):
        with open(os.path.join(self.root, "index.html"), "wb") as f:
            f.write(b"hi")
        server = Server(self.root)
        try:
            server.proc.send_signal(signal.SIGHUP)
            time.sleep(0.3)
            self.assertIsNone(server.proc.poll())
            self.assertTrue(exchange(server, b"GET / HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n")
                            .startswith(b"HTTP/1.1 200 OK\r\n"))
            server.proc.send_signal(signal.SIGTERM)
            self.assertEqual(server.proc.wait(15), 0)
            self.assertEqual(server.proc.stderr.read().decode(),
                             "[halvern] SIGHUP: nothing reloaded (settings are read at start; "
                             "a restart applies them)\n")
        finally:
            server.stop(signal.SIGKILL)

    def test_sigint_stops_an_idle_server_and_debug_lines_trace_it(self):
        with open(os.path.join(self.root, "index.html"), "wb") as f:
            f.write(b"hi")
        server = Server(self.root, {"HALVERN_DEBUG_HTTPSERV": "yes", "HALVERN_ENABLE_REQUEST_LOG": "0"})
        try:
            self.assertEqual(exchange(server, b"GET /nothing HTTP/1.1\r\nHost: t\r\n\r\n"), plain(404, "Not Found", "Not Found\n"))
            self.assertEqual(exchange(server, b"GET  / HTTP/1.1\r\nHost: t\r\n\r\n"),
                             plain(400, "Bad Request", "Malformed request line\n"))
            self.assertEqual(server.stop(signal.SIGINT, timeout=10), 0)
            text = server.out.text()
            self.assertIn("[CHttpServ_thread] server:0x7f000001:%d\n" % server.port, text)
            self.assertIn("[CHttpServ_thread//] server:0x7f000001:%d\n" % server.port, text)
            self.assertRegex(text, r"\[CContext_on_accepted\] client:\d+, 0x7f000001:\d+\n")
            self.assertRegex(text, r"\[CContext_on_accepted//\] client:\d+, 0x7f000001:\d+\n")
            self.assertIn("!Bad request. http_error=2\n", text)
            self.assertNotIn("[req ", text)
        finally:
            server.stop(signal.SIGKILL)


class Browser(unittest.TestCase):
    """The sample site as a browser loads it (skipped without Debian's chromium, outside CI)."""

    def test_sample_site_loads_with_its_stylesheet_and_images(self):
        chromium = chromium_for(self)
        root = tempfile.mkdtemp(prefix="halv_e2e_site_")
        self.addCleanup(shutil.rmtree, root, True)
        site = os.path.join(root, "wwwroot")
        shutil.copytree(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "wwwroot"), site)
        server = Server(site)
        self.addCleanup(server.stop, signal.SIGKILL)
        proc = subprocess.Popen([chromium, "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
                                 "--disable-dev-shm-usage", "--user-data-dir=" + os.path.join(root, "profile"),
                                 "--dump-dom", "http://127.0.0.1:%d/" % server.port],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            dom, _ = proc.communicate(timeout=90)
        finally:
            if proc.poll() is None:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait(10)
        self.assertIn(b"Halvern is running", dom)
        for path in ("/site.css", "/images/logo.svg"):
            line = server.out.wait_for(lambda l, p=path: " GET %s from 127.0.0.1 -> 200 " % p in l, IO_TIMEOUT)
            self.assertIsNotNone(line, server.out.text())
        self.assertEqual(server.stop(), 0)


class Tls(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="halv_e2e_tls_")
        cls.cert = os.path.join(cls.dir, "cert.pem")
        cls.key = os.path.join(cls.dir, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", cls.key,
                        "-out", cls.cert, "-days", "1", "-subj", "/CN=127.0.0.1",
                        "-addext", "subjectAltName=IP:127.0.0.1"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        cls.site = os.path.join(cls.dir, "site")
        os.makedirs(cls.site)
        with open(os.path.join(cls.site, "index.html"), "wb") as f:
            f.write(b"secure home")
        cls.large = (bytes(range(251)) * 20000)[:4 << 20]
        with open(os.path.join(cls.site, "large.txt"), "wb") as f:
            f.write(cls.large)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def start_listener(self, mode):
        proc = subprocess.Popen([TLS_LISTENER, self.cert, self.key, self.site, mode],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out = OutputReader(proc.stdout)
        line = out.wait_for(lambda l: l.startswith("port "), START_TIMEOUT)
        if line is None:
            proc.kill()
            proc.wait(5)
            self.fail("TLS listener did not start")
        self.addCleanup(self.stop_listener, proc, out)
        return int(line.split()[1])

    @staticmethod
    def stop_listener(proc, out):
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(15)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait(5)
        out.thread.join(5)
        proc.stdout.close()
        proc.stderr.close()

    def tls_get(self, port, requests):
        context = ssl.create_default_context(cafile=self.cert)
        with socket.create_connection(("127.0.0.1", port), timeout=IO_TIMEOUT) as raw:
            with context.wrap_socket(raw, server_hostname="127.0.0.1") as s:
                answers = []
                for request in requests:
                    s.sendall(request)
                    answers.append(read_response(s))
                return answers

    def test_tls_listener_serves_over_verified_tls(self):
        port = self.start_listener("tls")
        answers = self.tls_get(port, [b"GET / HTTP/1.1\r\nHost: t\r\n\r\n", b"GET /index.html HTTP/1.1\r\nHost: t\r\n\r\n"])
        for head, body in answers:
            self.assertTrue(head.startswith("HTTP/1.1 200 OK"))
            self.assertEqual(body, b"secure home")
        # Plain HTTP on a TLS-only listener gets no answer.
        with socket.create_connection(("127.0.0.1", port), timeout=IO_TIMEOUT) as s:
            try:
                s.sendall(b"GET / HTTP/1.1\r\nHost: t\r\n\r\n")
                s.shutdown(socket.SHUT_WR)
                data = read_until_closed(s)
            except OSError:  # the failed handshake may already have closed or reset the connection
                data = b""
            self.assertNotIn(b"secure home", data)

    def test_slow_tls_reader_gets_the_whole_file_later(self):
        # The answer the socket does not take waits with the connection threads
        # and is finished, record by record, once the client reads again.
        port = self.start_listener("tls")
        context = ssl.create_default_context(cafile=self.cert)
        raw = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        raw.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        raw.settimeout(IO_TIMEOUT)
        raw.connect(("127.0.0.1", port))
        with context.wrap_socket(raw, server_hostname="127.0.0.1") as s:
            s.sendall(b"GET /large.txt HTTP/1.1\r\nHost: t\r\n\r\n")
            time.sleep(0.5)
            (head, body), = self.tls_get(port, [b"GET / HTTP/1.1\r\nHost: t\r\n\r\n"])
            self.assertEqual(body, b"secure home")
            head, body = read_response(s)
            self.assertTrue(head.startswith("HTTP/1.1 200 OK"), head)
            if body != self.large:
                first = next((i for i in range(min(len(body), len(self.large))) if body[i] != self.large[i]), -1)
                self.fail("the file differs at %d of %d (%d read)" % (first, len(self.large), len(body)))
            s.sendall(b"GET / HTTP/1.1\r\nHost: t\r\n\r\n")
            self.assertEqual(read_response(s)[1], b"secure home")

    def test_sniffing_listener_takes_both(self):
        port = self.start_listener("sniff")
        (head, body), = self.tls_get(port, [b"GET / HTTP/1.1\r\nHost: t\r\n\r\n"])
        self.assertEqual(body, b"secure home")
        with socket.create_connection(("127.0.0.1", port), timeout=IO_TIMEOUT) as s:
            s.sendall(b"GET / HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n")
            data = read_until_closed(s)
        self.assertTrue(data.startswith(b"HTTP/1.1 200 OK"))
        self.assertTrue(data.endswith(b"secure home"))
        # A file it does not send is answered as halv's own static files are.
        with socket.create_connection(("127.0.0.1", port), timeout=IO_TIMEOUT) as s:
            s.sendall(b"GET /missing.html HTTP/1.1\r\nHost: t\r\n\r\n")
            self.assertEqual(read_until_closed(s), plain(404, "Not Found", "Not Found\n"))


class BothWaysSite(unittest.TestCase):
    """One site (`pages`) served by two halvs, the engine's fast paths on in
    one and off in the other, with `site_env` besides; page() asks both."""
    pages = {}
    site_env = {}

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="halv_both_ways_")
        write_files(cls.root, cls.pages)
        cls.servers = {}
        try:
            for name, switch in (("fast paths on", "on"), ("fast paths off", "off")):
                cls.servers[name] = Server(cls.root, dict(cls.site_env, CORVALE_FAST_PATHS=switch))
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        for server in cls.servers.values():
            server.stop()
        shutil.rmtree(cls.root, ignore_errors=True)

    def page(self, path):
        """The body of a 200 answer, the same with the fast paths on and off."""
        bodies = {}
        for name, server in self.servers.items():
            head, body = get(server, path)
            self.assertIn(" 200 ", head.split("\r\n")[0], "%s: %s %r" % (name, path, body[:300]))
            bodies[name] = body.decode()
        first, second = bodies.values()
        self.assertEqual(first, second, path)
        return first


def get(server, path):
    """One GET on a new connection: the head as text and the body."""
    with server.connect() as s:
        s.sendall(("GET %s HTTP/1.1\r\nHost: t\r\n\r\n" % path).encode())
        return read_response(s)


def run_halv_tests():
    """The main of a test file that needs only the built halv (--halv)."""
    global HALV
    parser = argparse.ArgumentParser()
    parser.add_argument("--halv", required=True)
    args, rest = parser.parse_known_args()
    HALV = os.path.abspath(args.halv)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


def main():
    global HALV, TLS_LISTENER
    parser = argparse.ArgumentParser()
    parser.add_argument("--halv", required=True)
    parser.add_argument("--tls-listener", required=True)
    args, rest = parser.parse_known_args()
    HALV = os.path.abspath(args.halv)
    TLS_LISTENER = os.path.abspath(args.tls_listener)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
