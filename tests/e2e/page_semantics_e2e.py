#!/usr/bin/env python3
"""End-to-end tests of everyday page semantics through the built halv:
built-ins fed request values, date texts from requests, date literals and
Response.Write's argument count, white space between blocks,
cookie expiry dates, the charset of text responses, Session and Application
values across requests, and long built-ins that the script timeout ends."""

import os
import re
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import http_e2e  # noqa: E402
from http_e2e import Server, read_response, read_until_closed, write_files  # noqa: E402
from long_builtin_pages import PAGES as LONG_PAGES  # noqa: E402

VB = '<%@ language="VBScript" %>'


def get(server, path, extra=""):
    with server.connect() as s:
        s.sendall(("GET %s HTTP/1.1\r\nHost: t\r\n%s\r\n" % (path, extra)).encode())
        return read_response(s)


def header(head, name):
    found = re.findall(r"^%s: (.*)$" % re.escape(name), head, re.M | re.I)
    return [v.rstrip("\r") for v in found]


class PageSemantics(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="halv_semantics_")
        write_files(cls.root, {
            # Built-ins fed request values: missing ones are Empty, given ones texts.
            "args.asp": VB + '<% Response.Write Trim(Request.Form("missing")) & "|" & '
                             'Replace(Request("q"), "\'", "\'\'") & "|" & Round(Request("x"), 2) & "|" & '
                             'String(Request("n"), "*") & "|" & DateAdd("d", 1, Request("d")) & "|" & '
                             'UBound(Split(Request("ids"), ",")) & "|" & Hex(Request("n")) %>',
            "blanks.asp": VB + '<% first = "John" : last = "Smith" %>\n<%= first %> <%= last %>\n<%= first %>\n'
                               '<%= last %><% x = 1 %> <%= x %> <% y = 2 %>\n',
            "cookie.asp": VB + '<% Response.Cookies("d") = "1" : Response.Cookies("d").Expires = '
                               'CDate("2027-01-12 10:17:55")\n'
                               'Response.Cookies("t") = "2" : Response.Cookies("t").Expires = "2027/01/12"\n'
                               'Response.Cookies("o") = "3" : Response.Cookies("o").Expires = "next week"\n'
                               'Response.Write Response.Cookies("d").Expires %>',
            "cafe.asp": VB + '<% Response.Write "caf" & ChrW(233) %>',
            "plain.asp": VB + '<% Response.ContentType = "text/plain" : Response.Write "x" %>',
            "json.asp": VB + '<% Response.ContentType = "application/octet-stream" : Response.Write "x" %>',
            "latin.asp": VB + '<% Response.Charset = "iso-8859-1" : Response.Write "x" %>',
            # Date texts from a form or a query, read whole or refused.
            "date.asp": VB + '<% On Error Resume Next : d = CDate(Request("d"))\n'
                             'If Err.Number <> 0 Then Response.Write "E" & Err.Number Else Response.Write d %>',
            "literal.asp": VB + '<% Response.Write "before"\nResponse.Write Year(#2/30/2024#) %>',
            "two.asp": VB + '<% Response.Write "x", "y" %>',
            "two_trapped.asp": VB + '<% On Error Resume Next : Response.Write "x", "y"\n'
                                    'Response.Write "|" & Err.Description %>',
            # Script-class instances written or stored as values: only one with a Default member has one.
            "object_values.asp": VB + '<%\nClass Inner\nPublic v\nEnd Class\nClass Named\n'
                                      'Public Default Property Get Value\nValue = "n"\nEnd Property\nEnd Class\n'
                                      'Set o = New Inner : Set d = New Named\nOn Error Resume Next\n'
                                      'Response.Write d\nResponse.Write o\n'
                                      'Response.Write "|" & Err.Number & " " & Err.Source & "|"\n'
                                      'Err.Clear : Session("k") = "old" : Session("k") = o\n'
                                      'Response.Write Err.Number & " " & Session("k") & "|"\n'
                                      'Err.Clear : Session("k") = d\nResponse.Write Err.Number & " " & Session("k") %>',
        })
        # Expires dates are local time: run in a zone with an offset to see the GMT conversion.
        cls.server = Server(cls.root, {"TZ": "CET-1"})

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.root, ignore_errors=True)

    def test_builtins_take_request_values(self):
        head, body = get(self.server, "/args.asp?x=2.345&n=3&d=2024-03-15")
        self.assertIn(" 200 ", head.split("\r\n")[0])
        self.assertEqual(body, b"||2.35|***|2024/03/16|-1|3")

    def test_white_space_between_blocks_is_written(self):
        head, body = get(self.server, "/blanks.asp")
        self.assertEqual(body, b"\nJohn Smith\nJohn\nSmith 1 \n")

    def test_cookie_expiry_dates_are_http_dates_in_gmt(self):
        head, body = get(self.server, "/cookie.asp")
        cookies = header(head, "Set-Cookie")
        self.assertIn("d=1; Path=/; Expires=Tue, 12 Jan 2027 09:17:55 GMT", cookies)
        self.assertIn("t=2; Path=/; Expires=Mon, 11 Jan 2027 23:00:00 GMT", cookies)
        self.assertIn("o=3; Path=/; Expires=next week", cookies)
        self.assertEqual(body, b"2027/01/12 10:17:55")  # read back as the page set it

    def test_request_dates_are_read_whole(self):
        cases = [("2024-03-15T10:30", b"2024/03/15 10:30:00"),       # an HTML datetime-local value
                 ("2024-03-16%2010:30:00.123", b"2024/03/16 10:30:00"),  # a database timestamp
                 ("2024-03-16T10:30:00Z", b"2024/03/16 11:30:00"),   # UTC, read as local time (CET)
                 ("2024-03-16T10:30:00%2B03:00", b"2024/03/16 08:30:00"),
                 ("1/2/2003", b"E13"), ("1/2/03", b"E13"), ("2024-02-30", b"E13"), ("2024-03-10abc", b"E13"),
                 ("2024-03-10%2010:61", b"E13")]
        for text, expected in cases:
            with self.subTest(text):
                head, body = get(self.server, "/date.asp?d=" + text)
                self.assertIn(" 200 ", head.split("\r\n")[0])
                self.assertEqual(body, expected)

    def test_a_date_literal_that_does_not_read_fails_the_page(self):
        head, body = get(self.server, "/literal.asp")
        self.assertIn(" 500 ", head.split("\r\n")[0])
        self.assertNotIn(b"before", body)
        self.assertNotIn(b"1899", body)

    def test_write_with_two_values_fails(self):
        head, body = get(self.server, "/two.asp")
        self.assertIn(" 500 ", head.split("\r\n")[0])
        head, body = get(self.server, "/two_trapped.asp")
        self.assertEqual(body, b"|Wrong number of arguments or invalid property assignment")

    def test_an_instance_without_a_default_member_is_no_value(self):
        # Writing it or storing it without Set fails (trappable) and leaves the
        # stored value alone, where it used to give an empty text.
        head, body = get(self.server, "/object_values.asp")
        self.assertIn(" 200 ", head.split("\r\n")[0])
        self.assertEqual(body, b"n|-2147352573 Ombrisa 0185|438 old|0 n")

    def test_text_responses_say_utf8(self):
        cases = [("cafe.asp", "text/html; charset=utf-8", "caf\u00e9".encode()),
                 ("plain.asp", "text/plain; charset=utf-8", b"x"),
                 ("json.asp", "application/octet-stream", b"x"),
                 ("latin.asp", "text/html; charset=iso-8859-1", b"x")]
        for page, content_type, body_expected in cases:
            with self.subTest(page):
                head, body = get(self.server, "/" + page)
                self.assertEqual(header(head, "Content-Type"), [content_type])
                self.assertEqual(body, body_expected)


