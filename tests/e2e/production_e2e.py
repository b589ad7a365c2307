#!/usr/bin/env python3
"""End-to-end test of the shipped production setup: halv installed with
`cmake --install`, two instances started with the settings of deploy/halv.env,
nginx started from deploy/nginx-halv.conf in front of them with a throwaway
certificate, and the PostgreSQL server of the database tests as the state the
instances share. Everything listens on loopback and is stopped on every path.
The service units are checked with `systemd-analyze verify`, and the env file
against the README's settings table.

Outside CI (CI=true) the test skips when nginx, systemd-analyze or the
PostgreSQL server is missing; in CI it fails instead."""

import argparse
import ctypes
import http.client
import os
import re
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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from http_e2e import end_process, free_port  # noqa: E402

ARGS = None
IN_CI = os.environ.get("CI") == "true"
START_TIMEOUT = 10
IO_TIMEOUT = 10
# The slow page outlasts nginx's default 60-second read timeout.
SLOW_PAGE_SECONDS = 62

VB = '<%@ language="VBScript" %>'
INCLUDES = '<!--#include file="instance.inc"--><!--#include file="db.inc"-->'
PAGES = {
    "count.asp": VB + INCLUDES +
    '<%\nSession("n") = Session("n") + 1\n'
    'Response.Write "instance=" & INSTANCE & " n=" & Session("n") & " remote=" & '
    'Request.ServerVariables("REMOTE_ADDR") & " https=" & Request.ServerVariables("HTTPS")\n%>',
    # Writes the value of ?put= through this instance, or reads it back.
    "shared.asp": VB + INCLUDES +
    '<%\nSet c = Server.CreateObject("KELDB.Connection")\n'
    'c.Open DB_CONNECTION, DB_USER, DB_PASSWORD\n'
    'value = CStr(Request.QueryString("put"))\n'
    'If value <> "" Then\n'
    '  c.Execute "CREATE TABLE IF NOT EXISTS halv_prod_shared (k text PRIMARY KEY, v text)"\n'
    '  c.Execute "DELETE FROM halv_prod_shared WHERE k = \'greeting\'"\n'
    '  Call c("INSERT INTO halv_prod_shared (k, v) VALUES (\'greeting\', ?)", value)\n'
    '  Response.Write "stored by " & INSTANCE\n'
    'Else\n'
    '  Set rs = c.Execute("SELECT v FROM halv_prod_shared WHERE k = \'greeting\'")\n'
    '  Response.Write "read by " & INSTANCE & ": " & rs("v").Value\n'
    'End If\n'
    'c.Close\n%>',
    # Waits in the database, holding no CPU, longer than nginx's default.
    "slow.asp": VB + INCLUDES +
    '<%\nSet c = Server.CreateObject("KELDB.Connection")\n'
    'c.Open DB_CONNECTION, DB_USER, DB_PASSWORD\n'
    'c.Execute "SELECT pg_sleep(' + str(SLOW_PAGE_SECONDS) + ')"\n'
    'c.Close\n'
    'Response.Write "slow page done by " & INSTANCE\n%>',
    "echo.asp": VB + '<% Response.Write "received" %>',
}


def need(condition, why):
    """Skips the test where the issue allows it, never in CI."""
    if condition:
        return
    if IN_CI:
        raise AssertionError(why + " (CI installs it: the check must not skip there)")
    raise unittest.SkipTest(why)


def die_with_parent():
    # A test killed by ctest's timeout must not leave servers behind.
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def replace_all(text, old, new):
    """Fills a placeholder of a shipped file; the placeholder must be there."""
    if old not in text:
        raise AssertionError("placeholder %r is missing from the shipped file" % old)
    return text.replace(old, new)


def read_env_file(path, uncomment_defaults):
    """NAME=value lines as systemd's EnvironmentFile= reads them; with
    uncomment_defaults also every commented default ("#NAME=value")."""
    values = {}
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            match = re.fullmatch(r"(#?)([A-Z][A-Z0-9_]*)=(.*)", line)
            if not match or (match.group(1) and (not uncomment_defaults or match.group(3) == "")):
                continue
            values[match.group(2)] = match.group(3)
    return values


