#!/usr/bin/env python3
"""End-to-end tests of the request and response members classic pages use,
through the built halv: For Each over the request collections, Session and
Application; keys in any case; cookies with keys written by one request and
read by the next; the server variables; Response.Expires, Status,
BinaryWrite and IsClientConnected; Request.BinaryRead; Server.URLEncode; and
the texts that would break the head, refused with nothing sent."""

import calendar
import email.utils
import os
import re
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import http_e2e  # noqa: E402
from http_e2e import Server, read_response, write_files  # noqa: E402

VB = '<%@ language="VBScript" %>'


def header(head, name):
    found = re.findall(r"^%s:(.*)$" % re.escape(name), head, re.M | re.I)
    return [v.rstrip("\r").strip() for v in found]


def walk(collection, value=True):
    """A page writing each key of `collection` (and its value) in walking order."""
    shown = ' & "=" & %s(k)' % collection if value else ""
    return VB + "<%% For Each k In %s : Response.Write k%s & \";\" : Next %%>" % (collection, shown)


PAGES = {
    "walk_form.asp": walk("Request.Form"),
    "walk_query.asp": walk("Request.QueryString"),
    "walk_cookies.asp": walk("Request.Cookies"),
    "walk_values.asp": VB + '<% For Each v In Request.QueryString("t") : Response.Write v & ";" : Next\n'
                            'For Each v In Request.Form("missing") : Response.Write "never" : Next %>',
    "walk_session.asp": VB + '<% Session("UserID") = 7 : Session("cart") = "x" : Session("userid") = 8\n'
                             'For Each k In Session.Contents : Response.Write k & "=" & Session(k) & ";" : Next\n'
                             'For Each k In Session : Response.Write k & ";" : Next %>',
    "walk_application.asp": VB + '<% Application("Count") = 1 : Application("count") = Application("COUNT") + 1\n'
                                 'For Each k In Application.Contents : Response.Write k & "=" & Application(k) & ";"'
                                 ' : Next\nFor Each k In Application : Response.Write k & ";" : Next %>',
    # The snapshot: keys added while walking are not walked.
    "walk_snapshot.asp": VB + '<% Session("a") = 1 : Session("b") = 2\n'
                              'For Each k In Session.Contents : Session(k & "x") = 0 : Response.Write k & ";" : Next\n'
                              'Response.Write Session.Contents.Count %>',
    "walk_server_variables.asp": walk("Request.ServerVariables", value=False),
    "any_case.asp": VB + '<% Response.Write Request.QueryString("Q") & "|" & Request("Q") & "|" & '
                         'Request.Cookies("LANG") & "|" & Request.Form("NAME") %>',
    "cookie_set.asp": VB + '<% Response.Cookies("user")("name") = "Ann & co" : Response.Cookies("User")("lang") = "en"\n'
                           'Response.Cookies("Lang") = "en" : Response.Cookies("lang").Path = "/"\n'
                           'Response.Cookies("c")("k") = "1" : h = Response.Cookies("c").HasKeys\n'
                           'Response.Cookies("c") = "whole"\n'
                           'Response.Write Response.Cookies("user").HasKeys & h & Response.Cookies("c").HasKeys\n'
                           'For Each k In Response.Cookies : Response.Write ";" & k : Next\n'
                           'For Each k In Response.Cookies("user") : Response.Write ";" & k : Next %>',
    "cookie_read.asp": VB + '<% Set u = Request.Cookies("USER")\n'
                            'Response.Write u("LANG") & "|" & u("name") & "|" & u.HasKeys & "|" & u.Count & "|" & u\n'
                            'For Each k In u : Response.Write "|" & k : Next\n'
                            'Response.Write "|" & Request.Cookies("plain").HasKeys & "[" & '
                            'Request.Cookies("plain")("x") & "]" %>',
    "variables.asp": VB + """<%
For Each n In Array("HTTP_REFERER", "HTTP_ACCEPT_LANGUAGE", "HTTP_X_FORWARDED_FOR", "HTTP_X_TWICE", "HTTP_X_REAL_IP",
  "SERVER_NAME", "SERVER_PORT", "SERVER_PORT_SECURE", "SERVER_PROTOCOL", "SERVER_SOFTWARE", "LOCAL_ADDR",
  "REMOTE_ADDR", "REMOTE_HOST", "HTTPS", "INSTANCE_ID", "AUTH_USER", "CERT_SUBJECT", "PATH_TRANSLATED",
  "APPL_PHYSICAL_PATH")
  Response.Write n & "=" & Request.ServerVariables(n) & vbLf
Next
Response.Write "MAPPED=" & Server.MapPath(Request.ServerVariables("SCRIPT_NAME")) & vbLf
Response.Write "ROOT=" & Server.MapPath("/") & vbLf
Response.Write "ALL_HTTP=" & Request.ServerVariables("ALL_HTTP") & "ALL_RAW=" & Request.ServerVariables("ALL_RAW")
%>""",
    "proxied.asp": VB + '<% For Each n In Array("REMOTE_ADDR", "REMOTE_PORT", "HTTPS", "SERVER_PORT", '
                        '"SERVER_PORT_SECURE")\nResponse.Write n & "=" & Request.ServerVariables(n) & ";"\nNext %>',
    # A dictionary kept in Application: stored by one request, read and
    # changed by the next, removed by a third (which leaves Application as
    # the other cases expect it).
    "app_dict_store.asp": VB + '<% Set d = CreateObject("Scripting.Dictionary") : d("x") = 1\n'
                               'Set Application("Shared") = d : Application("shared")("y") = "two"\n'
                               'Response.Write Application("SHARED").Count %>',
    "app_dict_read.asp": VB + '<% Application.Lock : Application("shared")("x") = Application("shared")("x") + 1\n'
                              'Application.Unlock\nSet d = Application("shared")\n'
                              'Response.Write d("x") & "|" & d("y") & "|" & d.Count\n'
                              'For Each k In Application.Contents : Response.Write "|" & k : Next %>',
    "app_dict_refused.asp": VB + '<% On Error Resume Next\nSet Application("c") = New C\n'
                                 'Response.Write Err.Number & ":" & Err.Description & "|" & IsEmpty(Application("c"))\n'
                                 'Err.Clear : Set Application("shared")("o") = New C\n'
                                 'Response.Write "|" & Err.Number & "|" & Application("shared").Exists("o")\n'
                                 'Class C : End Class %>',
    "app_dict_remove.asp": VB + '<% Application.Contents.Remove "Shared"\n'
                                'Response.Write IsEmpty(Application("shared")) %>',
    "expires_past.asp": VB + "<% Response.Expires = -1 : Response.Write Response.Expires %>",
    "expires_both.asp": VB + "<% Response.Expires = 60 : Response.ExpiresAbsolute = #2000/01/01# %>x",
    "expires_absolute_first.asp": VB + "<% Response.ExpiresAbsolute = #9999/12/31# : Response.Expires = 0 %>x",
    "status_own_text.asp": VB + '<% Response.Status = "299 Custom Thing" : Response.Write Response.Status %>',
    "status_no_content.asp": VB + '<% Response.Status = "204 No Content" : Response.Write "dropped" %>',
    "status_not_modified.asp": VB + '<% Response.Status = "304" : Response.Write "dropped" %>',
    "echo.asp": VB + "<% Response.BinaryWrite Request.BinaryRead(Request.TotalBytes) %>",
    "read_in_parts.asp": VB + '<% n = 3 : a = Request.BinaryRead(n) : Response.Write n & ":"\n'
                              'n = 100 : b = Request.BinaryRead(n) : Response.Write n & ":" & '
                              'Request.TotalBytes & ":"\nResponse.BinaryWrite b : Response.BinaryWrite a %>',
    "binary_text.asp": VB + '<% Response.BinaryWrite ChrW(0) & ChrW(255) & "a"\n'
                            'On Error Resume Next\nResponse.BinaryWrite ChrW(8364)\n'
                            'Response.BinaryWrite "|" & Err.Number & "|" & Response.IsClientConnected %>',
    "url_encode.asp": VB + '<% Response.Write Server.URLEncode("file.asp a-b_c*") & "|" & Server.URLEncode("\u00e9")\n'
                           'Response.CodePage = 1252 : Response.Write "|" & Server.URLEncode("\u00e9") %>',
    # Texts that would break the head: each assignment fails with error 5,
    # the page goes on, and nothing of the value goes out.
    "hostile.asp": VB + """<%
On Error Resume Next
Response.Status = "302 Found" & vbCrLf & "X-Evil: 1"
Response.Write "crlf " & Err.Number & ";" : Err.Clear
Response.Status = "200 O" & Chr(0) & "K"
Response.Write "nul " & Err.Number & ";" : Err.Clear
Response.Status = "200 " & String(129, "x")
Response.Write "long " & Err.Number & ";" : Err.Clear
Response.Status = "99 Low"
Response.Write "low " & Err.Number & ";" : Err.Clear
Response.Expires = "5" & vbCrLf & "X-Evil: 1"
Response.Write "expires crlf " & Err.Number & ";" : Err.Clear
Response.Expires = "5" & Chr(0)
Response.Write "expires nul " & Err.Number & ";" : Err.Clear
Response.Write Response.Status %>""",
}


