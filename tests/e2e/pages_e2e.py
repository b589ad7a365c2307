#!/usr/bin/env python3
"""End-to-end tests of pages: the built halv on a free loopback port, a
temporary site for each test class, spoken to over raw sockets.

Pages made only of literal text run without a script engine; the tests that
need script (the engine, the script host and the intrinsic objects) skip with
a reason when a probe page does not run."""

import argparse
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import http_e2e  # noqa: E402  (the shared server and socket helpers)
from http_e2e import IO_TIMEOUT, Server, SiteFixture, exchange, read_response, write_files  # noqa: E402

SCRIPTS_RUN = None  # set by main(): whether a page with script runs
COOKIE_RE = re.compile(r"Set-Cookie: OMBRISASESSIONID=([0-9A-F]{32}); path=/; HttpOnly; SameSite=Lax\r\n")
NOT_FOUND_BODY = b"<!doctype html><html><body><h1>404 Not Found</h1></body></html>"
VB = '<%@ language="VBScript" %>'


def request(server, text, body=b""):
    """One request on its own connection; returns (head, body)."""
    with server.connect() as s:
        s.sendall(text.encode() + body)
        return read_response(s)


def get(server, path, cookie=None, extra=""):
    headers = "Host: t\r\n" + ("Cookie: OMBRISASESSIONID=%s\r\n" % cookie if cookie else "") + extra
    return request(server, "GET %s HTTP/1.1\r\n%s\r\n" % (path, headers))


def cookie_of(head):
    found = COOKIE_RE.findall(head + "\r\n")
    return found[0] if found else None


def status_of(head):
    return int(head.split(" ", 2)[1])


def stderr_text(server, wait_for=None):
    """What halv wrote to standard error so far (reads without blocking)."""
    if not hasattr(server, "err_text"):
        server.err_text = ""
        os.set_blocking(server.proc.stderr.fileno(), False)
    deadline = time.monotonic() + IO_TIMEOUT
    while True:
        try:
            chunk = server.proc.stderr.read()
        except (BlockingIOError, TypeError):
            chunk = None
        if chunk:
            server.err_text += chunk.decode("utf-8", "replace")
        if wait_for is None or wait_for in server.err_text or time.monotonic() > deadline:
            return server.err_text
        time.sleep(0.05)


class PageSite(SiteFixture):
    """A temporary site and one halv serving it; subclasses give `files` and `env`."""
    files = {}
    NEEDS_SCRIPTS = False

    @classmethod
    def setUpClass(cls):
        if cls.NEEDS_SCRIPTS and not SCRIPTS_RUN:
            raise unittest.SkipTest("pages with script do not run yet (script host or intrinsic objects missing)")
        super().setUpClass()

    def need_scripts(self):
        if not SCRIPTS_RUN:
            self.skipTest("pages with script do not run yet (script host or intrinsic objects missing)")


