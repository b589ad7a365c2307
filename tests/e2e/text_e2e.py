#!/usr/bin/env python3
"""End-to-end tests of script text through the built halv: a NUL is an
ordinary character (measured, searched, written as the byte 0, encoded) and
refused as a database text parameter; a character above U+FFFF is a
surrogate pair in every script text (from the page, the request, ChrW and
the database), and a pair cut in half is written as U+FFFD."""

import os
import sqlite3
import sys
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import http_e2e  # noqa: E402
from http_e2e import SiteFixture, get  # noqa: E402

VB = '<%@ language="VBScript" %>'
GRIN = "\U0001F600"
GRIN_UTF8 = GRIN.encode()
FFFD = "\ufffd".encode()
OPEN_DB = ('Set c = Server.CreateObject("KELDB.Connection")\n'
           'c.Open "Driver=SQLite3;Database=" & Server.MapPath("text.db")\n')

PAGES = {
    # Measuring and searching a request value.
    "measure.asp": VB + '<% q = Request("q")\n'
                        'Response.Write Len(q) & "|" & InStr(q, "\'") & "|" & Len(Replace(q, "\'", "\'\'")) & "|" & '
                        'InStrRev(q, "b") & "|" & Len(Trim(q)) & "|" & (q = "a" & Chr(0) & "\'b") & "|" & '
                        'UBound(Split(q, Chr(0))) %>',
    # The writer and the encoders: Response.Write, <%= %> and literal text around them.
    "write.asp": VB + '<% q = Request("q")\nResponse.Write "[" & q & "]"\n%>(<%= q %>)'
                      '<% Response.Write Server.HTMLEncode("<" & q & ">") & "|" & Server.URLEncode(q) %>',
    "cut.asp": VB + '<% s = "Great product ' + GRIN + ' would buy"\n'
                    'Response.Write "<p>" & Left(s, 15) & "...</p>|"\n'
                    'Response.Write Server.HTMLEncode(Left(s, 15)) & "|" & Server.URLEncode(Left(s, 15)) & "|"\n'
                    'Response.Write Len(s) & "|" & Len(ChrW(128512)) & "|" & AscW(ChrW(128512)) & "|" & '
                    '(ChrW(128512) = "' + GRIN + '") & "|" & InStr(s, ChrW(128512)) %>',
    # A pair at the start, in the middle and at the end of a text.
    "places.asp": VB + '<% e = ChrW(128512)\n'
                       'For Each t In Array(e & "ab", "a" & e & "b", "ab" & e)\n'
                       '  Response.Write Len(t) & ":" & InStr(t, e) & ":" & Left(t, 1) & ":" & Right(t, 1) & ":" & '
                       'Mid(t, 2, 2) & ":" & StrReverse(t) & ":" & Server.HTMLEncode(t) & ":" & '
                       'Server.URLEncode(t) & ";"\n'
                       'Next %>',
    "emoji_request.asp": VB + '<% q = Request("q")\n'
                              'Response.Write Len(q) & "|" & (q = "' + GRIN + '") & "|" & InStr("x' + GRIN + '", q) '
                              '& "|" & AscW(q) & "|" & q %>',
    # The database: a NUL refused as a text parameter, an emoji kept.
    "db_nul.asp": VB + '<% q = Request("q")\n' + OPEN_DB +
                       'c.Execute "CREATE TABLE IF NOT EXISTS n (v TEXT)"\n'
                       'c.Execute "DELETE FROM n"\n'
                       'On Error Resume Next\n'
                       'Call c("INSERT INTO n VALUES (?)", q)\n'
                       'Response.Write Err.Number & "|" & Err.Description & "|"\n'
                       'Err.Clear\n'
                       'Set cmd = CreateObject("KELDB.Command")\n'
                       'Set cmd.ActiveConnection = c\n'
                       'cmd.CommandText = "INSERT INTO n VALUES (?)"\n'
                       'cmd.Parameters.Append cmd.CreateParameter("v", 200, 1, 10, q)\n'
                       'cmd.Execute\n'
                       'Response.Write Err.Number & "|"\n'
                       'Err.Clear\n'
                       'cmd.Execute n, Array(q)\n'
                       'Response.Write Err.Number & "|"\n'
                       'On Error GoTo 0\n'
                       'Set rs = c.Execute("SELECT COUNT(*) AS k FROM n")\n'
                       'Response.Write rs("k").Value\n'
                       'c.Close %>',
    "db_emoji.asp": VB + '<% ' + OPEN_DB +
                         'c.Execute "CREATE TABLE IF NOT EXISTS e (id INTEGER, v TEXT)"\n'
                         'c.Execute "DELETE FROM e"\n'
                         'Call c("INSERT INTO e VALUES (1, ?)", "' + GRIN + '")\n'
                         'Call c("INSERT INTO e VALUES (2, ?)", "x' + GRIN + 'y")\n'
                         'c.Execute "INSERT INTO e VALUES (3, \'' + GRIN + 'z\')"\n'
                         'Set rs = c.Execute("SELECT v FROM e ORDER BY id")\n'
                         'Do While Not rs.EOF\n'
                         '  v = rs("v").Value\n'
                         '  Response.Write (v = "' + GRIN + '") & ":" & Len(v) & ":" & InStr(v, "' + GRIN + '") & '
                         '":" & v & ";"\n'
                         '  rs.MoveNext\n'
                         'Loop\n'
                         'Set rs = c("SELECT COUNT(*) AS k FROM e WHERE v = ?", "' + GRIN + '")\n'
                         'Response.Write rs("k").Value & "|" & Len("' + GRIN + '")\n'
                         'c.Close %>',
}