class ClassicObjects(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = os.path.realpath(tempfile.mkdtemp(prefix="halv_classic_objects_"))
        write_files(cls.root, PAGES)
        cls.server = Server(cls.root, {"TZ": "UTC"})

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.root, ignore_errors=True)

    def request(self, path, method="GET", headers="", body=b""):
        with self.server.connect() as s:
            head = "%s %s HTTP/1.1\r\nHost: t\r\n%s" % (method, path, headers)
            if method == "POST":
                head += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: %d\r\n" % len(body)
            s.sendall((head + "\r\n").encode("latin-1") + body)
            return read_response(s)

    def text(self, path, **kw):
        head, body = self.request(path, **kw)
        self.assertTrue(head.startswith("HTTP/1.1 200 "), head + body.decode("utf-8", "replace"))
        return body.decode("utf-8")

    def test_for_each_walks_keys_once_in_first_seen_order(self):
        cases = [
            ("form", "/walk_form.asp", dict(method="POST", body=b"a=1&b=2&A=3"), "a=1, 3;b=2;"),
            ("query_string", "/walk_query.asp?t=x&u=1&T=y", {}, "t=x, y;u=1;"),
            ("cookies", "/walk_cookies.asp", dict(headers="Cookie: s=1; Lang=en\r\n"), "s=1;Lang=en;"),
            ("values_of_a_repeated_field", "/walk_values.asp?t=x&t=y", {}, "x;y;"),
            ("session_keeps_first_spelling", "/walk_session.asp", {}, "UserID=8;cart=x;UserID;cart;"),
            ("application", "/walk_application.asp", {}, "Count=2;Count;"),
            ("snapshot_taken_when_the_loop_starts", "/walk_snapshot.asp", {}, "a;b;4"),
        ]
        for name, path, kw, written in cases:
            with self.subTest(name):
                self.assertEqual(self.text(path, **kw), written)

    def test_dictionary_kept_in_application_serves_later_requests(self):
        self.assertEqual(self.text("/app_dict_store.asp"), "2")
        self.assertEqual(self.text("/app_dict_read.asp"), "2|two|2|Shared")
        self.assertEqual(self.text("/app_dict_read.asp"), "3|two|2|Shared")
        self.assertEqual(self.text("/app_dict_refused.asp"),
                         "450:Application keeps no object but a Scripting.Dictionary|True|450|False")
        self.assertEqual(self.text("/app_dict_remove.asp"), "True")

    def test_server_stops_cleanly_with_a_dictionary_kept_in_application(self):
        root = os.path.realpath(tempfile.mkdtemp(prefix="halv_app_dict_"))
        self.addCleanup(shutil.rmtree, root, True)
        write_files(root, {"keep.asp": PAGES["app_dict_store.asp"]})
        server = Server(root, {"TZ": "UTC"})
        try:
            with server.connect() as s:
                s.sendall(b"GET /keep.asp HTTP/1.1\r\nHost: t\r\n\r\n")
                self.assertEqual(read_response(s)[1], b"2")
        finally:
            code = server.stop()
        self.assertEqual(code, 0)

    def test_server_variables_walk_fixed_names_then_headers(self):
        keys = self.text("/walk_server_variables.asp", headers="X-First: 1\r\nAccept: */*\r\nX-First: 2\r\n")
        keys = keys.rstrip(";").split(";")
        headers = [k for k in keys if k.startswith("HTTP_")]
        fixed = keys[:len(keys) - len(headers)]
        self.assertEqual(headers, ["HTTP_HOST", "HTTP_X_FIRST", "HTTP_ACCEPT"])
        self.assertEqual(fixed, sorted(fixed))
        for name in ("ALL_HTTP", "ALL_RAW", "SERVER_NAME", "REMOTE_ADDR", "URL"):
            self.assertIn(name, fixed)

    def test_keys_in_any_case(self):
        got = self.text("/any_case.asp?q=1", method="POST", headers="Cookie: lang=fr\r\n", body=b"name=Ann")
        self.assertEqual(got, "1|1|fr|Ann")

    def test_cookies_with_keys_round_trip(self):
        head, body = self.request("/cookie_set.asp")
        self.assertEqual(body, b"TrueTrueFalse;user;Lang;c;name;lang")
        cookies = [c for c in header(head, "Set-Cookie") if not c.startswith("OMBRISASESSIONID=")]
        # One cookie per name in any case, the first spelling kept; a whole value drops the keys.
        self.assertEqual(cookies, ["user=name=Ann+%26+co&lang=en; Path=/", "Lang=en; Path=/", "c=whole; Path=/"])
        sent = cookies[0].split(";")[0]
        got = self.text("/cookie_read.asp", headers="Cookie: %s; plain=abc\r\n" % sent)
        self.assertEqual(got, "en|Ann & co|True|2|name=Ann+%26+co&lang=en|name|lang|False[]")

    def test_server_variables(self):
        head_lines = ("Referer: http://from.example/a?b=1\r\nAccept-Language: fr-CH, fr;q=0.9\r\n"
                      "X-Forwarded-For: 10.1.2.3\r\nX-Twice: 1\r\nX-Twice: 2\r\nX_Real_IP: 6.6.6.6\r\n")
        with self.server.connect() as s:
            s.sendall(("GET /variables.asp HTTP/1.1\r\nHost: site.example:8080\r\n%s\r\n" % head_lines).encode())
            head, body = read_response(s)
        self.assertTrue(head.startswith("HTTP/1.1 200 "), head)
        text = body.decode()
        values = dict(line.split("=", 1) for line in text.split("ALL_HTTP=")[0].splitlines())
        page = os.path.join(self.root, "variables.asp")
        expected = {
            "HTTP_REFERER": "http://from.example/a?b=1",
            "HTTP_ACCEPT_LANGUAGE": "fr-CH, fr;q=0.9",
            "HTTP_X_FORWARDED_FOR": "10.1.2.3",
            "HTTP_X_TWICE": "1, 2",
            "HTTP_X_REAL_IP": "",  # a header name with "_" poses as nothing
            "SERVER_NAME": "site.example",
            "SERVER_PORT": str(self.server.port),
            "SERVER_PORT_SECURE": "0",
            "SERVER_PROTOCOL": "HTTP/1.1",
            "LOCAL_ADDR": "127.0.0.1",
            "REMOTE_ADDR": "127.0.0.1",
            "REMOTE_HOST": "127.0.0.1",
            "HTTPS": "off",
            "INSTANCE_ID": "1",
            "AUTH_USER": "",
            "CERT_SUBJECT": "",
            "PATH_TRANSLATED": page,
            "MAPPED": page,
            "APPL_PHYSICAL_PATH": self.root + "/",
            "ROOT": self.root,
        }
        for name, value in expected.items():
            with self.subTest(name):
                self.assertEqual(values.get(name), value)
        self.assertRegex(values["SERVER_SOFTWARE"], r"^Halvern/\d+\.\d+")
        all_http, all_raw = text.split("ALL_HTTP=")[1].split("ALL_RAW=")
        self.assertIn("HTTP_X_TWICE:1, 2\n", all_http)
        self.assertIn("HTTP_HOST:site.example:8080\n", all_http)
        self.assertNotIn("6.6.6.6", all_http)
        self.assertTrue(all_http.endswith("\n"))
        self.assertEqual(all_raw, "Host: site.example:8080\r\n" + head_lines)

    def test_expires(self):
        cases = [
            # name, page, the Expires date's distance from now in seconds (None: a fixed date), body
            ("minutes_in_the_past", "/expires_past.asp", -60, b"-1"),
            ("the_earlier_absolute_wins", "/expires_both.asp", "Sat, 01 Jan 2000 00:00:00 GMT", b"x"),
            ("the_earlier_minutes_win", "/expires_absolute_first.asp", 0, b"x"),
        ]
        for name, path, expires, body in cases:
            with self.subTest(name):
                before = time.time()
                head, got = self.request(path)
                self.assertEqual(got, body)
                self.assertEqual(header(head, "Cache-Control"), [])
                dates = header(head, "Expires")
                self.assertEqual(len(dates), 1, head)
                if isinstance(expires, str):
                    self.assertEqual(dates[0], expires)
                else:
                    when = calendar.timegm(email.utils.parsedate(dates[0]))
                    self.assertLessEqual(abs(when - (before + expires)), 2, dates[0])

    def test_status_with_its_own_text_and_without_a_body(self):
        head, body = self.request("/status_own_text.asp")
        self.assertEqual(head.split("\r\n")[0], "HTTP/1.1 299 Custom Thing")
        self.assertEqual(body, b"299 Custom Thing")
        for name, path, line in [("no_content", "/status_no_content.asp", "HTTP/1.1 204 No Content"),
                                 ("not_modified", "/status_not_modified.asp", "HTTP/1.1 304 Not Modified")]:
            with self.subTest(name):
                # The next answer on the connection starts where the head ends: no body was sent.
                with self.server.connect() as s:
                    s.sendall(("GET %s HTTP/1.1\r\nHost: t\r\n\r\nGET /status_own_text.asp HTTP/1.1\r\nHost: t\r\n"
                               "Connection: close\r\n\r\n" % path).encode())
                    data = http_e2e.read_until_closed(s)
                first, _, rest = data.partition(b"\r\n\r\n")
                self.assertEqual(first.split(b"\r\n")[0].decode(), line)
                self.assertEqual(header(first.decode(), "Content-Length"), [])
                self.assertTrue(rest.startswith(b"HTTP/1.1 299 Custom Thing\r\n"), rest[:40])

    def test_binary_read_and_write(self):
        every_byte = bytes(range(256)) * 3
        head, body = self.request("/echo.asp", method="POST", body=every_byte)
        self.assertEqual(body, every_byte)
        head, body = self.request("/read_in_parts.asp", method="POST", body=b"abcdefgh")
        self.assertEqual(body, b"3:5:8:defghabc")
        head, body = self.request("/binary_text.asp")
        self.assertEqual(body, b"\x00\xffa|5|True")

    def test_url_encode_keeps_letters_and_digits_only(self):
        self.assertEqual(self.text("/url_encode.asp"), "file%2Easp+a%2Db%5Fc%2A|%C3%A9|%E9")

    def test_texts_that_would_break_the_head_are_refused(self):
        head, body = self.request("/hostile.asp")
        self.assertEqual(head.split("\r\n")[0], "HTTP/1.1 200 OK")
        self.assertEqual(body, b"crlf 5;nul 5;long 5;low 5;expires crlf 5;expires nul 5;200 OK")
        self.assertEqual(header(head, "X-Evil"), [])
        self.assertEqual(header(head, "Expires"), [])