def wait_for_port(port, proc, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            return False
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return True
        except OSError:
            time.sleep(0.05)
    return False


class Process:
    """A started server, its output in a file; stop() ends it on every path."""

    def __init__(self, name, cmd, log, env=None, cwd=None):
        self.name = name
        self.log = log
        with open(log, "wb") as out:
            self.proc = subprocess.Popen(cmd, stdout=out, stderr=subprocess.STDOUT, env=env, cwd=cwd,
                                         preexec_fn=die_with_parent)

    def output(self):
        with open(self.log, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def stop(self, sig=signal.SIGTERM, timeout=15):
        return end_process(self.proc, sig, timeout)


class Visitor:
    """A browser: keeps the cookies nginx and halv set, talks HTTPS to nginx."""

    def __init__(self, test, cookies=None):
        self.test = test
        self.cookies = dict(cookies or {})

    def get(self, path, timeout=IO_TIMEOUT):
        conn = http.client.HTTPSConnection("127.0.0.1", self.test.https_port, context=self.test.tls,
                                           timeout=timeout)
        try:
            headers = {"Cookie": "; ".join("%s=%s" % kv for kv in self.cookies.items())} if self.cookies else {}
            conn.request("GET", path, headers=headers)
            response = conn.getresponse()
            body = response.read().decode("utf-8", "replace")
            set_cookies = response.headers.get_all("Set-Cookie") or []
            for line in set_cookies:
                name, _, rest = line.partition("=")
                self.cookies[name.strip()] = rest.split(";", 1)[0]
            return response.status, response.headers, body, set_cookies
        finally:
            conn.close()

    def count(self):
        """One request of the session counter: (instance, n)."""
        status, _, body, _ = self.get("/count.asp")
        self.test.assertEqual(status, 200, body)
        match = re.match(r"instance=(\w+) n=(\d+) ", body)
        self.test.assertIsNotNone(match, body)
        return match.group(1), int(match.group(2))


def cookie_line(set_cookies, name):
    for line in set_cookies:
        if line.startswith(name + "="):
            return line
    return None


def has_attribute(cookie, attribute):
    return attribute.lower() in [part.strip().lower() for part in cookie.split(";")[1:]]


def raw_exchange(sock, *parts):
    """Sends a whole request, its parts a moment apart (a server may answer
    and stop reading early), and reads until the connection closes: the
    status code, or None."""
    try:
        for number, part in enumerate(parts):
            if number:
                time.sleep(0.2)
            sock.sendall(part)
    except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
        pass
    data = b""
    try:
        while True:
            chunk = sock.recv(65536)
            if not chunk:
                break
            data += chunk
    except (ConnectionResetError, ssl.SSLError, socket.timeout):
        pass
    match = re.match(rb"HTTP/1\.[01] (\d{3}) ", data)
    return int(match.group(1)) if match else None


class EnvFile(unittest.TestCase):
    def test_every_setting_of_the_readme_is_in_the_env_file(self):
        with open(os.path.join(ARGS.source_dir, "README.md")) as f:
            readme = f.read()
        table = readme.split("\n## Settings\n", 1)[1].split("\n## ", 1)[0]
        names = set()
        for line in table.splitlines():
            if line.startswith("| `"):
                names.update(re.findall(r"`([A-Z][A-Z0-9_]+)`", line.split("|")[1]))
        self.assertIn("HALVERN_PORT", names)
        with open(os.path.join(ARGS.source_dir, "deploy", "halv.env")) as f:
            listed = set(re.findall(r"^#?([A-Z][A-Z0-9_]*)=", f.read(), re.M))
        self.assertEqual(sorted(names - listed), [])


class Production(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.nginx_bin = shutil.which("nginx") or ("/usr/sbin/nginx" if os.access("/usr/sbin/nginx", os.X_OK)
                                                  else None)
        need(cls.nginx_bin, "nginx is missing: install the Debian package nginx")
        cls.database = cls.read_database()

        cls.root = tempfile.mkdtemp(prefix="halv_production_")
        cls.addClassCleanup(shutil.rmtree, cls.root, True)
        # nginx's workers run as another user when the test runs as root.
        os.chmod(cls.root, 0o755)
        cls.install()
        cls.make_certificate()
        cls.instances = {}
        cls.start_instance("a", with_every_default=True)
        cls.start_instance("b", with_every_default=False)
        cls.start_nginx()
        cls.tls = ssl.create_default_context(cafile=os.path.join(cls.root, "cert.pem"))
        # The slow page runs beside every other check: pinned to instance a
        # (the failover check stops b).
        cls.slow = {}
        cls.slow_thread = threading.Thread(target=cls.run_slow_page, daemon=True)
        cls.slow_thread.start()
        cls.addClassCleanup(cls.slow_thread.join, 5)

    @classmethod
    def read_database(cls):
        info = os.environ.get("KELDB_PG_INFO", "")
        need(info and os.path.exists(info), "no PostgreSQL server was started (run through ctest)")
        with open(info) as f:
            fields = f.read().split(" ", 4)
        need(fields[0] != "skip", " ".join(fields[1:]).strip())
        port, user, password, database = fields[:4]
        return {"connection": "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=%s;Database=%s" % (port, database),
                "user": user, "password": password}

    @classmethod
    def install(cls):
        """The install step of the README, into a folder of the test."""
        cls.prefix = os.path.join(cls.root, "opt", "halv")
        done = subprocess.run([ARGS.cmake, "--install", ARGS.build_dir, "--prefix", cls.prefix],
                              capture_output=True, text=True, timeout=60)
        if done.returncode != 0:
            raise AssertionError("cmake --install failed: " + done.stdout + done.stderr)
        cls.halv = os.path.join(cls.prefix, "halv")
        if not os.access(cls.halv, os.X_OK):
            raise AssertionError("cmake --install made no halv: " + done.stdout)

    @classmethod
    def make_certificate(cls):
        done = subprocess.run(
            ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
             "-keyout", os.path.join(cls.root, "key.pem"), "-out", os.path.join(cls.root, "cert.pem")],
            capture_output=True, text=True, timeout=30)
        if done.returncode != 0:
            raise AssertionError("openssl failed: " + done.stderr)

    @classmethod
    def start_instance(cls, name, with_every_default):
        """One instance as halv.service starts it: the shipped env file with
        its port and folders filled in (instance a also with every commented
        default switched on, which must all be readable values)."""
        docroot = os.path.join(cls.root, "www-" + name)
        state = os.path.join(cls.root, "state-" + name)
        os.makedirs(state)
        os.makedirs(docroot)
        files = dict(PAGES)
        files["instance.inc"] = '<%% Const INSTANCE = "%s" %%>' % name
        files["db.inc"] = ('<%%\nConst DB_CONNECTION = "%s"\nConst DB_USER = "%s"\nConst DB_PASSWORD = "%s"\n%%>'
                           % (cls.database["connection"], cls.database["user"], cls.database["password"]))
        for file, text in files.items():
            with open(os.path.join(docroot, file), "w") as f:
                f.write(text)
        with open(os.path.join(ARGS.source_dir, "deploy", "halv.env")) as f:
            env_text = f.read()
        port = free_port()
        env_text = replace_all(env_text, "HALVERN_PORT=5005", "HALVERN_PORT=%d" % port)
        env_text = replace_all(env_text, "HALVERN_DOCROOT=/srv/halv/www", "HALVERN_DOCROOT=" + docroot)
        env_text = replace_all(env_text, "/opt/halv/", cls.prefix + "/")
        env_file = os.path.join(cls.root, name + ".env")
        with open(env_file, "w") as f:
            f.write(env_text)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("HALVERN_", "HALVMOD_", "OMBRISA_", "CORVALE_")) and k != "REGISTRY"}
        env.update(read_env_file(env_file, with_every_default))
        env["OMBRISA_SCRIPT_TIMEOUT_SECONDS"] = str(SLOW_PAGE_SECONDS + 30)
        instance = Process("halv-" + name, [cls.halv], os.path.join(cls.root, "halv-%s.log" % name), env, state)
        cls.addClassCleanup(instance.stop)
        if not wait_for_port(port, instance.proc, START_TIMEOUT):
            raise AssertionError("halv %s did not start: %s" % (name, instance.output()))
        instance.port = port
        cls.instances[name] = instance

    @classmethod
    def start_nginx(cls):
        with open(os.path.join(ARGS.source_dir, "deploy", "nginx-halv.conf")) as f:
            site = f.read()
        cls.https_port, cls.http_port = free_port(), free_port()
        site = replace_all(site, "127.0.0.1:5005", "127.0.0.1:%d" % cls.instances["a"].port)
        site = replace_all(site, "127.0.0.1:5006", "127.0.0.1:%d" % cls.instances["b"].port)
        site = replace_all(site, "listen 80;", "listen 127.0.0.1:%d;" % cls.http_port)
        site = replace_all(site, "listen 443 ssl", "listen 127.0.0.1:%d ssl" % cls.https_port)
        site = replace_all(site, "/etc/halv/tls/fullchain.pem", os.path.join(cls.root, "cert.pem"))
        site = replace_all(site, "/etc/halv/tls/privkey.pem", os.path.join(cls.root, "key.pem"))
        nginx_dir = os.path.join(cls.root, "nginx")
        os.makedirs(nginx_dir)
        with open(os.path.join(nginx_dir, "halv.conf"), "w") as f:
            f.write(site)
        temp = "".join("    %s_temp_path %s/%s;\n" % (kind, nginx_dir, kind)
                       for kind in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
        main = ("daemon off;\nmaster_process on;\nworker_processes 1;\n"
                + ("user nobody nogroup;\n" if os.getuid() == 0 else "")
                + "pid %s/nginx.pid;\nerror_log %s/error.log notice;\n" % (nginx_dir, nginx_dir)
                + "events { worker_connections 512; }\n"
                + "http {\n    access_log %s/access.log;\n%s    include %s/halv.conf;\n}\n"
                % (nginx_dir, temp, nginx_dir))
        conf = os.path.join(nginx_dir, "nginx.conf")
        with open(conf, "w") as f:
            f.write(main)
        cmd = [cls.nginx_bin, "-p", nginx_dir + "/", "-c", conf, "-e", os.path.join(nginx_dir, "error.log")]
        check = subprocess.run(cmd + ["-t"], capture_output=True, text=True, timeout=30)
        if check.returncode != 0:
            raise AssertionError("nginx -t refused the shipped config: " + check.stderr)
        cls.nginx = Process("nginx", cmd, os.path.join(nginx_dir, "stdout.log"))
        # SIGQUIT: nginx's graceful stop.
        cls.addClassCleanup(cls.nginx.stop, signal.SIGQUIT, 10)
        if not wait_for_port(cls.https_port, cls.nginx.proc, START_TIMEOUT):
            with open(os.path.join(nginx_dir, "error.log")) as f:
                raise AssertionError("nginx did not start: " + f.read())

    @classmethod
    def run_slow_page(cls):
        started = time.monotonic()
        try:
            status, _, body, _ = Visitor(cls, {"halvroute": "a"}).get("/slow.asp", timeout=SLOW_PAGE_SECONDS + 30)
            cls.slow.update(status=status, body=body)
        except Exception as error:  # reported by the check that waits for it
            cls.slow.update(error=repr(error))
        cls.slow["seconds"] = time.monotonic() - started

    def direct(self, name):
        s = socket.create_connection(("127.0.0.1", self.instances[name].port), timeout=IO_TIMEOUT)
        return s

    def through_nginx(self):
        s = socket.create_connection(("127.0.0.1", self.https_port), timeout=IO_TIMEOUT)
        return self.tls.wrap_socket(s, server_hostname="127.0.0.1")

    def test_1_page_over_https(self):
        timing = "/count.asp?ombrisa_phase_timing=1&ombrisa_engine_timing=1&ombrisa_runtime_timing=1"
        status, headers, body, set_cookies = Visitor(self).get(timing)
        self.assertEqual(status, 200, body)
        session = cookie_line(set_cookies, "OMBRISASESSIONID")
        self.assertIsNotNone(session, set_cookies)
        self.assertTrue(has_attribute(session, "secure"), session)
        route = cookie_line(set_cookies, "halvroute")
        self.assertIsNotNone(route, set_cookies)
        self.assertTrue(has_attribute(route, "secure"), route)
        self.assertEqual([h for h in headers if h.lower().startswith("x-ombrisa-")], [])
        # Behind the proxy every client is the proxy, on plain HTTP.
        self.assertRegex(body, r" n=1 remote=127\.0\.0\.1 https=OFF$")
        # halv itself adds the diagnostics and no Secure: the proxy's doing.
        with self.direct("a") as s:
            s.sendall(("GET %s HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n" % timing).encode())
            head = b""
            while b"\r\n\r\n" not in head:
                chunk = s.recv(65536)
                if not chunk:
                    break
                head += chunk
        head = head.split(b"\r\n\r\n")[0].decode().lower()
        self.assertIn("x-ombrisa-phasetiming:", head)
        self.assertRegex(head, r"set-cookie: ombrisasessionid=[^\r\n]*")
        self.assertNotRegex(head, r"set-cookie: ombrisasessionid=[^\r\n]*secure")
        # Plain HTTP is sent to HTTPS.
        conn = http.client.HTTPConnection("127.0.0.1", self.http_port, timeout=IO_TIMEOUT)
        try:
            conn.request("GET", "/count.asp")
            response = conn.getresponse()
            response.read()
            self.assertEqual(response.status, 301)
            self.assertTrue(response.getheader("Location").startswith("https://"), response.getheader("Location"))
        finally:
            conn.close()

    def test_2_session_stays_on_its_instance(self):
        visitor = Visitor(self)
        seen = [visitor.count() for _ in range(20)]
        instance = seen[0][0]
        self.assertEqual(seen, [(instance, n) for n in range(1, 21)])
        self.assertEqual(visitor.cookies.get("halvroute"), instance)
        # Visitors with cookies of their own each count from 1, on both instances.
        instances = set()
        for number in range(10):
            visitor = Visitor(self)
            seen = [visitor.count() for _ in range(3)]
            self.assertEqual(seen, [(seen[0][0], n) for n in (1, 2, 3)], "visitor %d" % number)
            instances.add(seen[0][0])
        self.assertEqual(instances, {"a", "b"})

    def test_3_database_shared_between_instances(self):
        token = "written-%d" % os.getpid()
        status, _, body, _ = Visitor(self, {"halvroute": "a"}).get("/shared.asp?put=" + token)
        self.assertEqual((status, body), (200, "stored by a"))
        status, _, body, _ = Visitor(self, {"halvroute": "b"}).get("/shared.asp")
        self.assertEqual((status, body), (200, "read by b: " + token))

    def test_4_limits_match(self):
        head = ("POST /echo.asp HTTP/1.1\r\nHost: t\r\nContent-Type: application/octet-stream\r\n"
                "Connection: close\r\n")
        cases = [
            ("page limit", 200000, 200),
            ("one byte over the page limit", 200001, 413),
            ("over the server's limit", 1048577, 413),
        ]
        for name, size, expected in cases:
            request = (head + "Content-Length: %d\r\n\r\n" % size).encode() + b"x" * size
            with self.subTest(name):
                with self.direct("a") as s:
                    self.assertEqual(raw_exchange(s, request), expected, "halv directly")
                with self.through_nginx() as s:
                    self.assertEqual(raw_exchange(s, request), expected, "through nginx")
        # A head with more header lines than halv takes: halv's own 431 either way.
        crowded = ("GET /count.asp HTTP/1.1\r\nHost: t\r\nConnection: close\r\n"
                   + "".join("X-Line-%d: %d\r\n" % (n, n) for n in range(40)) + "\r\n").encode()
        with self.direct("a") as s:
            self.assertEqual(raw_exchange(s, crowded), 431)
        with self.through_nginx() as s:
            self.assertEqual(raw_exchange(s, crowded), 431)
        # A chunked body, its end arriving later: halv refuses it, nginx
        # reads it whole and hands it over with a length.
        chunked = ((head + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n").encode(), b"0\r\n\r\n")
        with self.direct("a") as s:
            self.assertEqual(raw_exchange(s, *chunked), 501)
        with self.through_nginx() as s:
            self.assertEqual(raw_exchange(s, *chunked), 200)

    def test_5_instance_stopped(self):
        # A visitor whose session lives on b.
        for _ in range(6):
            visitor = Visitor(self)
            if visitor.count()[0] == "b":
                break
        self.assertEqual(visitor.count(), ("b", 2))
        old_session = visitor.cookies["OMBRISASESSIONID"]
        self.assertEqual(self.instances["b"].stop(), 0, self.instances["b"].output())
        # Its session is gone with b: a new one on a, not an error page.
        self.assertEqual(visitor.count(), ("a", 1))
        self.assertNotEqual(visitor.cookies["OMBRISASESSIONID"], old_session)
        self.assertEqual(visitor.cookies["halvroute"], "a")
        self.assertEqual(visitor.count(), ("a", 2))
        for _ in range(4):
            self.assertEqual(Visitor(self).count(), ("a", 1))

    def test_6_page_longer_than_nginx_default_timeout(self):
        self.slow_thread.join(SLOW_PAGE_SECONDS + 40)
        self.assertFalse(self.slow_thread.is_alive(), "the slow page never answered")
        self.assertNotIn("error", self.slow, self.slow)
        self.assertEqual((self.slow["status"], self.slow["body"]), (200, "slow page done by a"))
        self.assertGreater(self.slow["seconds"], 60)

    def test_0_units_verify(self):
        analyze = shutil.which("systemd-analyze")
        need(analyze, "systemd-analyze is missing: install the Debian package systemd")
        units = os.path.join(self.root, "units")
        os.makedirs(units)
        for unit, instance in (("halv.service", "halv.service"), ("halv@.service", "halv@a.service")):
            with self.subTest(unit):
                with open(os.path.join(ARGS.source_dir, "deploy", unit)) as f:
                    text = f.read()
                with open(os.path.join(units, unit), "w") as f:
                    f.write(replace_all(text, "ExecStart=/opt/halv/halv", "ExecStart=" + self.halv))
                done = subprocess.run([analyze, "verify", "--man=no", os.path.join(units, instance)],
                                      capture_output=True, text=True, timeout=60)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                # A misspelt directive is only a warning, naming the file.
                warnings = [line for line in done.stderr.splitlines() if unit in line]
                self.assertEqual(warnings, [])


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--cmake", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
