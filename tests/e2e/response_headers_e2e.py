#!/usr/bin/env python3
"""End-to-end tests of the caching headers and cookie lines a page sets,
checked line by line through the built halv: CacheControl and
ExpiresAbsolute (also around Server.Execute and Flush, and against a header
of the same name), and the Path of response cookies."""

import os
import re
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import http_e2e  # noqa: E402
from http_e2e import Server, get, write_files  # noqa: E402

VB = '<%@ language="VBScript" %>'


def header(head, name):
    found = re.findall(r"^%s:(.*)$" % re.escape(name), head, re.M | re.I)
    return [v.rstrip("\r").strip() for v in found]


PAGES = {
    "cc_unset.asp": VB + '<% Response.Write Response.CacheControl & "|" & Year(Response.ExpiresAbsolute) %>',
    "cc_set.asp": VB + '<% Response.CacheControl = "no-cache" : Response.Write Response.CacheControl %>',
    "cc_private.asp": VB + '<% Response.CacheControl = "private" %>x',
    "cc_crlf.asp": VB + '<% Response.CacheControl = "no-cache" & vbCrLf & "X-Evil: 1" %>x',
    "cc_added.asp": VB + '<% Response.CacheControl = "no-cache"\n'
                         'Response.AddHeader "Cache-Control", "no-store" %>x',
    "cc_execute.asp": VB + '<% Response.CacheControl = "no-cache" : Response.ExpiresAbsolute = #2000/01/01#\n'
                           'Server.Execute "footer.asp" %>',
    "footer.asp": VB + '<% Response.Write "footer:" & Response.CacheControl %>',
    "cc_child_sets.asp": VB + '<% Server.Execute "child_sets.asp" %>',
    "child_sets.asp": VB + '<% Response.CacheControl = "no-store" %>',
    "cc_transfer.asp": VB + '<% Response.CacheControl = "no-cache" : Server.Transfer "footer.asp" %>',
    "cc_after_flush.asp": VB + '<% Response.Write "a" : Response.Flush\n'
                               'On Error Resume Next\n'
                               'Response.CacheControl = "no-cache"\n'
                               'Response.Write "|" & Err.Description %>',
    "exp_date.asp": VB + '<% Response.ExpiresAbsolute = #2000/01/01# %>x',
    "exp_time.asp": VB + '<% Response.ExpiresAbsolute = #2000/01/01 13:45:10# %>x',
    "exp_added.asp": VB + '<% Response.ExpiresAbsolute = #2000/01/01#\n'
                          'Response.AddHeader "Expires", "0" %>x',
    "exp_after_flush.asp": VB + '<% Response.Flush\n'
                                'On Error Resume Next\n'
                                'Response.ExpiresAbsolute = #2000/01/01#\n'
                                'Response.Write Err.Description %>',
    "sub/login.asp": VB + '<% Response.Cookies("user") = "bob" %>x',
    "sub/paths.asp": VB + '<% Response.Cookies("a") = "1" : Response.Cookies("a").Path = "/sub"\n'
                          'Response.Cookies("b") = "2" : Response.Cookies("b").Domain = "example.org"\n'
                          'Response.Cookies("c") = "3" : Response.Cookies("c").Path = "/app" : '
                          'Response.Cookies("c").Domain = "example.org" %>x',
    "sub/keys.asp": VB + '<% Response.Cookies("prefs")("lang") = "en" : Response.Cookies("prefs")("theme") = "dark"\n'
                         '%>x',
    # Texts that would break the head: each assignment fails with error 5, the
    # page goes on, and the value is not used.
    "breaking.asp": VB + """<%
On Error Resume Next
Response.ContentType = "text/plain" & vbCrLf & "X-Evil: 1"
Response.Write "type " & Err.Number & ";" : Err.Clear
Response.Charset = "utf-8" & vbLf & "X-Evil: 1"
Response.Write "charset " & Err.Number & ";" : Err.Clear
Response.AddHeader "X-A" & vbCr & "X-Evil", "1"
Response.Write "name " & Err.Number & ";" : Err.Clear
Response.AddHeader "X-B" & Chr(0), "1"
Response.Write "nul " & Err.Number & ";" : Err.Clear
Response.AddHeader "X-C", "kept"
Response.Write "good " & Err.Number %>""",
}