class SessionValuesAcrossRequests(unittest.TestCase):
    """Session texts set by one request and read by the next with its cookie,
    within a small byte budget."""

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="halv_session_values_")
        write_files(cls.root, {
            "set.asp": VB + '<% c = Request("c") : If c = "e" Then c = ChrW(233)\n'
                            'Session("draft") = String(Request("n"), c) : Response.Write "set" %>',
            "len.asp": VB + '<%= Len(Session("draft")) %>|<%= AscW(Right(Session("draft"), 1)) %>',
            "huge.asp": VB + '<% On Error Resume Next\nSession("draft") = String(Request("n"), "h")\n'
                             'Response.Write Err.Number & "|" & Err.Description & "|" & Len(Session("draft")) %>',
            "nul.asp": VB + '<% z = "a" & Chr(0) & "b" : Session("z") = z : Application("z") = z\n'
                            'Session.Contents("c") = z & z : Response.Write Len(Session("z")) %>',
            "nullen.asp": VB + '<%= Len(Session("z")) %>|<%= AscW(Mid(Session("z"), 2)) %>|'
                               '<%= Len(Session.Contents("c")) %>|<%= Len(Application("z")) %>|'
                               '<%= "" & (Session("z") = "a" & Chr(0) & "b") %>',
            # Texts appended to in loops while the session still holds them.
            "grow.asp": VB + '<% t = Session("draft")\nFor i = 1 To 5 : t = t & "+" : Next\nSession("copy") = t\n'
                             'For i = 1 To 3 : t = t & i : Next\n'
                             'Response.Write Session("draft") & "|" & Session("copy") & "|" & t %>',
            "copy.asp": VB + '<%= Session("draft") %>|<%= Session("copy") %>',
            # A name holding NUL is the whole name, as Application's are.
            "nulkey.asp": VB + '<% k = "a" & Chr(0) & "b" : Session(k) = 1 : Application(k) = 2\n'
                               'Response.Write Session(k) & Session("a") & Application(k) & Application("a") & "|"\n'
                               'For Each x In Session.Contents : Response.Write Len(x) & ";" : Next\n'
                               'Session.Contents.Remove k : Application.Contents.Remove k\n'
                               'Response.Write "|" & IsEmpty(Session(k)) & IsEmpty(Application(k)) %>',
        })
        cls.server = Server(cls.root, {"OMBRISA_SESSION_MAX_BYTES": "300000"})

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.root, ignore_errors=True)

    def new_session(self):
        head, body = get(self.server, "/set.asp?n=1&c=a")
        cookies = [c for c in header(head, "Set-Cookie") if c.startswith("OMBRISASESSIONID=")]
        self.assertEqual(len(cookies), 1, head)
        return "Cookie: " + cookies[0].split(";")[0] + "\r\n"

    def test_values_keep_their_length(self):
        cookie = self.new_session()
        cases = [("4095 bytes", 4095, "x", b"4095|120"), ("4096 bytes", 4096, "x", b"4096|120"),
                 ("5000 bytes", 5000, "x", b"5000|120"), ("3000 two-byte characters", 3000, "e", b"3000|233"),
                 ("100000 bytes", 100000, "y", b"100000|121")]
        for name, count, char, expected in cases:
            with self.subTest(name):
                head, body = get(self.server, "/set.asp?n=%d&c=%s" % (count, char), cookie)
                self.assertEqual(body, b"set")
                head, body = get(self.server, "/len.asp", cookie)
                self.assertEqual(body, expected)

    def test_texts_with_nul_read_back_whole(self):
        cookie = self.new_session()
        head, body = get(self.server, "/nul.asp", cookie)
        self.assertEqual(body, b"3")
        head, body = get(self.server, "/nullen.asp", cookie)
        self.assertEqual(body, b"3|0|6|3|True")
        head, body = get(self.server, "/nulkey.asp", cookie)
        self.assertEqual(body, b"12|5;1;1;3;|TrueTrue")

    def test_session_texts_stay_as_they_were_when_a_copy_grows(self):
        cookie = self.new_session()
        get(self.server, "/set.asp?n=3&c=a", cookie)
        head, body = get(self.server, "/grow.asp", cookie)
        self.assertEqual(body, b"aaa|aaa+++++|aaa+++++123")
        head, body = get(self.server, "/copy.asp", cookie)
        self.assertEqual(body, b"aaa|aaa+++++")

    def test_a_value_past_the_budget_fails_and_stores_nothing(self):
        cookie = self.new_session()
        get(self.server, "/set.asp?n=10&c=k", cookie)
        head, body = get(self.server, "/huge.asp?n=400000", cookie)
        self.assertIn(" 200 ", head.split("\r\n")[0])
        self.assertEqual(body, b"7|Session store is full|10")
        head, body = get(self.server, "/len.asp", cookie)
        self.assertEqual(body, b"10|107")


