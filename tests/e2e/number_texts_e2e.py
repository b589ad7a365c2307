#!/usr/bin/env python3
"""End-to-end tests of "&H" and "&O" texts read as numbers through the built
halv: the hex and URL decoders that classic pages carry, fed query values,
and the conversions, IsNumeric and operators on such texts, each with the
engine's fast paths on and off."""

import os
import shutil
import sys
import tempfile
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import http_e2e  # noqa: E402
from http_e2e import Server, get, write_files  # noqa: E402

VB = '<%@ language="VBScript" %>'

PAGES = {
    # The decoder loop of every hand-written URL decoder: "%" and two hex digits.
    "decode.asp": VB + '''<%
Function UrlDecode(s)
  Dim i, c, r
  i = 1
  Do While i <= Len(s)
    c = Mid(s, i, 1)
    If c = "%" Then
      r = r & Chr("&h" & Mid(s, i + 1, 2))
      i = i + 3
    Else
      r = r & c
      i = i + 1
    End If
  Loop
  UrlDecode = r
End Function
Response.Write "[" & UrlDecode(Request.QueryString("v")) & "]"
%>''',
    # An unescape routine: "%uXXXX" only when the four characters are hex digits.
    "unescape.asp": VB + '''<%
Function Unescape(s)
  Dim i, r
  i = 1
  Do While i <= Len(s)
    If Mid(s, i, 2) = "%u" And IsNumeric("&H" & Mid(s, i + 2, 4)) Then
      r = r & ChrW(CLng("&H" & Mid(s, i + 2, 4)))
      i = i + 6
    Else
      r = r & Mid(s, i, 1)
      i = i + 1
    End If
  Loop
  Unescape = r
End Function
Response.Write "[" & AscW(Unescape(Request.QueryString("v"))) & "]"
%>''',
    # One value from the query through each reader of number texts.
    "convert.asp": VB + '''<%
On Error Resume Next
Dim v, r
v = Request.QueryString("v")
r = "k" : r = CLng(v) : Response.Write "CLng=" & r & "/" & Err.Number & ";" : Err.Clear
r = "k" : r = CInt(v) : Response.Write "CInt=" & r & "/" & Err.Number & ";" : Err.Clear
r = "k" : r = CByte(v) : Response.Write "CByte=" & r & "/" & Err.Number & ";" : Err.Clear
r = "k" : r = CDbl(v) : Response.Write "CDbl=" & r & "/" & Err.Number & ";" : Err.Clear
r = "k" : r = CLngLng(v) : Response.Write "CLngLng=" & r & "/" & Err.Number & ";" : Err.Clear
r = "k" : r = v + 0 : Response.Write "plus=" & r & "/" & Err.Number & ";" : Err.Clear
r = "k" : r = v * 2 : Response.Write "times=" & r & "/" & Err.Number & ";" : Err.Clear
Response.Write "IsNumeric=" & IsNumeric(v)
%>''',
}


def query(value):
    return urllib.parse.quote(value, safe="")


class NumberTexts(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="halv_number_texts_")
        write_files(cls.root, PAGES)
        cls.servers = {}
        try:
            for name, switch in (("fast paths on", "on"), ("fast paths off", "off")):
                cls.servers[name] = Server(cls.root, {"CORVALE_FAST_PATHS": switch})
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

    def test_hex_decoder_gives_the_characters(self):
        for name, value, want in (
            ("upper_case_digits", "%41%42%7E", "[AB~]"),
            ("lower_case_digits", "a%2fb%3dc", "[a/b=c]"),
            ("plain_text", "abc", "[abc]"),
            ("spaces", "x%20y", "[x y]"),
        ):
            with self.subTest(name):
                self.assertEqual(self.page("/decode.asp?v=" + query(value)), want)

    def test_bad_escape_fails_the_page_as_invalid_argument(self):
        for server in self.servers.values():
            head, body = get(server, "/decode.asp?v=" + query("%G1"))
            self.assertIn(" 500 ", head.split("\r\n")[0], body[:300])

    def test_unescape_decodes_only_hex_digits(self):
        for name, value, want in (
            ("en_quad", "%u2001", "[8193]"),
            ("lower_case", "%u00e9", "[233]"),
            ("not_hex", "%uZZZZ", "[37]"),  # the "%" itself
        ):
            with self.subTest(name):
                self.assertEqual(self.page("/unescape.asp?v=" + query(value)), want)

    def test_readers_of_number_texts(self):
        seventeen = "&H" + "F" * 17
        for name, value, want in (
            ("one_hex_digit", "&HA",
             "CLng=10/0;CInt=10/0;CByte=10/0;CDbl=10/0;CLngLng=10/0;plus=10/0;times=20/0;IsNumeric=True"),
            ("two_hex_digits_lower", "&hff",
             "CLng=255/0;CInt=255/0;CByte=255/0;CDbl=255/0;CLngLng=255/0;plus=255/0;times=510/0;IsNumeric=True"),
            ("blanks_around", " &H10 ",
             "CLng=16/0;CInt=16/0;CByte=16/0;CDbl=16/0;CLngLng=16/0;plus=16/0;times=32/0;IsNumeric=True"),
            # Up to 4 digits are 16 bits wide, up to 8 are 32 bits; CInt and
            # CLng take the unsigned value where it fits them.
            ("four_hex_digits", "&H8BD5",
             "CLng=35797/0;CInt=-29739/0;CByte=k/6;CDbl=-29739/0;CLngLng=-29739/0;plus=-29739/0;"
             "times=-59478/0;IsNumeric=True"),
            ("eight_hex_digits", "&HFFFFFFFF",
             "CLng=-1/0;CInt=-1/0;CByte=k/6;CDbl=-1/0;CLngLng=-1/0;plus=-1/0;times=-2/0;IsNumeric=True"),
            ("nine_hex_digits", "&H100000000",
             "CLng=k/6;CInt=k/6;CByte=k/6;CDbl=4294967296/0;CLngLng=4294967296/0;plus=4294967296/0;"
             "times=8589934592/0;IsNumeric=True"),
            ("sixteen_hex_digits", "&H" + "F" * 16,
             "CLng=-1/0;CInt=-1/0;CByte=k/6;CDbl=-1/0;CLngLng=-1/0;plus=-1/0;times=-2/0;IsNumeric=True"),
            ("seventeen_hex_digits", seventeen,
             "CLng=k/6;CInt=k/6;CByte=k/6;CDbl=k/6;CLngLng=k/6;plus=k/6;times=k/6;IsNumeric=False"),
            ("octal", "&o17",
             "CLng=15/0;CInt=15/0;CByte=15/0;CDbl=15/0;CLngLng=15/0;plus=15/0;times=30/0;IsNumeric=True"),
            ("c_hex", "0x10",
             "CLng=k/13;CInt=k/13;CByte=k/13;CDbl=k/13;CLngLng=k/13;plus=k/13;times=k/13;IsNumeric=False"),
            ("bad_digit", "&HG1",
             "CLng=k/13;CInt=k/13;CByte=k/13;CDbl=k/13;CLngLng=k/13;plus=k/13;times=k/13;IsNumeric=False"),
        ):
            with self.subTest(name):
                self.assertEqual(self.page("/convert.asp?v=" + query(value)), want)


if __name__ == "__main__":
    http_e2e.run_halv_tests()