def query(value):
    return urllib.parse.quote(value.encode("utf-8") if isinstance(value, str) else value, safe="")


class ScriptText(SiteFixture):
    files = PAGES

    @classmethod
    def prepare(cls):
        sqlite3.connect(os.path.join(cls.root, "text.db")).close()

    def page(self, path):
        head, body = get(self.server, path)
        self.assertIn(" 200 ", head.split("\r\n")[0], body[:300])
        return body

    def test_nul_in_a_request_value_is_measured_and_searched(self):
        self.assertEqual(self.page("/measure.asp?q=a%00'b"), b"4|3|5|4|4|True|1")
        # At the start and at the end of the text.
        self.assertEqual(self.page("/measure.asp?q=%00'b"), b"3|2|4|3|3|False|1")
        self.assertEqual(self.page("/measure.asp?q=a'b%00"), b"4|2|5|3|4|False|1")

    def test_nul_is_written_and_encoded(self):
        cases = [("a%00b", b"[a\x00b](a\x00b)&lt;a\x00b&gt;|a%00b"),
                 ("%00b", b"[\x00b](\x00b)&lt;\x00b&gt;|%00b"),
                 ("a%00", b"[a\x00](a\x00)&lt;a\x00&gt;|a%00"),
                 ("a%00%3Cb", b"[a\x00<b](a\x00<b)&lt;a\x00&lt;b&gt;|a%00%3Cb")]
        for q, body in cases:
            with self.subTest(q):
                self.assertEqual(self.page("/write.asp?q=" + q), body)

    def test_a_cut_surrogate_pair_is_written_as_a_replacement_character(self):
        body = self.page("/cut.asp")
        self.assertEqual(body.split(b"|"), [
            b"<p>Great product " + FFFD + b"...</p>",
            b"Great product " + FFFD,
            b"Great+product+%EF%BF%BD",
            b"26", b"2", b"128512", b"True", b"15"])

    def test_surrogate_pairs_at_each_place_of_a_text(self):
        enc = urllib.parse.quote_plus(GRIN).encode()
        self.assertEqual(self.page("/places.asp").split(b";"), [
            b"4:1:" + FFFD + b":b:" + FFFD + b"a:ba" + FFFD + FFFD + b":" + GRIN_UTF8 + b"ab:" + enc + b"ab",
            b"4:2:a:b:" + GRIN_UTF8 + b":b" + FFFD + FFFD + b"a:a" + GRIN_UTF8 + b"b:a" + enc + b"b",
            b"4:3:a:" + FFFD + b":b" + FFFD + b":" + FFFD + FFFD + b"ba:ab" + GRIN_UTF8 + b":ab" + enc,
            b""])

    def test_an_emoji_from_the_request_equals_the_literal(self):
        self.assertEqual(self.page("/emoji_request.asp?q=" + query(GRIN)), b"2|True|2|128512|" + GRIN_UTF8)

    def test_a_text_parameter_holding_a_nul_is_refused_and_nothing_stored(self):
        for q in ["a%00'b", "%00ab", "ab%00"]:
            with self.subTest(q):
                body = self.page("/db_nul.asp?q=" + q)
                number, description, command, array, count = body.split(b"|")
                self.assertEqual(number, b"5")
                self.assertIn(b"NUL", description)
                self.assertEqual((command, array, count), (b"5", b"5", b"0"))
        # The same page stores a text without one.
        self.assertEqual(self.page("/db_nul.asp?q=a'b").split(b"|")[0], b"0")
        self.assertEqual(self.page("/db_nul.asp?q=a'b").split(b"|")[-1], b"3")

    def test_an_emoji_from_the_database_equals_the_literal(self):
        self.assertEqual(self.page("/db_emoji.asp"),
                         b"True:2:1:" + GRIN_UTF8 + b";False:4:2:x" + GRIN_UTF8 + b"y;False:3:1:" + GRIN_UTF8 +
                         b"z;1|2")


if __name__ == "__main__":
    http_e2e.run_halv_tests()