class BehindATrustedProxy(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = os.path.realpath(tempfile.mkdtemp(prefix="halv_classic_proxy_"))
        write_files(cls.root, {"proxied.asp": PAGES["proxied.asp"]})
        cls.server = Server(cls.root, {"HALVERN_TRUSTED_PROXIES": "127.0.0.1"})

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.root, ignore_errors=True)

    def test_the_proxy_names_client_scheme_and_port(self):
        cases = [
            ("https_default_port", "X-Real-IP: 203.0.113.9\r\nX-Forwarded-Proto: https\r\n",
             "REMOTE_ADDR=203.0.113.9;REMOTE_PORT=;HTTPS=on;SERVER_PORT=443;SERVER_PORT_SECURE=1;"),
            ("http_with_ports", "X-Real-IP: 203.0.113.9\r\nX-Forwarded-Proto: http\r\nX-Forwarded-Port: 8080\r\n"
                                "X-Real-Port: 5555\r\n",
             "REMOTE_ADDR=203.0.113.9;REMOTE_PORT=5555;HTTPS=off;SERVER_PORT=8080;SERVER_PORT_SECURE=0;"),
        ]
        for name, lines, written in cases:
            with self.subTest(name):
                with self.server.connect() as s:
                    s.sendall(("GET /proxied.asp HTTP/1.1\r\nHost: t\r\n%s\r\n" % lines).encode())
                    head, body = read_response(s)
                self.assertEqual(body.decode(), written, head)


if __name__ == "__main__":
    http_e2e.run_halv_tests()