class ResponseHeaders(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="halv_resp_headers_")
        write_files(cls.root, PAGES)
        cls.server = Server(cls.root, {"TZ": "UTC"})

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.root, ignore_errors=True)

    def check(self, page, cache_control, expires, body=None):
        head, got = get(self.server, "/" + page)
        self.assertIn(" 200 ", head.split("\r\n")[0])
        self.assertEqual(header(head, "Cache-Control"), cache_control)
        self.assertEqual(header(head, "Expires"), expires)
        self.assertEqual(header(head, "X-Evil"), [])
        if body is not None:
            self.assertEqual(got, body)

    def test_caching_properties(self):
        jan1 = "Sat, 01 Jan 2000 00:00:00 GMT"
        cases = [
            # name, page, Cache-Control lines, Expires lines, body (None: not checked)
            ("unset_sends_neither", "cc_unset.asp", [], [], b"private|1899"),
            ("set_is_sent", "cc_set.asp", ["no-cache"], [], b"no-cache"),
            ("private_set_is_sent", "cc_private.asp", ["private"], [], None),
            ("crlf_dropped_one_line", "cc_crlf.asp", ["no-cacheX-Evil: 1"], [], None),
            ("added_header_replaces_property", "cc_added.asp", ["no-store"], [], None),
            ("kept_across_execute", "cc_execute.asp", ["no-cache"], [jan1], b"footer:no-cache"),
            ("set_by_executed_child", "cc_child_sets.asp", ["no-store"], [], None),
            ("kept_across_transfer", "cc_transfer.asp", ["no-cache"], [], b"footer:no-cache"),
            ("expires_date", "exp_date.asp", [], [jan1], None),
            ("expires_date_and_time", "exp_time.asp", [], ["Sat, 01 Jan 2000 13:45:10 GMT"], None),
            ("added_expires_replaces_property", "exp_added.asp", [], ["0"], None),
        ]
        for name, page, cache_control, expires, body in cases:
            with self.subTest(name):
                self.check(page, cache_control, expires, body)

    def test_set_after_flush_fails_as_add_header(self):
        cases = [("cache_control", "cc_after_flush.asp", b"a|Cannot modify Response.CacheControl after response "
                                                         b"has been committed"),
                 ("expires", "exp_after_flush.asp", b"Cannot modify Response.ExpiresAbsolute after response "
                                                    b"has been committed")]
        for name, page, body in cases:
            with self.subTest(name):
                self.check(page, [], [], body)

    def test_texts_that_would_break_the_head_fail_their_assignment(self):
        head, body = get(self.server, "/breaking.asp")
        self.assertEqual(head.split("\r\n")[0], "HTTP/1.1 200 OK")
        self.assertEqual(body, b"type 5;charset 5;name 5;nul 5;good 0")
        self.assertEqual(header(head, "Content-Type"), ["text/html; charset=utf-8"])
        self.assertEqual(header(head, "X-Evil"), [])
        self.assertEqual(header(head, "X-C"), ["kept"])
        self.assertEqual([n for n in ("X-A", "X-B", "X-AX-Evil") if header(head, n)], [])

    def test_cookie_paths(self):
        cases = [
            ("no_path_gets_root", "sub/login.asp", ["user=bob; Path=/"]),
            ("path_and_domain_kept", "sub/paths.asp", ["a=1; Path=/sub", "b=2; Path=/; Domain=example.org",
                                                      "c=3; Path=/app; Domain=example.org"]),
            ("several_keys", "sub/keys.asp", ["prefs=lang=en&theme=dark; Path=/"]),
        ]
        for name, page, cookies in cases:
            with self.subTest(name):
                head, _ = get(self.server, "/" + page)
                page_cookies = [c for c in header(head, "Set-Cookie") if not c.startswith("OMBRISASESSIONID=")]
                self.assertEqual(page_cookies, cookies)


if __name__ == "__main__":
    http_e2e.run_halv_tests()