SHOW = 'Function Show(v) : Show = TypeName(v) & ":" & v : End Function\n'

GUARD_GLOBAL = """<script language="VBScript" runat="server">
Sub Application_OnStart
  Set rules = Server.CreateObject(".AuthBySession")
  rules.Item "/guard/*", "user", "/login.asp"
  Application.Use rules
End Sub
</script>
"""


class ValuesKeepTheirType(unittest.TestCase):
    """Session and Application values (and their Contents) read back on the
    next request with the type and value they were stored with; access rules
    and Plix session fields read them as before."""

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="halv_session_types_")
        write_files(cls.root, {
            "global.asa": GUARD_GLOBAL,
            "set.asp": VB + '''<%
Session("level") = 2 : Session("LoggedIn") = True : Session("off") = False
Session("n") = 5 : Session("i") = CInt(7) : Session("l") = CLng(70000) : Session("b") = CByte(200)
Session("price") = 19.99 : Session("third") = 1 / 3 : Session("when") = CDate("2024-03-15 10:20:30")
Session("e") = Empty : Session("nu") = Null : Session("s") = "text"
Session("q") = Request("q") : Session("qn") = Request.QueryString("n")
Session("long") = String(5000, "x")
Session.Contents("c") = 5 : Session.Contents("cd") = 2.5
Application("n") = 5 : Application("price") = 19.99 : Application("ok") = True : Application("e") = Empty
Application.Contents("when") = CDate("2024-03-15 10:20:30") : Application.Contents("nu") = Null
Response.Write "set" %>''',
            "show.asp": VB + "<%\n" + SHOW + '''For Each k In Session.Contents
  Response.Write k & "=" & Show(Session.Contents(k)) & ";"
Next
Response.Write "|"
For Each k In Application.Contents
  Response.Write k & "=" & Show(Application(k)) & ";"
Next %>''',
            "compare.asp": VB + '''<% adminLevel = 9 : limit = 10
Response.Write (Session("level") >= adminLevel) & "|" & (Session("LoggedIn") = True) & "|" & _
  (Session("LoggedIn") <> True) & "|" & IsEmpty(Session("e")) & "|" & IsNull(Session("nu")) & "|" & _
  (Application("n") > limit) & "|" & (Session("price") * 2) & "|" & (Session("price") = 19.99) & "|" & _
  (Session("third") = 1 / 3) & "|" & (Session("when") = CDate("2024-03-15 10:20:30")) & "|" & _
  Year(Application("when")) & "|" & (Session("n") + Session.Contents(4)) & "|" & (Session("q") & Session("qn")) & _
  "|" & (Application("ok") = True) & "|" & (TypeName(Session("n")) = TypeName(5)) & "|" & Len(Session("long")) %>''',
            "abandon.asp": VB + "<%\n" + SHOW + 'Session.Abandon : Response.Write Show(Session("n")) & "|" & '
                                                '(Session("LoggedIn") = True) %>',
            "array.asp": VB + "<%\n" + SHOW + '''On Error Resume Next : Dim a(1)
Session("n") = a : Response.Write Err.Number & "|" & Show(Session("n")) : Err.Clear
Application("n") = a : Response.Write "|" & Err.Number & "|" & Show(Application("n")) : Err.Clear
Session.Contents("n") = a : Response.Write "|" & Err.Number & "|" & Show(Session("n")) %>''',
            # Controls: an access rule and Plix session fields over every kind of value.
            "user.asp": VB + '''<% Select Case Request("k")
  Case "empty" : Session("user") = Empty
  Case "null" : Session("user") = Null
  Case "blank" : Session("user") = ""
  Case "false" : Session("user") = False
  Case "zero" : Session("user") = 0
  Case "date" : Session("user") = CDate("2024-03-15 10:20:30")
  Case "text" : Session("user") = "<b>"
End Select
Response.Write "set" %>''',
            "guard/page.asp": VB + "<% Response.Write \"inside\" %>",
            "login.asp": VB + "<% Response.Write \"login\" %>",
            "plix.asp": VB + '''<% Set p = Server.CreateObject("Plix.Plix")
Set t = p.NewTemplator("T")
t.ProcessTemplate "[(#=user#)][(#~user#)]"
Response.Write t.Flush() %>''',
        })
        cls.servers = {"fast paths on": Server(cls.root)}
        cls.servers["fast paths off"] = Server(cls.root, {"CORVALE_FAST_PATHS": "off"})

    @classmethod
    def tearDownClass(cls):
        for server in cls.servers.values():
            server.stop()
        shutil.rmtree(cls.root, ignore_errors=True)

    def session(self, server, page, cookie=""):
        head, body = get(server, page, cookie)
        self.assertIn(" 200 ", head.split("\r\n")[0], body)
        cookies = [c for c in header(head, "Set-Cookie") if c.startswith("OMBRISASESSIONID=")]
        self.assertEqual(len(cookies), 1, head)
        return "Cookie: " + cookies[0].split(";")[0] + "\r\n", body

    def test_every_scalar_type_reads_back_on_the_next_request(self):
        for name, server in self.servers.items():
            with self.subTest(name):
                cookie, body = self.session(server, "/set.asp?q=hello&n=5")
                self.assertEqual(body, b"set")
                head, body = get(server, "/compare.asp", cookie)
                self.assertEqual(body, b"False|True|False|True|True|False|39.98|True|True|True|2024|10|hello5|True|"
                                       b"True|5000")
                head, body = get(server, "/show.asp", cookie)
                self.assertEqual(body, b"level=Integer:2;LoggedIn=Boolean:True;off=Boolean:False;n=Integer:5;"
                                       b"i=Integer:7;l=Long:70000;b=Byte:200;price=Double:19.99;"
                                       b"third=Double:0.333333333333333;when=Date:2024/03/15 10:20:30;e=Empty:;"
                                       b"nu=Null:;s=String:text;q=String:hello;qn=String:5;long=String:" +
                                       b"x" * 5000 + b";c=Integer:5;cd=Double:2.5;|n=Integer:5;"
                                       b"price=Double:19.99;ok=Boolean:True;e=Empty:;when=Date:2024/03/15 10:20:30;"
                                       b"nu=Null:;")

    def test_abandon_keeps_the_values_for_the_run_only(self):
        server = self.servers["fast paths on"]
        cookie, _ = self.session(server, "/set.asp?q=a&n=1")
        head, body = get(server, "/abandon.asp", cookie)
        self.assertEqual(body, b"Integer:5|True")
        fresh, body = self.session(server, "/show.asp", cookie)  # not adopted: a new, empty session
        self.assertTrue(body.startswith(b"|n=Integer:5;"), body)

    def test_arrays_are_refused_and_the_old_value_stays(self):
        server = self.servers["fast paths on"]
        cookie, _ = self.session(server, "/set.asp")
        head, body = get(server, "/array.asp", cookie)
        self.assertEqual(body, b"5|Integer:5|5|Integer:5|5|Integer:5")

    def test_access_rules_and_plix_fields_read_values_as_before(self):
        server = self.servers["fast paths on"]
        rows = [("empty", False, b"[][]"), ("null", False, b"[][]"), ("blank", False, b"[][]"),
                ("false", True, b"[False][False]"), ("zero", True, b"[0][0]"),
                ("date", True, b"[2024/03/15 10:20:30][2024/03/15 10:20:30]"), ("text", True, b"[&lt;b&gt;][<b>]")]
        for kind, admitted, drawn in rows:
            with self.subTest(kind):
                cookie, _ = self.session(server, "/user.asp?k=" + kind)
                head, body = get(server, "/guard/page.asp", cookie)
                if admitted:
                    self.assertEqual((head.split("\r\n")[0], body), ("HTTP/1.1 200 OK", b"inside"))
                else:
                    self.assertIn(" 302 ", head.split("\r\n")[0])
                    self.assertEqual(header(head, "Location"), ["/login.asp"])
                head, body = get(server, "/plix.asp", cookie)
                self.assertEqual(body, drawn)


