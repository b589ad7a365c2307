#!/usr/bin/env python3
"""End-to-end tests through the built halv: the QueryString and Form
collections read without a key give the request's raw text, and an error
inside a class member is named at its own line (error page and log), with
the engine's fast paths on and off."""

import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import http_e2e  # noqa: E402
from http_e2e import IO_TIMEOUT, Server, read_response, write_files  # noqa: E402

VB = '<%@ language="VBScript" %>'


def request(server, text, body=b""):
    with server.connect() as s:
        s.sendall(text.encode() + body)
        return read_response(s)


def get(server, path):
    return request(server, "GET %s HTTP/1.1\r\nHost: t\r\n\r\n" % path)


def post(server, path, content_type, body):
    return request(server, "POST %s HTTP/1.1\r\nHost: t\r\nContent-Type: %s\r\nContent-Length: %d\r\n\r\n"
                   % (path, content_type, len(body)), body)


def status_of(head):
    return int(head.split(" ", 2)[1])


def stderr_until(server, wanted):
    """Standard error of halv so far, read until `wanted` shows (bounded)."""
    if not hasattr(server, "err_text"):
        server.err_text = ""
        os.set_blocking(server.proc.stderr.fileno(), False)
    deadline = time.monotonic() + IO_TIMEOUT
    while wanted not in server.err_text and time.monotonic() < deadline:
        chunk = server.proc.stderr.read()
        if chunk:
            server.err_text += chunk.decode("utf-8", "replace")
        else:
            time.sleep(0.05)
    return server.err_text


class RawRequestText(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="halv_raw_request_")
        write_files(cls.root, {
            "global.asa": '<script language="VBScript" runat="server">\n'
                          'Sub Application_OnStart\n'
                          ' Set r = Server.CreateObject(".Router")\n'
                          ' r.GET "/users/{id}.api", "/user.asp"\n'
                          ' Application.Use r\n'
                          'End Sub\n'
                          '</script>\n',
            "query.asp": VB + '<% Response.Write Request.QueryString %>',
            "keyed.asp": VB + '<% Response.Write "[" & Request.QueryString & "]" & Request.QueryString("a") & "|" & '
                              'Request.QueryString("b") & "|" & Request.QueryString.Count %>',
            "form.asp": VB + '<% If Request.Form <> "" Then\n'
                             'Response.Write "T:" & Request.Form & "|" & Request.Form("p")\n'
                             'Else\n'
                             'Response.Write "F:[" & Request.Form & "]"\n'
                             'End If %>',
            "user.asp": VB + '<% Response.Write "[" & Request.RouteParam & "]" & Request.RouteParam("id") & "|" & '
                             'Request.QueryString %>',
        })
        cls.server = Server(cls.root)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.root, ignore_errors=True)

    def test_query_string_without_a_key_is_the_raw_query(self):
        cases = [("a=1&b=x%20y", b"a=1&b=x%20y"),
                 ("", b""),
                 ("q=a+b%26c&r=%E2%82%AC&q=2", b"q=a+b%26c&r=%E2%82%AC&q=2")]
        for query, expected in cases:
            with self.subTest(query):
                head, body = get(self.server, "/query.asp" + ("?" + query if query else ""))
                self.assertEqual(status_of(head), 200, body)
                self.assertEqual(body, expected)

    def test_query_string_with_a_key_is_unchanged(self):
        head, body = get(self.server, "/keyed.asp?a=1&b=x%20y+z")
        self.assertEqual(body, b"[a=1&b=x%20y+z]1|x y z|2")

    def test_form_without_a_key_is_the_urlencoded_body(self):
        head, body = post(self.server, "/form.asp", "application/x-www-form-urlencoded", b"p=1&q=2")
        self.assertEqual(status_of(head), 200, body)
        self.assertEqual(body, b"T:p=1&q=2|1")

    def test_form_of_other_requests_is_the_empty_text(self):
        multipart = (b"--zz\r\nContent-Disposition: form-data; name=\"p\"\r\n\r\n1\r\n--zz--\r\n")
        cases = [("multipart", lambda: post(self.server, "/form.asp", "multipart/form-data; boundary=zz", multipart)),
                 ("get", lambda: get(self.server, "/form.asp?p=1")),
                 ("json post", lambda: post(self.server, "/form.asp", "application/json", b'{"p": 1}'))]
        for name, send in cases:
            with self.subTest(name):
                head, body = send()
                self.assertEqual(status_of(head), 200, body)
                self.assertEqual(body, b"F:[]")

    def test_route_parameters_without_a_key_stay_empty(self):
        head, body = get(self.server, "/users/7.api?x=1")
        self.assertEqual(status_of(head), 200, body)
        self.assertEqual(body, b"[]7|x=1")


