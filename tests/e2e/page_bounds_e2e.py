#!/usr/bin/env python3
"""End-to-end tests of what a page may not reach: intrinsic objects kept past
their run, paths outside the document root, header lines through cookie keys,
a store of sessions that clients without cookies fill, and the names errors
are reported under."""

import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pages_e2e  # noqa: E402
from http_e2e import Server, write_files  # noqa: E402
from pages_e2e import VB, cookie_of, get, status_of, stderr_text  # noqa: E402


class KeptIntrinsicObjects(pages_e2e.PageSite):
    """Objects a page keeps in Session are dead in later runs."""
    NEEDS_SCRIPTS = True
    files = {
        "keep.asp": VB + "<% Set Session(\"r\") = Response : Set Session(\"q\") = Request\n"
                         "Set Session(\"sv\") = Request.ServerVariables : Set Session(\"c\") = Response.Cookies\n"
                         "Set Session(\"s\") = Server\n"
                         "Set r = Response : r.Write \"kept\" %>",
        # Each row: the stored object and a use of it; prints True when the use failed.
        "use.asp": VB + """<% On Error Resume Next
Response.Write "["
Set o = Session.Contents("r") : o.Write "LEAK" : Response.Write (Err.Number <> 0) & "|" : Err.Clear
Set o = Session.Contents("q") : v = o.ServerVariables("HTTP_COOKIE")
Response.Write (Err.Number <> 0) & "|" & v & "|" : Err.Clear
Set o = Session.Contents("sv") : v = o("HTTP_COOKIE") : Response.Write (Err.Number <> 0) & "|" & v & "|" : Err.Clear
Set o = Session.Contents("c") : o("leak") = "1" : Response.Write (Err.Number <> 0) & "|" : Err.Clear
Set o = Session.Contents("s") : v = o.MapPath("/") : Response.Write (Err.Number <> 0) & "|" & v & "]" : Err.Clear %>""",
    }

    def test_kept_objects_fail_in_later_runs_on_any_connection(self):
        head, body = get(self.server, "/keep.asp")
        self.assertEqual((status_of(head), body), (200, b"kept"))
        cookie = cookie_of(head)
        expected = b"[True|True||True||True|True|]"
        # On a new connection each time, and on one kept-alive connection whose
        # thread reuses its pooled engine and objects.
        for attempt in range(3):
            with self.subTest(connection="new", attempt=attempt):
                head, body = get(self.server, "/use.asp", cookie)
                self.assertEqual((status_of(head), body), (200, expected))
                self.assertNotIn("leak=", head)
        with self.server.connect() as s:
            for attempt in range(3):
                with self.subTest(connection="kept", attempt=attempt):
                    s.sendall(("GET /use.asp HTTP/1.1\r\nHost: t\r\nCookie: OMBRISASESSIONID=%s\r\n\r\n"
                               % cookie).encode())
                    head, body = pages_e2e.read_response(s)
                    self.assertEqual((status_of(head), body), (200, expected))