class OneSessionDoesNotHoldTheWorkers(unittest.TestCase):
    """Pages waiting for their session's turn hold no worker: with two workers,
    a client that sends many requests with one cookie leaves the other worker
    to everyone else, and past the waiting bound gets 503 at once."""
    SLOW = 1.0

    def test_waiting_pages_leave_the_workers_free(self):
        root = tempfile.mkdtemp(prefix="halv_session_turns_")
        self.addCleanup(shutil.rmtree, root, True)
        write_files(root, {
            "slow.asp": VB + ('<% t = Timer()\nDo While Timer() - t < ' + str(self.SLOW) +
                              ' And Timer() >= t\nLoop\nResponse.Write "slow" %>'),
            "quick.asp": VB + '<%= "quick" %>',
        })
        server = Server(root, {"HALVERN_WORKER_THREADS": "2", "OMBRISA_SESSION_WAIT_MAX": "3"})
        self.addCleanup(server.stop)
        head, _ = get(server, "/quick.asp")
        cookie = "Cookie: " + [c for c in header(head, "Set-Cookie")
                               if c.startswith("OMBRISASESSIONID=")][0].split(";")[0] + "\r\n"
        request = ("GET /slow.asp HTTP/1.1\r\nHost: t\r\nConnection: close\r\n%s\r\n" % cookie).encode()
        running = server.connect()
        self.addCleanup(running.close)
        running.sendall(request)
        time.sleep(0.2)
        waiting = []
        for _ in range(3):
            s = server.connect()
            self.addCleanup(s.close)
            s.sendall(request)
            waiting.append(s)
        time.sleep(0.2)
        # Past the bound: refused at once.
        started = time.monotonic()
        with server.connect() as s:
            s.sendall(request)
            refused = read_until_closed(s)
        self.assertTrue(refused.startswith(b"HTTP/1.1 503 "), refused[:100])
        self.assertLess(time.monotonic() - started, 0.5)
        # Another client is answered by the free worker meanwhile.
        started = time.monotonic()
        head, body = get(server, "/quick.asp")
        self.assertEqual(body, b"quick")
        self.assertLess(time.monotonic() - started, 0.5)
        # The session's own pages all run, one after the other.
        for s in [running] + waiting:
            s.settimeout(10 * self.SLOW + 10)
            answer = read_until_closed(s)
            self.assertTrue(answer.startswith(b"HTTP/1.1 200 "), answer[:100])
            self.assertTrue(answer.endswith(b"slow"))


class LongBuiltinsStopAtTheTimeout(unittest.TestCase):
    """Each long built-in, looping, ends with the 2 s script timeout (runs about 20 s)."""
    BOUND = 6.0

    def test_each_ends_within_the_bound(self):
        root = tempfile.mkdtemp(prefix="halv_long_builtins_")
        self.addCleanup(shutil.rmtree, root, True)
        write_files(root, {name + ".asp": page for name, page in LONG_PAGES.items()})
        server = Server(root, {"OMBRISA_SCRIPT_TIMEOUT_SECONDS": "2"})
        self.addCleanup(server.stop)
        for name in LONG_PAGES:
            with self.subTest(name):
                with server.connect() as s:
                    s.settimeout(self.BOUND + 5)
                    started = time.monotonic()
                    s.sendall(("GET /%s.asp HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n" % name).encode())
                    data = read_until_closed(s)
                    took = time.monotonic() - started
                self.assertTrue(data.startswith(b"HTTP/1.1 500 "), data[:200])
                self.assertNotIn(b"never", data)
                self.assertLess(took, self.BOUND)


if __name__ == "__main__":
    http_e2e.run_halv_tests()
