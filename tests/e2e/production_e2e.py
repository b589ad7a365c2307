#!/usr/bin/env python3
"""End-to-end test of the shipped production setup, as an operator runs it:
the Debian package built with cpack and unpacked (dpkg-deb -x) into a folder
of the test, its units checked with `systemd-analyze verify` and the package
with lintian, instances started with the units' own start line, working
folder and unpacked env file as the unprivileged user nobody (through
setpriv), nginx started from the unpacked nginx-halv.conf in front of two of
them with a throwaway certificate, and the PostgreSQL server of the database
tests reached through a data source file outside the site. Everything
listens on loopback, writes only below the test's folder and is stopped on
every path.

Outside CI (CI=true) the test skips when nginx, systemd-analyze, lintian or
the PostgreSQL server is missing; in CI it fails instead."""

import argparse
import ctypes
import glob
import http.client
import os
import re
import shlex
import shutil
import signal
import socket
import ssl
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from http_e2e import end_process, free_port, read_until_closed  # noqa: E402

ARGS = None
IN_CI = os.environ.get("CI") == "true"
START_TIMEOUT = 10
IO_TIMEOUT = 10
# The slow page outlasts nginx's default 60-second read timeout.
SLOW_PAGE_SECONDS = 62
# The visitor's own address: loopback, but not nginx's, so that REMOTE_ADDR
# shows whose address halv took.
VISITOR = "127.0.0.2"
STRANGER = "127.0.0.3"

VB = '<%@ language="VBScript" %>'
INCLUDES = '<!--#include file="instance.inc"-->'
OPEN = 'Set c = Server.CreateObject("KELDB.Connection")\nc.Open "DSN=shop"\n'
PAGES = {
    "count.asp": VB + INCLUDES +
    '<%\nSession("n") = Session("n") + 1\n'
    'Response.Write "instance=" & INSTANCE & " n=" & Session("n") & " remote=" & '
    'Request.ServerVariables("REMOTE_ADDR") & " https=" & Request.ServerVariables("HTTPS")\n%>',
    # Writes the value of ?put= through this instance, or reads it back.
    "shared.asp": VB + INCLUDES +
    '<%\n' + OPEN +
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
    '<%\n' + OPEN + 'c.Execute "SELECT pg_sleep(' + str(SLOW_PAGE_SECONDS) + ')"\n'
    'c.Close\n'
    'Response.Write "slow page done by " & INSTANCE\n%>',
    # Waits in the database for ?seconds= under a script timeout of ?timeout=.
    "wait.asp": VB +
    '<%\nServer.ScriptTimeout = CLng(Request.QueryString("timeout"))\n' + OPEN +
    'c.Execute "SELECT pg_sleep(" & CLng(Request.QueryString("seconds")) & ")"\n'
    'Response.Write "waited"\n%>',
    "echo.asp": VB + '<% Response.Write "received " & Request.TotalBytes %>',
    # Typed values, and an object that cannot outlive the process.
    "typed.asp": VB + INCLUDES +
    '<%\nIf IsEmpty(Session("price")) Then\n'
    '  Session("price") = 19.99\n  Session("since") = #2024-03-15 10:30:00#\n  Session("admin") = True\n'
    '  Session("name") = "Zo\u00eb"\n  Session.Timeout = 45\n'
    '  Set Session("conn") = Server.CreateObject("KELDB.Connection")\nEnd If\n'
    'Response.Write INSTANCE & "|" & TypeName(Session("price")) & " " & Session("price") & "|" & '
    'TypeName(Session("since")) & "|" & TypeName(Session("admin")) & " " & Session("admin") & "|" & '
    'Session("name") & "|" & Session.Timeout\n%>',
    # Runs past a one-second script timeout.
    "loop.asp": VB + '<%\nServer.ScriptTimeout = 1\nDo\n  n = n + 1\nLoop\n%>',
    "software.asp": VB + '<% Response.Write Request.ServerVariables("SERVER_SOFTWARE") %>',
}


# What nginx adds beside HSTS to every answer, its own included.
SECURITY_HEADERS = [("X-Content-Type-Options", "nosniff"), ("X-Frame-Options", "SAMEORIGIN"),
                    ("Referrer-Policy", "strict-origin-when-cross-origin")]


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


def unit_values(path, key):
    """Every value of a key a unit file sets, in order."""
    with open(path) as f:
        return [m.group(1) for m in re.finditer(r"^%s=(.*)$" % key, f.read(), re.M)]


def unit_settings(path):
    """Key=value lines of a unit file (the last one of a key wins)."""
    settings = {}
    with open(path) as f:
        for line in f:
            match = re.fullmatch(r"([A-Za-z]+)=(.*)", line.rstrip("\n"))
            if match:
                settings[match.group(1)] = match.group(2)
    return settings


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


def run(cmd, timeout=120, **kwargs):
    done = subprocess.run(cmd, capture_output=True, text=True, timeout=timeout, **kwargs)
    if done.returncode != 0:
        raise AssertionError("%s failed: %s%s" % (" ".join(cmd), done.stdout, done.stderr))
    return done.stdout