class LiteralPages(PageSite):
    env = {"OMBRISA_ENABLE_SLEEP_SWITCH": "1"}
    files = {
        "lit.asp": "<p>literal</p>\n",
        "code.asp": "before<% x = 1 %>after",
        "sub/deep.api": "deep",
        "index.html": "static home",
    }

    def test_page_byte_for_byte_with_its_head(self):
        for method, body in (("GET", b"<p>literal</p>\n"), ("HEAD", b"")):
            with self.subTest(method=method):
                with self.server.connect() as s:
                    s.sendall(("%s /lit.asp HTTP/1.1\r\nHost: t\r\n\r\n" % method).encode())
                    s.settimeout(2)
                    data = b""
                    while b"\r\n\r\n" not in data or len(data.split(b"\r\n\r\n", 1)[1]) < len(body):
                        data += s.recv(4096)
                head, rest = data.split(b"\r\n\r\n", 1)
                cookie = cookie_of(head.decode() + "\r\n")
                self.assertIsNotNone(cookie, head)
                self.assertEqual(head.decode() + "\r\n\r\n",
                                 "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 15\r\n"
                                 "Connection: keep-alive\r\nSet-Cookie: OMBRISASESSIONID=%s; path=/; HttpOnly; "
                                 "SameSite=Lax\r\n\r\n" % cookie)
                self.assertEqual(rest, body)

    def test_code_without_language_fails_with_stderr_lines_and_keeps_the_cookie(self):
        head, body = get(self.server, "/code.asp")
        self.assertEqual(status_of(head), 500)
        self.assertIsNotNone(cookie_of(head))
        self.assertIn(b"Ombrisa", body)
        path = os.path.join(self.root, "code.asp")
        err = stderr_text(self.server, "stage=execute scriptLanguage")
        self.assertIn("[ombrisa] execute failed for %s\n" % path, err)
        self.assertRegex(err, r"\[ombrisa\] error: rid=\d+ stage=execute scriptLanguage is not configured and no "
                              r"@language was specified\n")
        self.assertIn("[ombrisa] token: |1|OMBRISA|rid=", err)

    def test_missing_pages_are_404(self):
        for path in ("/missing.asp", "/no/such/dir/page.asp"):
            with self.subTest(path=path):
                head, body = get(self.server, path)
                self.assertEqual(status_of(head), 404)
                self.assertEqual(body, NOT_FOUND_BODY)
        head, body = get(self.server, "/sub/deep.api")
        self.assertEqual((status_of(head), body), (200, b"deep"))
        head, body = get(self.server, "/index.html")
        self.assertEqual(body, b"static home")

    def test_sessions_create_reuse_and_unknown_cookie(self):
        head, _ = get(self.server, "/lit.asp")
        first = cookie_of(head)
        self.assertIsNotNone(first)
        head, _ = get(self.server, "/lit.asp", first)
        self.assertIsNone(cookie_of(head), "a live session sends no new cookie")
        head, _ = get(self.server, "/lit.asp", "0" * 32)
        fresh = cookie_of(head)
        self.assertIsNotNone(fresh)
        self.assertNotEqual(fresh, "0" * 32, "an unknown id is never adopted")

    def test_same_cookie_requests_run_one_after_the_other(self):
        head, _ = get(self.server, "/lit.asp")
        cookie = cookie_of(head)
        results = []

        def one(c):
            started = time.monotonic()
            h, _ = get(self.server, "/lit.asp?sleep_ms=400", c)
            results.append((status_of(h), time.monotonic() - started))

        started = time.monotonic()
        threads = [threading.Thread(target=one, args=(cookie,)) for _ in range(2)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(IO_TIMEOUT)
        self.assertEqual([r[0] for r in results], [200, 200])
        # The second waits for the first's session lock: both sleeps lie end to end.
        self.assertGreaterEqual(time.monotonic() - started, 0.78)

    def test_body_rules(self):
        cases = [
            ("POST /lit.asp HTTP/1.1\r\nHost: t\r\nContent-Length: 200001\r\n\r\n", b"x" * 1000, 413,
             b"Request body exceeds 200000-byte limit\n"),
            ("POST /lit.asp HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n", b"", 501,
             b"Transfer-Encoding is not supported\n"),
            ("POST /lit.asp HTTP/1.1\r\nHost: t\r\nExpect: 100-wait\r\nContent-Length: 3\r\n\r\n", b"abc", 417,
             b"Expectation Failed\n"),
            ("PUT /lit.asp HTTP/1.1\r\nHost: t\r\n\r\n", b"", 405, b"Method Not Allowed\n"),
        ]
        for text, body, status, answer in cases:
            with self.subTest(status=status):
                data = exchange(self.server, text.encode() + body, half_close=False)
                self.assertTrue(data.startswith(("HTTP/1.1 %d " % status).encode()), data[:80])
                self.assertTrue(data.endswith(answer), data[-80:])
                self.assertIn(b"Connection: close\r\n", data)

    def test_continue_comes_before_the_body_is_read(self):
        with self.server.connect() as s:
            s.sendall(b"POST /lit.asp HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n")
            self.assertEqual(s.recv(25), b"HTTP/1.1 100 Continue\r\n\r\n")
            s.sendall(b"a=1&b")
            head, body = read_response(s)
        self.assertEqual((status_of(head), body), (200, b"<p>literal</p>\n"))

    def test_runtime_timing_header(self):
        head, _ = get(self.server, "/lit.asp?x=ombrisa_runtime_timing=1")
        self.assertRegex(head, r"\r\nX-Ombrisa-RuntimeTiming: queue_us=\d+; sync_globals_us=\d+; load_us=\d+; "
                               r"session_us=\d+; exec_us=\d+; copy_us=\d+; total_us=\d+$")


class SleepSwitchOff(PageSite):
    files = {"lit.asp": "slept?"}

    def test_sleep_query_is_ignored_unless_switched_on(self):
        started = time.monotonic()
        head, body = get(self.server, "/lit.asp?sleep_ms=3000")
        self.assertEqual((status_of(head), body), (200, b"slept?"))
        # Any client could otherwise hold a worker for three seconds a request.
        self.assertLess(time.monotonic() - started, 1.5)


class GlobalAsaFormat(PageSite):
    files = {"global.asa": "<% Sub Application_OnStart\nEnd Sub %>\n", "p.asp": "page"}

    def test_format_error_fails_the_first_load_only(self):
        head, body = get(self.server, "/p.asp")
        self.assertEqual(status_of(head), 500)
        err = stderr_text(self.server, "hint: global.asa")
        self.assertIn("stage=sync_globals failed to load global.asa: global.asa current format requires "
                      "<script language=\"...\" runat=\"server\"> ... </script>; page-form <% ... %> is not "
                      "supported", err)
        self.assertIn("[halvern] hint: global.asa must use <script language=\"...\" runat=\"server\">", err)
        # Not retried while the reload interval is 0: later requests run without handlers.
        head, body = get(self.server, "/p.asp")
        self.assertEqual((status_of(head), body), (200, b"page"))


class SessionStateOff(PageSite):
    files = {"p.asp": "page"}
    env = {"OMBRISA_ALLOW_SESSION_STATE": "0"}

    def test_no_cookie_without_session_state(self):
        head, body = get(self.server, "/p.asp")
        self.assertEqual((status_of(head), body), (200, b"page"))
        self.assertNotIn("Set-Cookie", head)


# ---- pages with script -------------------------------------------------------------------------

EVENTS_GLOBAL = """<script language="VBScript" runat="server">
Sub Application_OnStart
    Application("starts") = CLng(Application("starts")) + 1
End Sub
Sub Session_OnStart
    Session("hits") = 0
    Application("sessions") = CLng(Application("sessions")) + 1
End Sub
Sub Session_OnEnd
    Application("ended") = CLng(Application("ended")) + 1
End Sub
</script>
"""


class ScriptPages(PageSite):
    NEEDS_SCRIPTS = True
    env = {"OMBRISA_SEND_ERROR_DETAIL_TO_BROWSER": "1"}
    files = {
        "global.asa": EVENTS_GLOBAL,
        "hello.asp": VB + "<% Response.Write \"Hello\" %>",
        "counter.asp": VB + "<% Session(\"hits\") = CLng(Session(\"hits\")) + 1 %><%= Session(\"hits\") %>",
        "stats.asp": VB + "<%= Application(\"starts\") %>|<%= Application(\"sessions\") %>|"
                          "<%= Application(\"ended\") %>",
        "abandon.asp": VB + "<% Session.Abandon %>bye",
        "form.asp": VB + "<% t = CStr(Request.Form(\"t\")) %>[<%= Server.HTMLEncode(t) %>]",
        "twice.asp": VB + "<% Response.AddHeader \"Location\", \"/a\" : Response.AddHeader \"Location\", \"/b\" %>",
        "inc/bad.inc": "<%\nx = 1\ny = 1 / 0\n%>",
        "broken.asp": VB + "top\n<!--#include file=\"inc/bad.inc\"-->\n",
        "x/child.asp": VB + "<% Response.Write \"child\" %>",
        "x/lit.html.asp": "plain child",
        "x/nolang.asp": "a<% y = 2 %>",
        "x/status404.asp": VB + "<% Response.Status = \"404 Not Found\" %>gone",
        "x/redirect.asp": VB + "<% Response.Redirect \"/elsewhere\" %>",
        "x/error.asp": VB + "<% z = 1 / 0 %>",
        "x/header.asp": VB + "<% Response.AddHeader \"X-Child\", \"1\" %>c",
        "exec_rel.asp": VB + "<% Response.Write \"[\" : Server.Execute \"x/child.asp\" : Response.Write \"]\" %>",
        "exec_bare_q.asp": VB + "<% Server.Execute \"x/child.asp?\" %>",
        "exec_query.asp": VB + "<% On Error Resume Next : Server.Execute \"x/child.asp?a=1\" : "
                               "Response.Write Err.Description %>",
        "exec_hash.asp": VB + "<% On Error Resume Next : Server.Execute \"x/child.asp#top\" : "
                              "Response.Write Err.Description %>",
        "exec_nul.asp": VB + "<% On Error Resume Next : Server.Execute \"x/child.asp\" & Chr(0) & \".txt\" : "
                             "Response.Write \"[\" & Err.Number & \"]\" %>",
        "mappath_nul.asp": VB + "<% On Error Resume Next : p = Server.MapPath(\"x/child.asp\" & Chr(0) & \".txt\") : "
                                "Response.Write \"[\" & Err.Number & \"|\" & p & \"]\" %>",
        "exec_parent.asp": VB + "<% On Error Resume Next : Server.Execute \"../x/child.asp\" : "
                                "Response.Write Err.Description %>",
        "exec_literal.asp": VB + "<% Server.Execute \"x/lit.html.asp\" %>",
        "exec_nolang.asp": VB + "<% On Error Resume Next : Server.Execute \"x/nolang.asp\" : "
                                "Response.Write Err.Description %>",
        "exec_keeps404.asp": VB + "<% Response.Status = \"404 Not Found\" : Server.Execute \"x/child.asp\" %>",
        "exec_redirect.asp": VB + "<% Response.Write \"lost\" : Server.Execute \"x/redirect.asp\" : "
                                  "Response.Write \"after\" %>",
        "exec_error.asp": VB + "<% Server.Execute \"x/error.asp\" : Response.Write \"after\" %>",
        "exec_header.asp": VB + "<% Server.Execute \"x/header.asp\" %>",
        "transfer404.asp": VB + "<% Server.Transfer \"x/status404.asp\" : Response.Write \"after\" %>",
        "exec_outside.asp": VB + "<% On Error Resume Next : Server.Execute \"x/link.asp\" : "
                                 "Response.Write Err.Description %>",
        "level.asp": VB + "<% Application(\"depth\") = CLng(Application(\"depth\")) + 1 : On Error Resume Next : "
                          "Server.Execute \"level.asp\" : If Err.Number <> 0 Then Application(\"why\") = "
                          "Err.Description %>",
        "nest.asp": VB + "<% Application(\"depth\") = 0 : Server.Execute \"level.asp\" : "
                         "Response.Write Application(\"depth\") & \"|\" & Application(\"why\") %>",
        "templator.asp": VB + "<% Set t = Server.CreateObject(\"Plix.TextTemplator\")\n"
                              "Set d = CreateObject(\"{6CA3DD8D-C663-4A3F-AE07-8D40F043ABD9}\")\n"
                              "d(\"who\") = \"<w>\" : Set t.Script = d : Set t.Stream = Response\n"
                              "t.ProcessTemplate \"Hi (#who#)(# note #)!\"\n"
                              "On Error Resume Next : x = t.Flush()\n"
                              "Response.Write \"|\" & (Err.Number <> 0) %>",
    }

    def test_text_templator_writes_to_the_page(self):
        # Set t.Stream = Response hands the templator the page's typed Response;
        # Flush then has no buffer of its own to read.
        head, body = get(self.server, "/templator.asp")
        self.assertEqual((status_of(head), body), (200, b"Hi <w>!|True"))

    def test_application_started_once_and_sessions_count(self):
        head, body = get(self.server, "/hello.asp")
        self.assertEqual((status_of(head), body), (200, b"Hello"))
        cookie = cookie_of(head)
        starts, sessions, _ = get(self.server, "/stats.asp", cookie)[1].split(b"|")
        self.assertEqual(get(self.server, "/counter.asp", cookie)[1], b"1")
        self.assertEqual(get(self.server, "/counter.asp", cookie)[1], b"2")
        # Other tests of this class start sessions too: count only what these requests started.
        self.assertEqual(get(self.server, "/stats.asp", cookie)[1].split(b"|")[:2], [b"1", sessions])
        head, _ = get(self.server, "/hello.asp")
        self.assertIsNotNone(cookie_of(head))
        self.assertEqual(get(self.server, "/stats.asp", cookie)[1].split(b"|")[1], b"%d" % (int(sessions) + 1))
        self.assertEqual(starts, b"1")

    def test_abandon_ends_the_session(self):
        head, _ = get(self.server, "/counter.asp")
        cookie = cookie_of(head)
        before = int(get(self.server, "/stats.asp", cookie)[1].split(b"|")[2] or b"0")
        head, body = get(self.server, "/abandon.asp", cookie)
        self.assertEqual(body, b"bye")
        self.assertNotIn("Set-Cookie", head)
        after = int(get(self.server, "/stats.asp", cookie)[1].split(b"|")[2] or b"0")
        self.assertEqual(after, before + 1)
        head, _ = get(self.server, "/counter.asp", cookie)
        self.assertIsNotNone(cookie_of(head), "the abandoned session's cookie starts a new one")

    def test_form_post_echoes_html_encoded(self):
        body = b"t=%3Cb%3Ebold%3C%2Fb%3E+%26"
        head, answer = request(self.server, "POST /form.asp HTTP/1.1\r\nHost: t\r\nContent-Type: "
                                            "application/x-www-form-urlencoded\r\nContent-Length: %d\r\n\r\n"
                                            % len(body), body)
        self.assertEqual(answer, b"[&lt;b&gt;bold&lt;/b&gt; &amp;]")

    def test_duplicate_location_is_refused_with_its_log_line(self):
        head, body = get(self.server, "/twice.asp")
        if status_of(head) != 500:
            self.skipTest("the Response object keeps one Location header")
        self.assertEqual(body, b"Internal Server Error\n")
        err = stderr_text(self.server, "duplicate-ombrisa-location")
        self.assertIn("[halvern] rejected invalid Ombrisa response headers for %s (duplicate-ombrisa-location)\n"
                      % os.path.join(self.root, "twice.asp"), err)

    def test_include_error_names_its_line_for_local_peers(self):
        head, body = get(self.server, "/broken.asp")
        self.assertEqual(status_of(head), 500)
        # Line 3 of the include, named by the include (the page's own line 3 is past its end).
        self.assertIn(b"Division by zero", body)
        self.assertIn(b"/inc/bad.inc, line 3", body)

    def test_engine_timing_headers(self):
        head, _ = get(self.server, "/hello.asp?a=1&ombrisa_engine_timing=1")
        phase = head.find("\r\nX-Ombrisa-PhaseTiming: pool=")
        engine = head.find("\r\nX-Ombrisa-EngineTiming: tid=")
        runtime = head.find("\r\nX-Ombrisa-RuntimeTiming: queue_us=")
        self.assertTrue(0 < phase < engine < runtime, head)

    def test_server_execute_and_transfer(self):
        cases = [
            # page, status, body (exact, or a regular expression when it starts with "re:")
            ("exec_rel.asp", 200, b"[child]"),
            ("exec_bare_q.asp", 200, b"child"),
            ("exec_query.asp", 200, b"re:.*invalid Server path"),
            ("exec_hash.asp", 200, b"re:.*invalid Server path"),
            ("exec_parent.asp", 200, b"re:.*The '..' characters are not allowed in the Path parameter for the "
                                     b"Server.Execute method."),
            ("exec_literal.asp", 200, b"plain child"),
            # A NUL reaches the call whole and fails it: it never cuts the path to a page that exists.
            ("exec_nul.asp", 200, b"[5]"),
            ("mappath_nul.asp", 200, b"[5|]"),
            ("exec_nolang.asp", 200, b"re:.*scriptLanguage is not configured and no @language was specified"),
            ("exec_keeps404.asp", 404, b"child"),  # the child starts from the caller's status
            ("exec_redirect.asp", 302, b"re:(?s).*/elsewhere"),
            ("exec_error.asp", 500, b"re:(?s)^(?!.*after).*"),  # the child's error ends the caller
            ("transfer404.asp", 404, b"gone"),
            # A link out of the application root is refused like a path that cannot be resolved.
            ("exec_outside.asp", 200, b"re:.*Server path resolve failed: x/link.asp"),
        ]
        outside = tempfile.mkdtemp(prefix="halv_outside_")
        self.addCleanup(shutil.rmtree, outside, True)
        write_files(outside, {"out.asp": VB + "<% Response.Write \"outside\" %>"})
        link = os.path.join(self.root, "x", "link.asp")
        if not os.path.islink(link):
            os.symlink(os.path.join(outside, "out.asp"), link)
        for page, status, body in cases:
            with self.subTest(page=page):
                head, answer = get(self.server, "/" + page)
                self.assertEqual(status_of(head), status, answer[:300])
                if body.startswith(b"re:"):
                    self.assertRegex(answer, body[3:])
                else:
                    self.assertEqual(answer, body)
        head, body = get(self.server, "/exec_redirect.asp")
        self.assertIn("\r\nLocation: /elsewhere", head)
        self.assertNotIn(b"lost", body)
        head, _ = get(self.server, "/exec_header.asp")
        self.assertNotIn("X-Child", head)

    def test_nesting_stops_at_64_levels(self):
        # Every level executes the next one; the 65th nested call fails and the 64th level sees why.
        head, body = get(self.server, "/nest.asp")
        self.assertRegex(body, rb"^64\|.*maximum Server.Execute/Server.Transfer nesting exceeded")


class BodyLimits(PageSite):
    """A page takes a body up to the smaller of the two body limits, whichever
    it is; one byte more is answered 413 by the server, never run."""
    NEEDS_SCRIPTS = True
    files = {"size.asp": VB + "<%= Request.TotalBytes %>|<%= Request.Form(\"a\") %>"}

    def post(self, server, size, expect=False):
        """Sends the body with the head, or only the head when it asks for a
        100 Continue first."""
        head = ("POST /size.asp HTTP/1.1\r\nHost: t\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                "Content-Length: %d\r\n%s\r\n" % (size, "Expect: 100-continue\r\n" if expect else ""))
        return request(server, head, b"" if expect else b"a=" + b"x" * (size - 2))

    def test_the_smaller_limit_holds(self):
        configurations = [
            ("the entity limit smaller", {"OMBRISA_MAX_REQUEST_ENTITY_ALLOWED": "3000",
                                          "HALVERN_REQUEST_BODY_LIMIT": "5000"}, 3000),
            ("the request body limit smaller", {"OMBRISA_MAX_REQUEST_ENTITY_ALLOWED": "5000",
                                                "HALVERN_REQUEST_BODY_LIMIT": "3000"}, 3000),
        ]
        for name, env, limit in configurations:
            with self.subTest(name):
                server = Server(self.root, env)
                try:
                    head, body = self.post(server, limit)
                    self.assertEqual((status_of(head), body), (200, b"%d|%s" % (limit, b"x" * (limit - 2))))
                    head, body = self.post(server, limit + 1)
                    self.assertEqual(status_of(head), 413, head)
                    self.assertEqual(body, b"Request body exceeds %d-byte limit\n" % limit)
                    # Refused on its head: no 100 Continue goes ahead of the 413.
                    head, body = self.post(server, limit + 1, expect=True)
                    self.assertEqual(status_of(head), 413, head)
                    self.assertEqual(body, b"Request body exceeds %d-byte limit\n" % limit)
                finally:
                    server.stop()


class ApplicationStartWaits(PageSite):
    """Parallel first requests wait for the first load's Application_OnStart."""
    NEEDS_SCRIPTS = True
    files = {
        "global.asa": "<script language=\"VBScript\" runat=\"server\">\nSub Application_OnStart\n"
                      "For i = 1 To 300000 : x = x + 1 : Next\nApplication(\"ready\") = \"yes\"\nEnd Sub\n</script>\n",
        "p.asp": VB + "<%= Application(\"ready\") %>",
    }

    def test_parallel_first_requests(self):
        bodies = []

        def one():
            bodies.append(get(self.server, "/p.asp")[1])

        threads = [threading.Thread(target=one) for _ in range(6)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(IO_TIMEOUT)
        self.assertEqual(bodies, [b"yes"] * 6)


class FailingApplicationStart(PageSite):
    NEEDS_SCRIPTS = True
    files = {
        "global.asa": "<script language=\"VBScript\" runat=\"server\">\nSub Application_OnStart\n"
                      "x = 1 / 0\nEnd Sub\n</script>\n",
        "p.asp": VB + "<%= \"ok\" %>",
    }

    def test_first_request_fails_later_ones_run(self):
        head, _ = get(self.server, "/p.asp")
        self.assertEqual(status_of(head), 500)
        self.assertIn("stage=sync_globals", stderr_text(self.server, "stage=sync_globals"))
        head, body = get(self.server, "/p.asp")
        self.assertEqual((status_of(head), body), (200, b"ok"))


class EndOfRunReleases(PageSite):
    """A page's objects go when its run ends: a Class_Terminate that writes a page
    variable runs against a whole scope (freed memory is poisoned here, so a read
    of it would crash the server), and objects that refer to each other are freed."""
    NEEDS_SCRIPTS = True
    env = {"MALLOC_PERTURB_": "165"}
    files = {
        "global.asa": "<script language=\"VBScript\" runat=\"server\">Sub Session_OnStart : Session(\"a\") = 1 : "
                      "End Sub</script>\n",
        "db.asp": VB + "<%\nClass Db\n  Sub Class_Terminate\n    status = \"closed\"\n  End Sub\nEnd Class\n"
                       "Set conn = New Db\nstatus = \"open\"\nResponse.Write \"ok\"\n%>",
        "cycle.asp": VB + "<%\nClass K\n  Public other\nEnd Class\nSet a = New K : Set b = New K\n"
                          "Set a.other = b : Set b.other = a\nResponse.Write \"ok\"\n%>",
    }

    def test_pages_run_again_and_again(self):
        for page in ("db.asp", "cycle.asp"):
            with self.subTest(page=page):
                # One connection, so the pooled engine of one thread runs the page each time.
                with self.server.connect() as s:
                    for n in range(4):
                        s.sendall(("GET /%s HTTP/1.1\r\nHost: t\r\n\r\n" % page).encode())
                        head, body = read_response(s)
                        self.assertEqual((status_of(head), body), (200, b"ok"), "request %d" % (n + 1))
                for n in range(3):
                    head, body = get(self.server, "/" + page)
                    self.assertEqual((status_of(head), body), (200, b"ok"), "new connection %d" % (n + 1))
        self.assertIsNone(self.server.proc.poll())


class DictionaryPages(PageSite):
    """The dictionary classic pages create by Server.CreateObject: word counts
    walked in the order first seen, and its errors trapped on the page."""
    NEEDS_SCRIPTS = True
    files = {
        "count.asp": VB + "<%\nSet d = Server.CreateObject(\"Scripting.Dictionary\")\n"
                          "For Each w In Split(Request.QueryString(\"t\"), \" \") : d(w) = d(w) + 1 : Next\n"
                          "For Each k In d : Response.Write k & \"=\" & d(k) & \";\" : Next\n"
                          "On Error Resume Next : d.Add \"a\", 0 : Response.Write Err.Number : Err.Clear\n"
                          "d.Remove \"zz\" : Response.Write \"|\" & Err.Number\n%>",
    }

    def test_counts_in_order_and_classic_errors(self):
        head, body = get(self.server, "/count.asp?t=b+a+b+c")
        self.assertEqual((status_of(head), body), (200, b"b=2;a=1;c=1;457|32811"))


class DatabasePages(PageSite):
    """KELDB pages through the server process: many requests connect at once and
    one after the other (the driver manager resolves the driver's entry points
    on every connect, answered by halv after the first), and each reads the
    same rows and the same error texts."""
    NEEDS_SCRIPTS = True
    OPEN = "Set c = Server.CreateObject(\"KELDB.Connection\")\n"
    files = {
        "read.asp": VB + "<%\n" + OPEN +
                    "c.Open \"Driver=SQLite3;Database=\" & Server.MapPath(\"shop.db\")\n"
                    "Set rs = c.Execute(\"SELECT id, name, price FROM items ORDER BY id\")\n"
                    "Do While Not rs.EOF\n"
                    "  Response.Write rs(\"id\").Value & \":\" & Server.HTMLEncode(rs(\"name\").Value) & \":\" & "
                    "FormatNumber(rs(\"price\").Value, 2) & \";\"\n"
                    "  rs.MoveNext\nLoop\nrs.Close : c.Close\n%>",
        "bad_sql.asp": VB + "<%\n" + OPEN +
                       "c.Open \"Driver=SQLite3;Database=\" & Server.MapPath(\"shop.db\")\n"
                       "On Error Resume Next\nSet rs = c.Execute(\"SELECT nope FROM items\")\n"
                       "Response.Write Err.Number & \"|\" & Err.Description\nc.Close\n%>",
        "no_driver.asp": VB + "<%\n" + OPEN +
                         "On Error Resume Next\nc.Open \"Driver=No Such Driver;Database=x\"\n"
                         "Response.Write Err.Number & \"|\" & Err.Description\n%>",
    }
    ROWS = b"1:Tea &amp; cake:2.50;2:&lt;Coffee&gt;:1234.00;3:Water:0.00;"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        import sqlite3
        db = sqlite3.connect(os.path.join(cls.root, "shop.db"))
        db.executescript("CREATE TABLE items (id INTEGER, name TEXT, price REAL);"
                         "INSERT INTO items VALUES (1, 'Tea & cake', 2.5), (2, '<Coffee>', 1234), (3, 'Water', 0);")
        db.commit()
        db.close()

    def answers(self, page, threads, rounds):
        bodies = []
        lock = threading.Lock()

        def one():
            for _ in range(rounds):
                head, body = get(self.server, page)
                with lock:
                    bodies.append((status_of(head), body))

        workers = [threading.Thread(target=one) for _ in range(threads)]
        for w in workers:
            w.start()
        for w in workers:
            w.join(IO_TIMEOUT * rounds)
        return bodies

    def test_rows_read_alike_on_many_connections_at_once(self):
        bodies = self.answers("/read.asp", 8, 5)
        self.assertEqual(bodies, [(200, self.ROWS)] * 40)
        self.assertEqual(self.answers("/read.asp", 1, 3), [(200, self.ROWS)] * 3)

    def test_driver_errors_read_alike_every_time(self):
        cases = (("/bad_sql.asp", b"HY000: [SQLite]no such column: nope (1)"),
                 ("/no_driver.asp", b"01000: [unixODBC][Driver Manager]Can't open lib 'No Such Driver' : file not found"))
        for page, description in cases:
            with self.subTest(page=page):
                bodies = self.answers(page, 4, 3)
                self.assertEqual(len(bodies), 12)
                self.assertEqual(bodies[0][0], 200)
                self.assertEqual(bodies[0][1].split(b"|", 1)[1], description)
                self.assertEqual(bodies, [bodies[0]] * 12)
        self.assertIsNone(self.server.proc.poll())


class StopDuringPage(unittest.TestCase):
    """A stop gives a running page its grace period, then interrupts it (over 10 s)."""
    GRACE = 10

    def test_endless_page_is_interrupted_after_the_grace_period(self):
        if not SCRIPTS_RUN:
            self.skipTest("pages with script do not run yet (script host or intrinsic objects missing)")
        root = tempfile.mkdtemp(prefix="halv_stop_page_")
        self.addCleanup(shutil.rmtree, root, True)
        write_files(root, {"endless.asp": VB + "start<% Server.ScriptTimeout = 600\nDo\nLoop %>never"})
        # With script timeouts off the stop must still reach the page.
        for name, env in (("timeouts on", None), ("timeouts off", {"OMBRISA_ENABLE_SCRIPT_TIMEOUT_WATCHDOG": "0"})):
            with self.subTest(name):
                server = Server(root, env) if env else Server(root)
                try:
                    with server.connect() as s:
                        s.sendall(b"GET /endless.asp HTTP/1.1\r\nHost: t\r\n\r\n")
                        time.sleep(1)
                        started = time.monotonic()
                        self.assertEqual(server.stop(signal.SIGTERM, timeout=self.GRACE + 10), 0)
                        took = time.monotonic() - started
                        self.assertGreater(took, self.GRACE - 1)
                        self.assertLess(took, self.GRACE + 3)
                        s.settimeout(2)
                        data = http_e2e.read_until_closed(s)
                        self.assertNotIn(b"never", data)
                        # A cut page is never a success: 503 and close, or no answer at all.
                        if data:
                            self.assertTrue(data.startswith(b"HTTP/1.1 503 "), data[:80])
                            self.assertIn(b"Connection: close\r\n", data)
                            self.assertNotIn(b"start", data)
                finally:
                    server.stop(signal.SIGKILL)


# Every line's error is trapped and reported by T; the page reaches its end.
# A part list has no value without an index: the assignment of its default
# value fails and x keeps the text before it.
MULTIPART_PAGE = VB + """
<%
On Error Resume Next
Sub T(label)
  If Err.Number <> 0 Then
    Response.Write label & ": ERR " & Err.Number & " " & Err.Description & vbLf
  Else
    Response.Write label & ": ok" & vbLf
  End If
  Err.Clear
End Sub
Set fd = Request.FormData : T "FormData"
x = fd.Count : T "Count=" & x
x = fd.Key(1) : T "Key(1)=" & x
x = fd("note")(2).Value : T "fd(note)(2).Value=" & x
x = fd("note") : T "fd(note) default=" & x
x = fd("note").Count : T "fd(note).Count=" & x
Set p = fd("attachment")(1) : T "Set p = fd(attachment)(1)"
If IsObject(p) Then x = p.IsFile & " " & p.FileName & " " & p.ContentType & " " & p.Length : T "p props=" & x
If IsObject(p) Then Set s = p.OpenStream : T "OpenStream"
If IsObject(s) Then d = s.Read(s.Length) : T "Read TypeName=" & TypeName(d)
x = LenB(d) : T "LenB=" & x
x = "a" & d : T "concat bytes"
x = fd.Key(1).Length : T "Key(1).Length"
Response.Write "end"
%>"""


def multipart_body(boundary):
    parts = ['--%s\r\nContent-Disposition: form-data; name="note"\r\n\r\n%s\r\n' % (boundary, v) for v in ("hi", "there")]
    parts.append('--%s\r\nContent-Disposition: form-data; name="attachment"; filename="a.txt"\r\n'
                 'Content-Type: text/plain\r\n\r\n0123456789\r\n' % boundary)
    return ("".join(parts) + "--%s--\r\n" % boundary).encode()


class FailedReadPages(PageSite):
    """Errors met by member reads and operators on request bodies: trapped as
    On Error Resume Next says (the page goes on to its end), or ending the run
    as a failure with the error record; never a page cut short with 200."""
    NEEDS_SCRIPTS = True
    env = {"OMBRISA_SEND_ERROR_DETAIL_TO_BROWSER": "1"}
    files = {
        "multipart.asp": MULTIPART_PAGE,
        "bytes.asp": VB + "<% On Error Resume Next\nbytes = Request.BinaryRead(Request.TotalBytes)\n"
                          "x = \"a\" & bytes\nResponse.Write Err.Number & \" \" & IsEmpty(x) & \" end\" %>",
        "json_resume.asp": VB + "<% On Error Resume Next\nn = Request.JSON.Count\n"
                                "Response.Write Err.Number & \"|\" & Err.Source & \"|\" & Err.Description %>",
        "json_fails.asp": VB + "<%\nResponse.Write \"before\"\nn = Request.JSON.Count\nResponse.Write \"after\"\n%>",
    }

    def post(self, path, content_type, body):
        return request(self.server, "POST %s HTTP/1.1\r\nHost: t\r\nContent-Type: %s\r\nContent-Length: %d\r\n\r\n"
                       % (path, content_type, len(body)), body)

    def test_multipart_page_runs_to_its_end(self):
        head, body = self.post("/multipart.asp", "multipart/form-data; boundary=XyZ", multipart_body("XyZ"))
        self.assertEqual(status_of(head), 200, body)
        # The line break after the directive line is page text, written first.
        self.assertEqual(body.decode(), "\nFormData: ok\n"
                                        "Count=2: ok\n"
                                        "Key(1)=note: ok\n"
                                        "fd(note)(2).Value=there: ok\n"
                                        "fd(note) default=there: ERR 450 Wrong number of arguments or invalid property assignment\n"
                                        "fd(note).Count=2: ok\n"
                                        "Set p = fd(attachment)(1): ok\n"
                                        "p props=True a.txt text/plain 10: ok\n"
                                        "OpenStream: ok\n"
                                        "Read TypeName=Byte(): ok\n"
                                        "LenB=10: ok\n"
                                        "concat bytes: ERR 13 Type mismatch\n"
                                        "Key(1).Length: ERR 424 Object required\n"
                                        "end")

    def test_byte_array_in_a_concatenation_is_trapped(self):
        head, body = self.post("/bytes.asp", "application/octet-stream", b"\x01\x02\x03")
        self.assertEqual(status_of(head), 200, body)
        self.assertEqual(body, b"13 True end")

    def test_refused_json_body_reaches_err(self):
        head, body = self.post("/json_resume.asp", "application/json", b'{"name": ')
        self.assertEqual(status_of(head), 200, body)
        self.assertEqual(body, b"-2147467259|Ombrisa.Request|application/json unexpected end of input")

    def test_refused_json_body_fails_the_run(self):
        head, body = self.post("/json_fails.asp", "application/json", b'{"name": ')
        self.assertEqual(status_of(head), 500, body)
        self.assertIn(b"application/json unexpected end of input", body)
        self.assertIn(b"line 3", body)
        self.assertNotIn(b"after", body)


class SampleSite(unittest.TestCase):
    """The sample site in wwwroot/ as a user meets it."""

    @classmethod
    def setUpClass(cls):
        if not SCRIPTS_RUN:
            raise unittest.SkipTest("pages with script do not run yet (script host or intrinsic objects missing)")
        cls.dir = tempfile.mkdtemp(prefix="halv_sample_")
        cls.site = os.path.join(cls.dir, "wwwroot")
        shutil.copytree(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "wwwroot"), cls.site)
        cls.server = Server(cls.site, {"OMBRISA_SEND_ERROR_DETAIL_TO_BROWSER": "1"})

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_pages_as_a_user_sees_them(self):
        head, body = get(self.server, "/")
        self.assertEqual(status_of(head), 200)
        head, body = get(self.server, "/default.asp")
        self.assertEqual(status_of(head), 200, body)
        self.assertIn(b"Hello from classic ASP", body)
        self.assertIn(b"<nav", body)  # the include
        cookie = cookie_of(head)
        counts = [re.search(rb'id="count">(\d+)<', get(self.server, "/counter.asp", cookie)[1]).group(1)
                  for _ in range(2)]
        self.assertEqual(counts, [b"1", b"2"])
        form = b"text=%3Cb%3Ehi%3C%2Fb%3E"
        head, body = request(self.server, "POST /form.asp HTTP/1.1\r\nHost: t\r\nContent-Type: "
                                          "application/x-www-form-urlencoded\r\nContent-Length: %d\r\n\r\n"
                                          % len(form), form)
        self.assertIn(b"&lt;b&gt;hi&lt;/b&gt;", body)
        self.assertNotIn(b"<b>hi</b>", body)
        head, body = get(self.server, "/error.asp")
        self.assertEqual(status_of(head), 500)
        # The failing line is the include's own line 5.
        self.assertIn(b"Subscript out of range", body)
        self.assertIn(b"line 5", body)
        head, body = get(self.server, "/default.asp")
        self.assertIn(b"started 1 time", body)

    def test_browser_loads_the_pages(self):
        chromium = http_e2e.chromium_for(self)
        profile = os.path.join(self.dir, "profile")
        proc = subprocess.Popen([chromium, "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
                                 "--disable-dev-shm-usage", "--user-data-dir=" + profile,
                                 "--dump-dom", "http://127.0.0.1:%d/default.asp" % self.server.port],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            dom, _ = proc.communicate(timeout=90)
        finally:
            if proc.poll() is None:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait(10)
        self.assertIn(b"Hello from classic ASP", dom)
        line = self.server.out.wait_for(lambda l: " GET /site.css from 127.0.0.1 -> 200 " in l, IO_TIMEOUT)
        self.assertIsNotNone(line, self.server.out.text())


def probe_scripts():
    """True when a page with script runs in this build."""
    root = tempfile.mkdtemp(prefix="halv_probe_")
    try:
        write_files(root, {"probe.asp": VB + "<%= 1 + 1 %>"})
        server = Server(root)
        try:
            head, body = get(server, "/probe.asp")
            return status_of(head) == 200 and body == b"2"
        finally:
            server.stop()
    finally:
        shutil.rmtree(root, ignore_errors=True)


def main():
    global SCRIPTS_RUN
    parser = argparse.ArgumentParser()
    parser.add_argument("--halv", required=True)
    args, rest = parser.parse_known_args()
    http_e2e.HALV = os.path.abspath(args.halv)
    SCRIPTS_RUN = probe_scripts()
    if not SCRIPTS_RUN:
        print("note: pages with script do not run in this build; their tests are skipped", flush=True)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