class PathsInsideTheRoot(unittest.TestCase):
    """Parent paths on: includes and MapPath climb, but never out of the root."""

    @classmethod
    def setUpClass(cls):
        if not pages_e2e.SCRIPTS_RUN:
            raise unittest.SkipTest("pages with script do not run in this build")
        cls.dir = os.path.realpath(tempfile.mkdtemp(prefix="halv_bounds_"))
        cls.root = os.path.join(cls.dir, "site")
        write_files(cls.dir, {
            "outside.inc": "OUTSIDE",
            "elsewhere/part.inc": "linked|<!--#include file=\"../inc/ok.inc\"-->",
        })
        write_files(cls.root, {
            "inc/ok.inc": "ok-include",
            "sub/inc_inside.asp": VB + "[<!--#include file=\"../inc/ok.inc\"-->]",
            "sub/inc_outside.asp": VB + "[<!--#include file=\"../../outside.inc\"-->]",
            "inc_far.asp": VB + "[<!--#include file=\"../../../../../../etc/hostname\"-->]",
            "map.asp": VB + "<% On Error Resume Next : v = Server.MapPath(Request.QueryString(\"p\"))\n"
                            "Response.Write Err.Number & \"|\" & v %>",
            "hello.asp": VB + "<% Response.Write \"hello\" %>",
            "uses_link.asp": VB + "<!--#include file=\"linked/part.inc\"-->|<%= Server.MapPath(\"linked/../x.txt\") %>",
            "cookie_key.asp": VB + "<% Response.Cookies(\"e\")(\"k\" & vbCrLf & \"X: 1\") = \"v\"\n"
                                   "Response.Cookies(\"e\")(\"a&b=c\") = \"1 2\"\n"
                                   "Response.Write Response.Cookies(\"e\")(\"a&b=c\") %>",
        })
        os.symlink(os.path.join(cls.dir, "elsewhere"), os.path.join(cls.root, "linked"))
        try:
            cls.server = Server(cls.root, {"OMBRISA_ENABLE_PARENT_PATHS": "1",
                                           "OMBRISA_SEND_ERROR_DETAIL_TO_BROWSER": "1"})
        except Exception:
            shutil.rmtree(cls.dir, ignore_errors=True)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_includes(self):
        head, body = get(self.server, "/sub/inc_inside.asp")
        self.assertEqual((status_of(head), body), (200, b"[ok-include]"))
        for page in ("/sub/inc_outside.asp", "/inc_far.asp"):
            with self.subTest(page=page):
                head, body = get(self.server, page)
                self.assertEqual(status_of(head), 500)
                self.assertNotIn(b"OUTSIDE", body)
                self.assertIn(b"Disallowed Parent Path", body)

    def test_map_path(self):
        cases = [
            # name, argument, expected "number|path" (None: refused)
            ("climbs inside", "sub/../inc/ok.inc", "0|%s/sub/../inc/ok.inc" % self.root),
            ("file not yet made", "new/../later.txt", "0|%s/new/../later.txt" % self.root),
            ("to the root itself", "sub/..", "0|%s/sub/.." % self.root),
            ("through a linked folder", "/linked/linked.asp", "0|%s/linked/linked.asp" % self.root),
            ("out of the root", "../../../../../etc/passwd", None),
            ("next to the root", "../site2/x.txt", None),
            ("from the root up", "/../outside.inc", None),
        ]
        for name, argument, expected in cases:
            with self.subTest(name):
                head, body = get(self.server, "/map.asp?p=" + argument.replace("&", "%26"))
                self.assertEqual(status_of(head), 200)
                if expected is None:
                    number, path = body.decode().split("|", 1)
                    self.assertNotEqual(number, "0")
                    self.assertEqual(path, "")
                else:
                    self.assertEqual(body.decode(), expected)

    def test_a_folder_linked_into_the_root_stays_usable(self):
        # The linked folder's include climbs back with "..": inside the root as written.
        head, body = get(self.server, "/uses_link.asp")
        self.assertEqual((status_of(head), body.decode()),
                         (200, "linked|ok-include|%s/linked/../x.txt" % self.root))

    def test_multi_value_cookie_keys_are_url_encoded(self):
        head, body = get(self.server, "/cookie_key.asp")
        self.assertEqual((status_of(head), body), (200, b"1 2"))
        self.assertIn("\r\nSet-Cookie: e=k%0D%0AX%3A+1=v&a%26b%3Dc=1+2; Path=/\r\n", head + "\r\n")
        self.assertNotIn("\r\nX: 1", head)


BOUND_GLOBAL = """<script language="VBScript" runat="server">
Sub Session_OnEnd
    Application("ended") = Application("ended") & Session("me") & ","
End Sub
</script>
"""