class Process:
    """A started server, its output in a file; stop() ends it on every path."""

    def __init__(self, name, cmd, log, env=None, cwd=None):
        self.name = name
        self.log = log
        self.cmd, self.env, self.cwd = cmd, env, cwd
        self.start()

    def start(self):
        with open(self.log, "ab") as out:
            self.proc = subprocess.Popen(self.cmd, stdout=out, stderr=subprocess.STDOUT, env=self.env, cwd=self.cwd,
                                         preexec_fn=die_with_parent)

    def output(self):
        with open(self.log, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def output_matching(self, pattern, timeout=5):
        """The output once it matches `pattern` (log lines leave through a
        writer thread, a moment after the answer), or as it is at the end."""
        deadline = time.monotonic() + timeout
        while not re.search(pattern, self.output()) and time.monotonic() < deadline:
            time.sleep(0.05)
        return self.output()

    def stop(self, sig=signal.SIGTERM, timeout=15):
        return end_process(self.proc, sig, timeout)


class Visitor:
    """A browser on VISITOR's address: keeps the cookies nginx and halv set,
    talks HTTPS to nginx."""

    def __init__(self, test, cookies=None):
        self.test = test
        self.cookies = dict(cookies or {})

    def request(self, method, path, body=None, headers=None, timeout=IO_TIMEOUT):
        conn = http.client.HTTPSConnection("127.0.0.1", self.test.https_port, context=self.test.tls,
                                           timeout=timeout, source_address=(VISITOR, 0))
        try:
            sent = dict(headers or {})
            if self.cookies:
                sent["Cookie"] = "; ".join("%s=%s" % kv for kv in self.cookies.items())
            conn.request(method, path, body=body, headers=sent)
            response = conn.getresponse()
            text = response.read().decode("utf-8", "replace")
            set_cookies = response.headers.get_all("Set-Cookie") or []
            for line in set_cookies:
                name, _, rest = line.partition("=")
                self.cookies[name.strip()] = rest.split(";", 1)[0]
            return response.status, response.headers, text, set_cookies
        finally:
            conn.close()

    def get(self, path, timeout=IO_TIMEOUT, headers=None):
        return self.request("GET", path, headers=headers, timeout=timeout)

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


def direct_get(port, path, source=None, headers="", timeout=IO_TIMEOUT):
    """A request straight to an instance: (status, body)."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout,
                                  source_address=(source, 0) if source else None) as s:
        s.sendall(("GET %s HTTP/1.1\r\nHost: t\r\n%sConnection: close\r\n\r\n" % (path, headers)).encode())
        data = read_until_closed(s)
    head, _, body = data.partition(b"\r\n\r\n")
    return int(head.split(b" ")[1]), body.decode("utf-8", "replace")


class EnvFile(unittest.TestCase):
    def test_every_documented_setting_is_in_the_env_file_and_production_values_are_set(self):
        with open(os.path.join(ARGS.source_dir, "docs", "settings.md")) as f:
            settings_doc = f.read()
        table = settings_doc.split("\n## Settings\n", 1)[1].split("\n## ", 1)[0]
        names = set()
        for line in table.splitlines():
            if line.startswith("| `"):
                names.update(re.findall(r"`([A-Z][A-Z0-9_]+)`", line.split("|")[1]))
        self.assertIn("HALVERN_PORT", names)
        path = os.path.join(ARGS.source_dir, "deploy", "halv.env")
        with open(path) as f:
            listed = set(re.findall(r"^#?([A-Z][A-Z0-9_]*)=", f.read(), re.M))
        self.assertEqual(sorted(names - listed), [])
        active = read_env_file(path, False)
        self.assertEqual(active.get("HALVERN_ENABLE_REQUEST_LOG"), "off")
        self.assertEqual(active.get("HALVERN_TRUSTED_PROXIES"), "127.0.0.1")
        self.assertEqual(active.get("ODBCSYSINI"), "/etc/halv")
        self.assertEqual(active.get("HALVERN_HEALTH_PATH"), "/halv-health")
        self.assertEqual(active.get("HALVERN_STATUS_PATH"), "/halv-status")
        # Classic sites have pages without a language line.
        self.assertEqual(active.get("OMBRISA_SCRIPT_LANGUAGE"), "VBScript")
        self.assertEqual(read_env_file(path, True).get("HALVERN_STOP_DRAIN_SECONDS"), "5")


class Production(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.nginx_bin = shutil.which("nginx") or ("/usr/sbin/nginx" if os.access("/usr/sbin/nginx", os.X_OK)
                                                  else None)
        need(cls.nginx_bin, "nginx is missing: install the Debian package nginx")
        need(shutil.which("dpkg-deb") and shutil.which("dpkg-shlibdeps"), "dpkg-dev is missing")
        cls.database = cls.read_database()

        cls.root = tempfile.mkdtemp(prefix="halv_production_")
        cls.addClassCleanup(shutil.rmtree, cls.root, True)
        # nobody (the instances) and nginx's workers must reach the folders.
        os.chmod(cls.root, 0o755)
        cls.as_nobody = os.getuid() == 0 and shutil.which("setpriv") is not None
        cls.build_package()
        cls.make_certificate()
        cls.make_data_source()
        cls.instances = {}
        cls.start_instance("a", with_every_default=True,
                           extra={"OMBRISA_SCRIPT_TIMEOUT_SECONDS": str(SLOW_PAGE_SECONDS + 30)})
        # b logs its requests: the log must name the visitor behind nginx.
        cls.start_instance("b", with_every_default=False, extra={"HALVERN_ENABLE_REQUEST_LOG": "on"})
        # c, outside nginx, for the database waits and the stop during one.
        cls.start_instance("c", with_every_default=False)
        cls.start_nginx()
        cls.tls = ssl.create_default_context(cafile=os.path.join(cls.root, "cert.pem"))
        # The slow page runs beside every other check: pinned to instance a
        # (the restarts and the failover check stop b).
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
        return {"port": port, "user": user, "password": password, "database": database}

    @classmethod
    def build_package(cls):
        """The package step of docs/production.md, from this build, unpacked as dpkg would lay it out."""
        packages = os.path.join(cls.root, "package")
        run([ARGS.cpack, "-G", "DEB", "--config", os.path.join(ARGS.build_dir, "CPackConfig.cmake"),
             "-B", packages], timeout=180)
        debs = glob.glob(os.path.join(packages, "halv_*.deb"))
        if len(debs) != 1:
            raise AssertionError("cpack made no single halv package: %r" % debs)
        cls.deb = debs[0]
        cls.pkgroot = os.path.join(cls.root, "pkgroot")
        run(["dpkg-deb", "-x", cls.deb, cls.pkgroot])
        cls.control = os.path.join(cls.root, "control")
        run(["dpkg-deb", "-e", cls.deb, cls.control])
        cls.halv = os.path.join(cls.pkgroot, "usr", "lib", "halv", "halv")
        if not os.access(cls.halv, os.X_OK):
            raise AssertionError("the package holds no usr/lib/halv/halv")
        os.chmod(cls.pkgroot, 0o755)
        # lintian takes a while: it runs beside the other checks.
        cls.lintian = None
        if shutil.which("lintian"):
            cls.lintian = subprocess.Popen(["lintian", "--fail-on", "error", "--tag-display-limit", "0", cls.deb],
                                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                           preexec_fn=die_with_parent)
            cls.addClassCleanup(end_process, cls.lintian, signal.SIGKILL, 5)

    @classmethod
    def make_certificate(cls):
        run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
             "-keyout", os.path.join(cls.root, "key.pem"), "-out", os.path.join(cls.root, "cert.pem")], timeout=30)

    @classmethod
    def make_data_source(cls):
        """The /etc/halv/odbc.ini of docs/production.md from the package's example: the
        password lives here, root-owned, readable by the service's group,
        beside the package's link to the system's driver list."""
        with open(os.path.join(cls.pkgroot, "usr/share/doc/halv/examples/odbc.ini")) as f:
            text = f.read()
        db = cls.database
        text = replace_all(text, "Port       = 5432", "Port       = " + db["port"])
        text = replace_all(text, "Database   = shop", "Database   = " + db["database"])
        text = replace_all(text, "Username   = shop", "Username   = " + db["user"])
        # An ini value runs to the end of its line: no quoting.
        text = replace_all(text, "Password   = change-me", "Password   = " + db["password"])
        cls.odbc_folder = os.path.join(cls.root, "etc-halv")
        os.makedirs(cls.odbc_folder, mode=0o750)
        drivers = os.readlink(os.path.join(cls.pkgroot, "etc/halv/odbcinst.ini"))
        if drivers != "../odbcinst.ini":
            raise AssertionError("etc/halv/odbcinst.ini points at " + drivers)
        os.symlink("/etc/odbcinst.ini", os.path.join(cls.odbc_folder, "odbcinst.ini"))
        cls.odbc_ini = os.path.join(cls.odbc_folder, "odbc.ini")
        with open(cls.odbc_ini, "w") as f:
            f.write(text)
        os.chmod(cls.odbc_ini, 0o640)
        if cls.as_nobody:
            os.chown(cls.odbc_folder, 0, cls.nogroup())
            os.chown(cls.odbc_ini, 0, cls.nogroup())

    @staticmethod
    def nogroup():
        import grp
        return grp.getgrnam("nogroup").gr_gid

    @classmethod
    def instance_env(cls, name, with_every_default, extra=None):
        """The environment halv@<name>.service gives its instance: the
        package's halv.env for every instance, then <name>.env with only
        what differs (its port, and here its document root), whose lines win
        (the steps of docs/production.md); STATE_DIRECTORY as StateDirectory= sets it."""
        unit = os.path.join(cls.pkgroot, "lib/systemd/system/halv@.service")
        files = unit_values(unit, "EnvironmentFile")
        if files != ["/etc/halv/halv.env", "/etc/halv/%i.env"]:
            raise AssertionError("halv@.service reads " + repr(files))
        shared = os.path.join(cls.root, "halv.env")
        if not os.path.exists(shared):
            with open(os.path.join(cls.pkgroot, "etc/halv/halv.env")) as f:
                env_text = f.read()
            env_text = replace_all(env_text, "ODBCSYSINI=/etc/halv", "ODBCSYSINI=" + cls.odbc_folder)
            env_text = replace_all(env_text, "/usr/lib/halv/", os.path.dirname(cls.halv) + "/")
            with open(shared, "w") as f:
                f.write(env_text)
        own = os.path.join(cls.root, name + ".env")
        if not os.path.exists(own):
            with open(own, "w") as f:
                f.write("HALVERN_PORT=%d\nHALVERN_DOCROOT=%s\n" % (free_port(), os.path.join(cls.root, "www-" + name)))
        # systemd hands the service the env files' values and little else.
        env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LANG": "C.UTF-8",
               "STATE_DIRECTORY": os.path.join(cls.root, "state-" + name)}
        env.update(read_env_file(shared, with_every_default))
        env.update(read_env_file(own, False))
        env.update(extra or {})
        return env

    @classmethod
    def unit_command(cls, key, state):
        unit = unit_settings(os.path.join(cls.pkgroot, "lib/systemd/system/halv@.service"))
        cmd = shlex.split(replace_all(unit[key], "/usr/lib/halv/halv", cls.halv))
        cwd = replace_all(unit["WorkingDirectory"], "/var/lib/halv/%i", state)
        if cls.as_nobody:
            cmd = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--no-new-privs"] + cmd
        return cmd, cwd

    @classmethod
    def start_instance(cls, name, with_every_default, extra=None):
        """One instance as halv@<name>.service starts it: the unit's check and
        start lines and working folder, its env files, as nobody."""
        docroot = os.path.join(cls.root, "www-" + name)
        state = os.path.join(cls.root, "state-" + name)
        os.makedirs(docroot)
        os.makedirs(state, mode=0o750)
        if cls.as_nobody:
            os.chown(state, 65534, cls.nogroup())
        files = dict(PAGES)
        files["instance.inc"] = '<%% Const INSTANCE = "%s" %%>' % name
        for file, text in files.items():
            with open(os.path.join(docroot, file), "w") as f:
                f.write(text)
        env = cls.instance_env(name, with_every_default, extra)
        port = int(env["HALVERN_PORT"])
        # ExecStartPre: the check must pass before the start.
        check, cwd = cls.unit_command("ExecStartPre", state)
        if check[-2:] != [cls.halv, "--check"]:
            raise AssertionError("halv@.service checks with " + repr(check))
        done = subprocess.run(check, capture_output=True, text=True, env=env, cwd=cwd, timeout=60)
        if done.returncode != 0:
            raise AssertionError("halv --check refused instance %s: %s%s" % (name, done.stdout, done.stderr))
        cmd, cwd = cls.unit_command("ExecStart", state)
        instance = Process("halv-" + name, cmd, os.path.join(cls.root, "halv-%s.log" % name), env, cwd)
        cls.addClassCleanup(lambda: instance.stop())
        if not wait_for_port(port, instance.proc, START_TIMEOUT):
            raise AssertionError("halv %s did not start: %s" % (name, instance.output()))
        instance.port = port
        instance.state = state
        cls.instances[name] = instance

    @classmethod
    def start_nginx(cls):
        with open(os.path.join(cls.pkgroot, "usr/share/doc/halv/examples/nginx-halv.conf")) as f:
            site = f.read()
        cls.https_port, cls.http_port = free_port(), free_port()
        site = replace_all(site, "127.0.0.1:5005", "127.0.0.1:%d" % cls.instances["a"].port)
        site = replace_all(site, "127.0.0.1:5006", "127.0.0.1:%d" % cls.instances["b"].port)
        site = replace_all(site, "listen 80;", "listen 127.0.0.1:%d;" % cls.http_port)
        site = replace_all(site, "listen 443 ssl", "listen 127.0.0.1:%d ssl" % cls.https_port)
        # Both addresses families are listened on; the test has loopback IPv4 only.
        site = replace_all(site, "listen [::]:80;", "")
        site = replace_all(site, "listen [::]:443 ssl http2;", "")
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
                + "events { worker_connections 1024; }\n"
                + "http {\n    access_log %s/access.log;\n%s    include %s/halv.conf;\n}\n"
                % (nginx_dir, temp, nginx_dir))
        conf = os.path.join(nginx_dir, "nginx.conf")
        with open(conf, "w") as f:
            f.write(main)
        cmd = [cls.nginx_bin, "-p", nginx_dir + "/", "-c", conf, "-e", os.path.join(nginx_dir, "error.log")]
        run(cmd + ["-t"], timeout=30)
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

    def nginx_upstream_errors(self):
        """What nginx logged about its upstreams: why a request failed."""
        with open(os.path.join(self.root, "nginx", "error.log"), errors="replace") as f:
            return "nginx: " + "".join(line for line in f if "upstream" in line)[-3000:]

    def direct(self, name):
        return socket.create_connection(("127.0.0.1", self.instances[name].port), timeout=IO_TIMEOUT)

    def through_nginx(self):
        s = socket.create_connection(("127.0.0.1", self.https_port), timeout=IO_TIMEOUT)
        return self.tls.wrap_socket(s, server_hostname="127.0.0.1")

    def restart(self, name):
        """systemctl restart: SIGTERM, wait for the exit, the same start line again."""
        instance = self.instances[name]
        self.assertEqual(instance.stop(signal.SIGTERM, 20), 0, instance.output()[-2000:])
        instance.start()
        self.assertTrue(wait_for_port(instance.port, instance.proc, START_TIMEOUT), instance.output()[-2000:])

    def test_0_package_holds_what_the_production_doc_says(self):
        with open(os.path.join(self.control, "control")) as f:
            control = f.read()
        depends = re.search(r"^Depends: (.*)$", control, re.M).group(1)
        for needed in ("adduser", "libodbc2", "libssl3", "libc6"):
            self.assertIn(needed, depends)
        with open(os.path.join(self.control, "conffiles")) as f:
            self.assertEqual(f.read().split(), ["/etc/halv/halv.env"])
        with open(os.path.join(self.control, "postinst")) as f:
            postinst = f.read()
        self.assertIn("if ! getent passwd halv > /dev/null; then\n        adduser --system --group --no-create-home "
                      "--home /nonexistent --shell /usr/sbin/nologin halv", postinst)
        self.assertIn("chown root:halv", postinst)
        self.assertIn("chmod 0640 /etc/halv/halv.env", postinst)
        with open(os.path.join(self.control, "postrm")) as f:
            self.assertNotRegex(f.read(), r"deluser|userdel")
        env = os.stat(os.path.join(self.pkgroot, "etc/halv/halv.env"))
        self.assertEqual(stat.S_IMODE(env.st_mode), 0o640)
        for path in ("usr/lib/halv/KELDB.CONNECTION.clsid", "usr/lib/halv/KELDB.dylib",
                     "lib/systemd/system/halv.service", "lib/systemd/system/halv@.service",
                     "usr/share/doc/halv/copyright"):
            self.assertTrue(os.path.exists(os.path.join(self.pkgroot, path)), path)
        # An upgrade stops nothing; it names the instances to restart.
        self.assertFalse(os.path.exists(os.path.join(self.control, "prerm")))
        self.assertIn("systemctl list-units --type=service --state=active", postinst)
        self.assertIn('echo "  sudo systemctl restart $unit"', postinst)
        # One version: the package's is the program's.
        version = re.search(r"^Version: (.*)$", control, re.M).group(1)
        done = subprocess.run([self.halv, "--version"], capture_output=True, text=True, timeout=30)
        self.assertEqual(done.stdout, "Halvern %s\n" % version)
        need(self.lintian, "lintian is missing: install the Debian package lintian")
        out, _ = self.lintian.communicate(timeout=300)
        self.assertEqual(self.lintian.returncode, 0, out)
        self.assertNotRegex(out, r"(?m)^E: ")
        self.assertNotIn("hardening-", out)

    def test_0_binaries_are_hardened(self):
        """Debian's hardening flags: stack canaries, checked copies, all
        relocations resolved at start and read-only, position-independent."""
        binaries = [self.halv] + [path for path in glob.glob(os.path.join(os.path.dirname(self.halv), "*.dylib"))
                                  if not os.path.islink(path)]
        self.assertGreaterEqual(len(binaries), 5)
        # A checked copy shows only where the compiler could not prove a
        # call's bounds, which a small library may never need: the program
        # and at least one library must show one, so the flag reached both.
        checked = set()
        for binary in binaries:
            with self.subTest(os.path.basename(binary)):
                dynamic = run(["readelf", "-d", "-W", binary])
                self.assertRegex(dynamic, r"\(FLAGS\)\s+BIND_NOW|\(FLAGS_1\)\s+Flags:.*\bNOW\b")
                self.assertIn("GNU_RELRO", run(["readelf", "-l", "-W", binary]))
                symbols = run(["readelf", "--dyn-syms", "-W", binary])
                self.assertIn("__stack_chk_fail", symbols)
                if re.search(r"__\w+_chk\b(?<!__stack_chk)", symbols):
                    checked.add(binary)
        self.assertIn(self.halv, checked)
        self.assertGreaterEqual(len(checked), 2)
        self.assertIn("PIE", run(["readelf", "-d", "-W", self.halv]))
        self.assertIn("DYN (Position-Independent Executable file)", run(["readelf", "-h", "-W", self.halv]))

    def test_0_check_names_what_a_start_would_refuse(self):
        """halv --check with the instance's environment, as the unit's
        ExecStartPre runs it (each instance passed it before its start)."""
        env = self.instance_env("a", True)
        check, cwd = self.unit_command("ExecStartPre", self.instances["a"].state)
        cases = [
            ("a misspelt name", {"HALVERN_PROT": "25099"}, 1, "unknown setting HALVERN_PROT (did you mean HALVERN_PORT?)"),
            ("a bad value", {"HALVERN_LISTEN_BACKLOG": "0", "KELDB_POOL_MAX_IDLE": "-1"}, 1,
             "invalid HALVERN_LISTEN_BACKLOG\ninvalid KELDB_POOL_MAX_IDLE\n"),
            ("the shipped file", {}, 0, ""),
        ]
        for name, extra, code, err in cases:
            with self.subTest(name):
                done = subprocess.run(check, capture_output=True, text=True, cwd=cwd, timeout=60,
                                      env=dict(env, **extra))
                self.assertEqual(done.returncode, code, done.stdout + done.stderr)
                self.assertIn(err, done.stderr)
                if code == 0:
                    self.assertIn("\nHALVERN_PORT=%d\n" % self.instances["a"].port, done.stdout)
                    self.assertIn("data sources %s/odbc.ini: shop (PostgreSQL Unicode)" % self.odbc_folder,
                                  done.stdout)
                    self.assertIn("sessions are kept across a restart in %s/sessions" % self.instances["a"].state,
                                  done.stdout)
                    self.assertIn("check passed", done.stdout)
                self.assertNotIn(self.database["password"], done.stdout + done.stderr)

    def test_0_units_verify(self):
        analyze = shutil.which("systemd-analyze")
        need(analyze, "systemd-analyze is missing: install the Debian package systemd")
        units = os.path.join(self.root, "units")
        os.makedirs(units)
        for unit, instance in (("halv.service", "halv.service"), ("halv@.service", "halv@a.service")):
            with self.subTest(unit):
                with open(os.path.join(self.pkgroot, "lib/systemd/system", unit)) as f:
                    text = f.read()
                # journald's rate limit stays: the units do not lift it.
                self.assertNotIn("LogRateLimit", text)
                with open(os.path.join(units, unit), "w") as f:
                    f.write(replace_all(text, "/usr/lib/halv/halv", self.halv))
                done = subprocess.run([analyze, "verify", "--man=no", os.path.join(units, instance)],
                                      capture_output=True, text=True, timeout=60)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                # A misspelt directive is only a warning, naming the file.
                warnings = [line for line in done.stderr.splitlines() if unit in line]
                self.assertEqual(warnings, [])

    def test_1_page_over_https_names_the_visitor(self):
        timing = "/count.asp?ombrisa_phase_timing=1&ombrisa_engine_timing=1&ombrisa_runtime_timing=1"
        # Forged headers from the visitor: nginx sets its own over them.
        status, headers, body, set_cookies = Visitor(self, {"halvroute": "b"}).get(
            timing, headers={"X-Real-IP": "127.0.0.1", "X-Forwarded-Proto": "http"})
        self.assertEqual(status, 200, body)
        self.assertEqual(body, "instance=b n=1 remote=%s https=on" % VISITOR)
        self.assertEqual(headers.get("Strict-Transport-Security"), "max-age=31536000")
        for name, value in SECURITY_HEADERS:
            self.assertEqual(headers.get(name), value, name)
        self.assertEqual(headers.get("Server"), "nginx")  # no version
        session = cookie_line(set_cookies, "OMBRISASESSIONID")
        self.assertIsNotNone(session, set_cookies)
        self.assertTrue(has_attribute(session, "secure"), session)
        self.assertEqual([h for h in headers if h.lower().startswith("x-ombrisa-")], [])
        # The request log names the visitor too.
        logged = r"\[req \d+\] GET /count\.asp\S* from %s -> 200" % re.escape(VISITOR)
        self.assertRegex(self.instances["b"].output_matching(logged), logged)
        # Straight to halv from an address it does not trust: the same
        # headers change nothing.
        forged = "X-Real-IP: 127.0.0.1\r\nX-Forwarded-Proto: https\r\n"
        self.assertEqual(direct_get(self.instances["a"].port, "/count.asp", STRANGER, forged),
                         (200, "instance=a n=1 remote=%s https=off" % STRANGER))
        # halv itself adds the diagnostics.
        with self.direct("a") as s:
            s.sendall(("GET %s HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n" % timing).encode())
            head = b""
            while b"\r\n\r\n" not in head:
                chunk = s.recv(65536)
                if not chunk:
                    break
                head += chunk
        self.assertIn("x-ombrisa-phasetiming:", head.split(b"\r\n\r\n")[0].decode().lower())
        # nginx's own answers carry HSTS too; plain HTTP is sent to HTTPS.
        with self.through_nginx() as s:
            s.sendall(b"POST /echo.asp HTTP/1.1\r\nHost: t\r\nContent-Length: 2000000\r\nConnection: close\r\n\r\n")
            answer = s.recv(65536)
        self.assertTrue(answer.startswith(b"HTTP/1.1 413 "), answer)
        self.assertIn(b"\r\nStrict-Transport-Security: max-age=31536000\r\n", answer)
        for name, value in SECURITY_HEADERS:
            self.assertIn(("\r\n%s: %s\r\n" % (name, value)).encode(), answer)
        self.assertIn(b"\r\nServer: nginx\r\n", answer)
        conn = http.client.HTTPConnection("127.0.0.1", self.http_port, timeout=IO_TIMEOUT)
        try:
            conn.request("GET", "/count.asp")
            response = conn.getresponse()
            response.read()
            self.assertEqual(response.status, 301)
            self.assertTrue(response.getheader("Location").startswith("https://"), response.getheader("Location"))
        finally:
            conn.close()

    def test_1_health_and_status(self):
        """The host answers both paths itself (the shipped halv.env sets them);
        the status only to a local client, never as the proxy names a visitor,
        and nginx answers 404 for both from outside."""
        port = self.instances["a"].port
        self.assertEqual(direct_get(port, "/halv-health"), (200, "ok\n"))
        status, body = direct_get(port, "/halv-status", VISITOR)
        self.assertEqual(status, 200, body)
        self.assertTrue(body.startswith("halvern "), body)
        for line in ("pid: %d" % self.instances["a"].proc.pid, "pages_running: ", "sessions: ",
                     "database_connections: ", "memory_resident_bytes: "):
            self.assertIn("\n" + line, body)
        # From the trusted proxy (127.0.0.1): the visitor it names decides.
        cases = [
            ("a visitor on another machine", "X-Real-IP: 203.0.113.9\r\n", 404),
            ("no visitor named: never the proxy's own address", "", 404),
            ("a visitor on this machine", "X-Real-IP: 127.0.0.1\r\n", 200),
        ]
        for name, headers, expected in cases:
            with self.subTest(name):
                self.assertEqual(direct_get(port, "/halv-status", "127.0.0.1", headers)[0], expected)
        for path in ("/halv-health", "/halv-status"):
            with self.subTest("through nginx " + path):
                status, headers, body, set_cookies = Visitor(self).get(path)
                self.assertEqual(status, 404, body)
                self.assertIsNone(cookie_line(set_cookies, "halvroute"))

    def test_1_tls_profile(self):
        def handshake(*options):
            done = subprocess.run(["openssl", "s_client", "-connect", "127.0.0.1:%d" % self.https_port,
                                   "-servername", "127.0.0.1"] + list(options),
                                  input="", capture_output=True, text=True, timeout=30)
            match = re.search(r"Cipher is (\S+)", done.stdout)
            return match.group(1) if match and match.group(1) != "(NONE)" else None
        cases = [
            ("TLS 1.2 AES-GCM", ["-tls1_2", "-cipher", "ECDHE-ECDSA-AES128-GCM-SHA256"], True),
            ("TLS 1.2 ChaCha20", ["-tls1_2", "-cipher", "ECDHE-ECDSA-CHACHA20-POLY1305"], True),
            ("TLS 1.2 CBC refused", ["-tls1_2", "-cipher", "ECDHE-ECDSA-AES128-SHA"], False),
            ("TLS 1.2 CBC SHA-256 refused", ["-tls1_2", "-cipher", "ECDHE-ECDSA-AES256-SHA384"], False),
            ("TLS 1.3", ["-tls1_3"], True),
        ]
        for name, options, accepted in cases:
            with self.subTest(name):
                self.assertEqual(handshake(*options) is not None, accepted)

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

    def test_3_database_through_a_data_source_outside_the_site(self):
        # No page, include or file of the sites holds the password.
        for name in "ab":
            for file in os.listdir(os.path.join(self.root, "www-" + name)):
                with open(os.path.join(self.root, "www-" + name, file)) as f:
                    self.assertNotIn(self.database["password"], f.read(), file)
        self.assertEqual(stat.S_IMODE(os.stat(self.odbc_ini).st_mode), 0o640)
        token = "written-%d" % os.getpid()
        status, _, body, _ = Visitor(self, {"halvroute": "a"}).get("/shared.asp?put=" + token)
        self.assertEqual((status, body), (200, "stored by a"))
        status, _, body, _ = Visitor(self, {"halvroute": "b"}).get("/shared.asp")
        self.assertEqual((status, body), (200, "read by b: " + token))

    def test_3_database_wait_ends_at_the_script_timeout(self):
        started = time.monotonic()
        status, body = direct_get(self.instances["c"].port, "/wait.asp?timeout=3&seconds=12")
        took = time.monotonic() - started
        self.assertEqual(status, 500, body)
        # At about 3 s, not when the 12-second statement would have ended.
        self.assertGreater(took, 2.5)
        self.assertLess(took, 9)
        # The instance goes on serving database pages.
        self.assertEqual(direct_get(self.instances["c"].port, "/wait.asp?timeout=30&seconds=0"), (200, "waited"))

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

    def test_5_restarts_under_load_lose_no_request_and_no_session(self):
        """systemctl restart halv@b five times while visitors send GETs and
        POSTs through nginx, half of them routed to b: none fails. Visitors
        whose sessions live on b and who come back after the restarts find
        them as they left them: their values, with their types (an object
        stored with Set is not kept), and their timeout."""
        resting = []
        for number in range(40):
            visitor = Visitor(self, {"halvroute": "b"})
            self.assertEqual((visitor.count(), visitor.count()), (("b", 1), ("b", 2)), "visitor %d" % number)
            status, _, before, _ = visitor.get("/typed.asp")
            self.assertEqual((status, before), (200, "b|Double 19.99|Date|Boolean True|Zo\u00eb|45"))
            resting.append(visitor)
        stop = threading.Event()
        lock = threading.Lock()
        done = {"GET": 0, "POST": 0}
        failures = []

        def visitor(number):
            cookies = {"halvroute": "b"} if number % 2 == 0 else {}
            body = ("field=%d&" % number * 200).encode()
            while not stop.is_set():
                for method in ("GET", "POST"):
                    try:
                        if method == "GET":
                            status, _, text, _ = Visitor(self, cookies).get("/count.asp")
                            good = status == 200 and text.startswith("instance=")
                        else:
                            status, _, text, _ = Visitor(self, cookies).request(
                                "POST", "/echo.asp", body=body,
                                headers={"Content-Type": "application/x-www-form-urlencoded"})
                            good = status == 200 and text == "received %d" % len(body)
                        if not good:
                            raise AssertionError("%d %s" % (status, text[:200]))
                        with lock:
                            done[method] += 1
                    except Exception as error:
                        with lock:
                            failures.append("%s: %r" % (method, error))
        threads = [threading.Thread(target=visitor, args=(n,), daemon=True) for n in range(16)]
        for thread in threads:
            thread.start()
        try:
            time.sleep(0.5)
            for _ in range(5):
                self.restart("b")
                time.sleep(0.3)
        finally:
            stop.set()
            for thread in threads:
                thread.join(30)
        self.assertEqual(failures, [], self.nginx_upstream_errors())
        self.assertGreater(done["GET"], 100)
        self.assertGreater(done["POST"], 100)
        lost = []
        for number, visitor in enumerate(resting):
            seen = visitor.count()
            _, _, typed, _ = visitor.get("/typed.asp")
            if seen != ("b", 3) or typed != "b|Double 19.99|Date|Boolean True|Zo\u00eb|45":
                lost.append("visitor %d: %r %r" % (number, seen, typed))
        self.assertEqual(lost, [])
        log = self.instances["b"].output()
        written = re.findall(r"\[halvern\] stopped: .* (\d+) sessions written to %s/sessions/sessions\.bin \((\d+) "
                             r"objects stored with Set not kept\)" % re.escape(self.instances["b"].state), log)
        self.assertEqual(len(written), 5, log[-3000:])
        # The first stop had every resting visitor's connection object to leave out.
        self.assertGreaterEqual(int(written[0][0]), len(resting))
        self.assertGreaterEqual(int(written[0][1]), len(resting))
        self.assertEqual(len(re.findall(r"\[halvern\] sessions restored: \d+ from ", log)), 5, log[-3000:])

    def test_6_sighup_changes_nothing(self):
        instance = self.instances["a"]
        instance.proc.send_signal(signal.SIGHUP)
        line = "[halvern] SIGHUP: nothing reloaded (settings are read at start; a restart applies them)"
        deadline = time.monotonic() + 5
        while line not in instance.output() and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertIn(line, instance.output())
        self.assertIsNone(instance.proc.poll())
        self.assertEqual(Visitor(self, {"halvroute": "a"}).count()[0], "a")

    def test_7_instance_stopped(self):
        # A visitor whose session lives on b: nginx never takes an instance
        # for down (max_fails=0), so new visitors reach b again at once
        # after the restarts.
        deadline = time.monotonic() + 3
        while True:
            visitor = Visitor(self)
            if visitor.count()[0] == "b" or time.monotonic() > deadline:
                break
            time.sleep(0.2)
        self.assertEqual(visitor.count(), ("b", 2))
        old_session = visitor.cookies["OMBRISASESSIONID"]
        self.assertEqual(self.instances["b"].stop(), 0, self.instances["b"].output()[-2000:])
        # b's sessions wait in its state folder for its next start, readable by
        # the service's user alone.
        folder = os.path.join(self.instances["b"].state, "sessions")
        for path, mode in ((folder, 0o700), (os.path.join(folder, "sessions.bin"), 0o600)):
            st = os.lstat(path)
            self.assertEqual(stat.S_IMODE(st.st_mode), mode, path)
            if self.as_nobody:
                self.assertEqual(st.st_uid, 65534, path)
        # Its session is gone with b: a new one on a, not an error page.
        self.assertEqual(visitor.count(), ("a", 1))
        self.assertNotEqual(visitor.cookies["OMBRISASESSIONID"], old_session)
        self.assertEqual(visitor.cookies["halvroute"], "a")
        self.assertEqual(visitor.count(), ("a", 2))
        for _ in range(4):
            self.assertEqual(Visitor(self).count(), ("a", 1))

    def test_8_stop_during_a_database_wait_keeps_to_the_grace(self):
        instance = self.instances["c"]
        result = {}

        def wait_page():
            try:
                result["answer"] = direct_get(instance.port, "/wait.asp?timeout=100&seconds=45", timeout=30)
            except OSError as error:
                result["answer"] = repr(error)
        waiter = threading.Thread(target=wait_page, daemon=True)
        waiter.start()
        time.sleep(1)
        started = time.monotonic()
        instance.proc.send_signal(signal.SIGTERM)
        instance.proc.wait(30)
        took = time.monotonic() - started
        waiter.join(10)
        self.assertEqual(instance.proc.returncode, 0, instance.output()[-2000:])
        # The grace (10 s), then the statement is cancelled and halv exits
        # within a second more, not when the 45-second statement would end.
        self.assertGreater(took, 9)
        self.assertLess(took, 11.5)
        self.assertEqual(result.get("answer", (None,))[0], 503, result)
        # The page cut short is named, and counted in the stop's last line.
        log = instance.output()
        self.assertIn("[halvern] warning: page /wait.asp was still running when the stop's grace ended: "
                      "interrupted, answered 503\n", log)
        self.assertRegex(log, r"\[halvern\] stopping on SIGTERM: \d+ connections open, 1 pages running, ")
        self.assertRegex(log, r"\[halvern\] stopped: Halvern [0-9.]+ pid %d, \d+ connections drained, 1 pages "
                              r"interrupted, " % instance.proc.pid)

    def test_8_log_lines_say_what_happened(self):
        """On an instance of its own, outside nginx, with its request log: a
        missing page is a request line and no error; a script timeout names
        the page, its line and the limit; start and stop lines carry the
        version and pid and what the stop did; a session file that cannot be
        read is dropped with a warning, and the start goes on."""
        self.start_instance("d", with_every_default=False, extra={"HALVERN_ENABLE_REQUEST_LOG": "on"})
        instance = self.instances["d"]
        version = subprocess.run([self.halv, "--version"], capture_output=True, text=True,
                                 timeout=30).stdout.split()[1]
        self.assertEqual(direct_get(instance.port, "/software.asp"), (200, "Halvern/" + version))
        self.assertEqual(direct_get(instance.port, "/missing.asp")[0], 404)
        started = time.monotonic()
        self.assertEqual(direct_get(instance.port, "/loop.asp")[0], 500)
        self.assertLess(time.monotonic() - started, 5)
        log = instance.output_matching(r"script timeout after")
        # A line of the loop (lines 3 to 5), wherever the watchdog found it.
        self.assertRegex(log, r"\[ombrisa\] error: script timeout after 1 s at /loop\.asp, line [345]\n")
        self.assertRegex(log, r"\[req \d+\] GET /missing\.asp from 127\.0\.0\.1 -> 404 in \d+ms ombrisa\n")
        self.assertNotRegex(log, r"\[ombrisa\] .*missing\.asp")
        self.assertNotIn("[ombrisa] error: Not Found", log)
        self.assertRegex(log, r"\[halvern\] startup version=%s pid=%d " % (re.escape(version), instance.proc.pid))

        pid = instance.proc.pid
        self.assertEqual(instance.stop(), 0)
        log = instance.output()
        self.assertRegex(log, r"\[halvern\] stopping on SIGTERM: 0 connections open, 0 pages running, 0 waiting "
                              r"for a worker\n")
        self.assertRegex(log, r"\[halvern\] stopped: Halvern %s pid %d, 0 connections drained, 0 pages interrupted, "
                              r"\d+ sessions written to %s/sessions/sessions\.bin \(0 objects stored with Set not "
                              r"kept\) in \d+ ms\n" % (re.escape(version), pid, re.escape(instance.state)))
        # Cut short, as a full disk or a crash in the middle would leave it.
        path = os.path.join(instance.state, "sessions", "sessions.bin")
        with open(path, "rb") as f:
            whole = f.read()
        with open(path, "wb") as f:
            f.write(whole[:len(whole) // 2])
        instance.start()
        self.assertTrue(wait_for_port(instance.port, instance.proc, START_TIMEOUT), instance.output()[-2000:])
        self.assertIn("[halvern] warning: session file %s not read: cut short; starting without sessions\n" % path,
                      instance.output())
        self.assertFalse(os.path.exists(path))
        self.assertEqual(direct_get(instance.port, "/halv-health"), (200, "ok\n"))

    def test_9_page_longer_than_nginx_default_timeout(self):
        self.slow_thread.join(SLOW_PAGE_SECONDS + 40)
        self.assertFalse(self.slow_thread.is_alive(), "the slow page never answered")
        self.assertNotIn("error", self.slow, self.slow)
        self.assertEqual((self.slow["status"], self.slow["body"]), (200, "slow page done by a"))
        self.assertGreater(self.slow["seconds"], 60)

    def test_9z_nginx_answers_502_without_a_route_cookie(self):
        """With every instance down nginx answers 502 itself: that answer
        must not send the visitor to an instance that did not answer."""
        self.assertEqual(self.instances["a"].stop(), 0)
        status, headers, _, set_cookies = Visitor(self, {"halvroute": "a"}).get("/count.asp")
        self.assertEqual(status, 502)
        self.assertIsNone(cookie_line(set_cookies, "halvroute"), set_cookies)
        for name, value in SECURITY_HEADERS:
            self.assertEqual(headers.get(name), value, name)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--cpack", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