class RequestValuesAsText(unittest.TestCase):
    """A request value read through CStr, HTMLEncode and "&": one name sent
    twice is its values joined, a name not sent the empty text, in every
    collection and again on the loop's second round; value lists held in
    variables keep their own values while others are read; fast paths on and
    off."""

    PAGE = (VB + '<% Dim i, s : For i = 1 To 2\n'
            's = s & CStr(Request.QueryString("q")) & "|" & Server.HTMLEncode(CStr(Request.QueryString("q"))) & "|" & '
            '"[" & CStr(Request.QueryString("none")) & "]" & CStr(Request.Form("p")) & "|" & '
            'CStr(Request.Cookies("c")) & "|" & CStr(Request("p")) & "|" & TypeName(CStr(Request.QueryString("none"))) & ";"\n'
            'Next\n'
            'Set a = Request.QueryString("q") : Set b = Request.QueryString("none") : Set c = Request.Form("p")\n'
            's = s & IsObject(a) & a.Count & b.Count & c.Count & "|" & a & "|" & a(2) & "|" & c\n'
            'Response.Write s %>')

    def test_values_read_as_text(self):
        root = tempfile.mkdtemp(prefix="halv_request_values_")
        try:
            write_files(root, {"values.asp": self.PAGE})
            for fast_paths in ("on", "off"):
                server = Server(root, {"CORVALE_FAST_PATHS": fast_paths, "OMBRISA_SEND_ERROR_DETAIL_TO_BROWSER": "1"})
                try:
                    with self.subTest(fast_paths=fast_paths):
                        body = b"p=a&p=b%26c"
                        head, got = request(
                            server, "POST /values.asp?q=1&q=%%3C2 HTTP/1.1\r\nHost: t\r\nCookie: c=x%%20y\r\n"
                            "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: %d\r\n\r\n"
                            % len(body), body)
                        self.assertEqual(status_of(head), 200, got)
                        round_text = b"1, <2|1, &lt;2|[]a, b&c|x y|a, b&c|String;"
                        self.assertEqual(got, round_text * 2 + b"True202|1, <2|<2|a, b&c")
                finally:
                    server.stop()
        finally:
            shutil.rmtree(root, ignore_errors=True)


# Each page fails inside a class member; the location is the failing
# statement's own (page path, 1-based line), never the line that called it.
ERROR_PAGES = {
    "method.asp": (VB + '<%\n'
                   'Class C\n'
                   ' Public Sub Noop()\n'
                   ' End Sub\n'
                   ' Function Outer(n)\n'
                   '  Outer = CLng("abc")\n'
                   ' End Function\n'
                   'End Class\n'
                   'Set o = New C\n'
                   'Response.Write "a"\n'
                   'v = o.Outer(1)\n'
                   '%>', "/method.asp", 6),
    "property_get.asp": (VB + '<%\n'
                         'Class C\n'
                         ' Property Get Ratio\n'
                         '  Ratio = 1 / 0\n'
                         ' End Property\n'
                         'End Class\n'
                         'Set o = New C\n'
                         'x = o.Ratio\n'
                         '%>', "/property_get.asp", 4),
    "property_let.asp": (VB + '<%\n'
                         'Class C\n'
                         ' Private m\n'
                         ' Property Let Ratio(v)\n'
                         '  m = 1 / v\n'
                         ' End Property\n'
                         'End Class\n'
                         'Set o = New C\n'
                         'o.Ratio = 0\n'
                         '%>', "/property_let.asp", 5),
    "initialize.asp": (VB + '<%\n'
                       'Class C\n'
                       ' Private Sub Class_Initialize()\n'
                       '  x = CLng("abc")\n'
                       ' End Sub\n'
                       'End Class\n'
                       'Set o = New C\n'
                       '%>', "/initialize.asp", 4),
    "deep.asp": (VB + '<%\n'
                 'Class Inner\n'
                 ' Function Parse(s)\n'
                 '  Parse = CLng(s)\n'
                 ' End Function\n'
                 'End Class\n'
                 'Class Outer\n'
                 ' Function Run(s)\n'
                 '  Set p = New Inner\n'
                 '  Run = p.Parse(s) + 1\n'
                 ' End Function\n'
                 'End Class\n'
                 'Set o = New Outer\n'
                 'Response.Write o.Run("x")\n'
                 '%>', "/deep.asp", 4),
    "included.asp": (VB + '<!--#include file="inc/cls.inc"-->\n'
                     '<%\n'
                     'Set o = New Included\n'
                     'Response.Write o.Twice(2)\n'
                     'Response.Write o.Twice("x")\n'
                     '%>', "/inc/cls.inc", 4),
    # Controls: a plain Function names its own line, and a method error the
    # page handled leaves nothing behind for the page's own later error.
    "function.asp": (VB + '<%\n'
                     'Function Outer(n)\n'
                     '  Outer = CLng("abc")\n'
                     'End Function\n'
                     'v = Outer(1)\n'
                     '%>', "/function.asp", 3),
    "handled.asp": (VB + '<%\n'
                    'Class C\n'
                    ' Function F()\n'
                    '  F = 1 / 0\n'
                    ' End Function\n'
                    'End Class\n'
                    'Set o = New C\n'
                    'On Error Resume Next\n'
                    'x = o.F()\n'
                    'On Error Goto 0\n'
                    'Response.Write Err.Number\n'
                    'y = CLng("abc")\n'
                    '%>', "/handled.asp", 12),
}
INCLUDE = ('<%\n'
           'Class Included\n'
           ' Function Twice(n)\n'
           '  Twice = CLng(n) * 2\n'
           ' End Function\n'
           'End Class\n'
           '%>\n')


class ErrorsNameTheirOwnLine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="halv_error_lines_")
        files = {name: page for name, (page, _, _) in ERROR_PAGES.items()}
        files["inc/cls.inc"] = INCLUDE
        write_files(cls.root, files)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def test_error_page_and_log_name_the_failing_line(self):
        for fast_paths in ("on", "off"):
            server = Server(self.root, {"OMBRISA_SEND_ERROR_DETAIL_TO_BROWSER": "1", "CORVALE_FAST_PATHS": fast_paths})
            try:
                for name, (_, where, line) in ERROR_PAGES.items():
                    with self.subTest(page=name, fast_paths=fast_paths):
                        head, body = get(server, "/" + name)
                        self.assertEqual(status_of(head), 500, body)
                        location = "%s, line %d" % (where, line)
                        self.assertIn(location.encode(), body)
                        log = stderr_until(server, "[ombrisa] at: " + location + "\n")
                        self.assertIn("[ombrisa] at: " + location + "\n", log)
            finally:
                server.stop()


if __name__ == "__main__":
    http_e2e.run_halv_tests()