class BoundedSessionStore(pages_e2e.PageSite):
    """Three live sessions at most: the least recently used idle session ends
    to make room, those whose client never came back first. Its Session_OnEnd
    runs apart from the request, which gets 503 meanwhile."""
    NEEDS_SCRIPTS = True
    env = {"OMBRISA_SESSION_MAX": "3", "OMBRISA_SEND_ERROR_DETAIL_TO_BROWSER": "1"}
    files = {
        "global.asa": BOUND_GLOBAL,
        "name.asp": VB + "<% If Session(\"me\") = \"\" Then Session(\"me\") = Request.QueryString(\"n\")\n"
                         "Session(\"hits\") = CLng(Session(\"hits\")) + 1 %><%= Session(\"me\") & Session(\"hits\") %>",
        "ended.asp": VB + "<%= Application(\"ended\") %>",
    }

    def visit(self, name, cookie=None):
        head, body = get(self.server, "/name.asp?n=" + name, cookie)
        return status_of(head), body, cookie_of(head) or cookie

    def visit_making_room(self, name, cookie=None):
        """A new visitor in a full store, with no other Session_OnEnd queued:
        it waits for the one of the session ended for it and takes its place."""
        status, body, got = self.visit(name, cookie)
        self.assertEqual(status, 200, body[:200])
        return status, body, got

    def ended(self, cookie):
        return get(self.server, "/ended.asp", cookie)[1]

    def test_idle_sessions_end_least_recently_used_first(self):
        status, body, a = self.visit("a")
        self.assertEqual((status, body), (200, b"a1"))
        _, _, b = self.visit("b")
        self.assertEqual(self.visit("b", b)[:2], (200, b"b2"))  # b's client came back
        _, _, c = self.visit("c")
        # Full: d ends a (the oldest one-request session), e ends c (b came back).
        self.assertEqual(self.visit_making_room("d")[:2], (200, b"d1"))
        _, _, e = self.visit_making_room("e")
        self.assertEqual(self.ended(b), b"a,c,")
        self.assertEqual(self.visit("b", b)[:2], (200, b"b3"))
        # a's cookie names no session now: its client starts afresh and ends d.
        status, body, again = self.visit_making_room("a2", a)
        self.assertEqual((status, body), (200, b"a21"))
        self.assertNotEqual(again, a)
        self.assertEqual(self.ended(b), b"a,c,d,")
        # Only returned sessions are left: the least recently used of them goes.
        self.assertEqual(self.visit("e", e)[:2], (200, b"e2"))
        self.assertEqual(self.visit("a2", again)[:2], (200, b"a22"))
        self.assertEqual(self.visit_making_room("f")[:2], (200, b"f1"))
        self.assertEqual(self.ended(e), b"a,c,d,b,")


class ErrorsNameTheirFile(pages_e2e.PageSite):
    NEEDS_SCRIPTS = True
    env = {"OMBRISA_SEND_ERROR_DETAIL_TO_BROWSER": "1"}
    files = {
        "inc/lib.inc": "<%\nSub Fail\n  x = 1\n  y = 1 / 0\nEnd Sub\n%>",
        "page.asp": VB + "\n<!--#include file=\"inc/lib.inc\"-->\n<%\nFail\n%>",
        "own.asp": VB + "\n\n<% z = CLng(\"x\") %>",
        "redirect.asp": VB + "<% Response.Redirect \"https://example.org/\" %>",
    }

    def test_error_in_an_include_names_the_include_and_its_line(self):
        head, body = get(self.server, "/page.asp")
        self.assertEqual(status_of(head), 500)
        self.assertIn(b"/inc/lib.inc line 4</p>", body)
        self.assertIn(b"/inc/lib.inc, line 4 </pre>", body)
        self.assertNotIn(b"/page.asp", body)
        err = stderr_text(self.server, "[ombrisa] at: /inc/lib.inc, line 4\n")
        self.assertIn("[ombrisa] server error response for %s\n" % self.path("page.asp"), err)
        self.assertIn("[ombrisa] at: /inc/lib.inc, line 4\n", err)

    def test_error_in_the_page_names_the_page_and_its_line(self):
        head, body = get(self.server, "/own.asp")
        self.assertEqual(status_of(head), 500)
        self.assertIn(b"/own.asp line 3</p>", body)
        err = stderr_text(self.server, "[ombrisa] at: /own.asp, line 3\n")
        self.assertIn("[ombrisa] at: /own.asp, line 3\n", err)

    def test_error_page_shows_the_error_that_happened(self):
        head, body = get(self.server, "/redirect.asp")
        self.assertEqual(status_of(head), 500)
        self.assertIn(b"Unsafe Redirect Target", body)
        self.assertNotIn(b"Buffering is Off", body)
        self.assertNotIn("Location:", head)


if __name__ == "__main__":
    # The page suite's start: --halv, the probe for script, this file's tests.
    pages_e2e.main()
