#!/usr/bin/env python3
"""End-to-end tests of code pages through the built halv: pages saved in
Windows-1252, GBK and Shift_JIS read as their directive or OMBRISA_CODEPAGE
says, answers sent in Response.CodePage with the charset naming it, form
bytes and Server.URLEncode in the page's code page, Session.CodePage kept
with the session."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import http_e2e  # noqa: E402
from http_e2e import SiteFixture, get, read_response  # noqa: E402

GBK_TEXT = "中文"
SJIS_TEXT = "日本表"  # 表 is 0x95 0x5C in Shift_JIS: a second byte that is "\" in ASCII

PAGES = {
    # Saved in Windows-1252: script text, page text and an include.
    "cafe1252.asp": b'<%@ CodePage=1252 %><% Response.Write "Caf\xe9" %>|l\xe9<!--#include file="inc/w.inc"-->',
    "inc/w.inc": b"|\x80\x81",  # the euro sign, and a byte 1252 leaves without a character
    "gbk.asp": b"<%@ CodePage=936 %><% s = \"" + GBK_TEXT.encode("gbk") + b"\" : Response.Write s & Len(s) %>|"
               + GBK_TEXT.encode("gbk"),
    "sjis.asp": b"<%@ Language=VBScript CodePage=932 %><%= \"" + SJIS_TEXT.encode("cp932") + b"\" & Len(\""
                + SJIS_TEXT.encode("cp932") + b"\") %>",
    # UTF-8 pages that choose what they send.
    "to1252.asp": '<% Response.CodePage = 1252 : Response.Write "\u00e9\u65e5" %>',
    "bad_code_page.asp": '<% On Error Resume Next : Response.CodePage = 437\n'
                         'Response.Write Err.Number & " " & Response.CodePage %>',
    "form1252.asp": b'<%@ CodePage=1252 %><% v = Request.Form("n") : Response.Write Len(v) & " " & AscW(v) & " " & v %>',
    "urlencode1252.asp": b'<%@ CodePage=1252 %><%= Server.URLEncode("\xe9 \x80") & "|" & Server.URLEncode("a") %>',
    "urlencode.asp": '<%= Server.URLEncode("\u00e9") %>',
    # Session.CodePage is kept with the session and chooses later answers.
    "session_set.asp": '<% Session.CodePage = 1252 : Response.Write "set" %>',
    "session_use.asp": '<% Response.Write "\u00e9" & Session.CodePage %>',
    "session_own.asp": '<%@ CodePage=65001 %><% Response.Write "\u00e9" %>',
    # Bytes the code page cannot read fail the page, naming the setting.
    "not_utf8.asp": b'<% Response.Write "caf\xe9" %>',
    "cp437.asp": '<%@ CodePage=437 %>x',
}


def status_of(head):
    return int(head.split(" ", 2)[1])


def header(head, name):
    for line in head.split("\r\n")[1:]:
        key, _, value = line.partition(":")
        if key.lower() == name.lower():
            return value.strip()
    return None


def check_pages(test, cases):
    """Each (path, charset, body): a 200 whose content type names the charset."""
    for path, charset, body in cases:
        with test.subTest(path):
            head, got = get(test.server, path)
            test.assertEqual(status_of(head), 200, got)
            test.assertEqual(header(head, "Content-Type"), "text/html; charset=" + charset)
            test.assertEqual(got, body)


class CodePages(SiteFixture):
    files = PAGES
    env = {"OMBRISA_SCRIPT_LANGUAGE": "VBScript", "OMBRISA_SEND_ERROR_DETAIL_TO_BROWSER": "1"}

    def request(self, text, body=b""):
        with self.server.connect() as s:
            s.sendall(text.encode() + body)
            return read_response(s)

    def test_pages_saved_in_their_code_page(self):
        check_pages(self, [
            ("/cafe1252.asp", "windows-1252", b"Caf\xe9|l\xe9|\x80\x81"),
            ("/gbk.asp", "GBK", GBK_TEXT.encode("gbk") + b"2|" + GBK_TEXT.encode("gbk")),
            ("/sjis.asp", "Shift_JIS", SJIS_TEXT.encode("cp932") + b"3"),
        ])

    def test_a_utf8_page_sends_another_code_page(self):
        head, body = get(self.server, "/to1252.asp")
        self.assertEqual(header(head, "Content-Type"), "text/html; charset=windows-1252")
        self.assertEqual(body, b"\xe9?")  # a character 1252 cannot hold is one "?"
        head, body = get(self.server, "/bad_code_page.asp")
        self.assertEqual(body, b"5 65001")

    def test_form_bytes_read_in_the_pages_code_page(self):
        form = b"n=%E9"
        head, body = self.request("POST /form1252.asp HTTP/1.1\r\nHost: t\r\nContent-Type: "
                                  "application/x-www-form-urlencoded\r\nContent-Length: %d\r\n\r\n" % len(form), form)
        self.assertEqual(status_of(head), 200, body)
        self.assertEqual(body, b"1 233 \xe9")

    def test_url_encoding_encodes_the_code_pages_bytes(self):
        self.assertEqual(get(self.server, "/urlencode1252.asp")[1], b"%E9+%80|a")
        self.assertEqual(get(self.server, "/urlencode.asp")[1], b"%C3%A9")

    def test_session_code_page_is_kept_with_the_session(self):
        head, _ = get(self.server, "/session_set.asp")
        cookie = header(head, "Set-Cookie").split(";")[0]
        use = "GET %s HTTP/1.1\r\nHost: t\r\nCookie: " + cookie + "\r\n\r\n"
        head, body = self.request(use % "/session_use.asp")
        self.assertEqual(header(head, "Content-Type"), "text/html; charset=windows-1252")
        self.assertEqual(body, b"\xe91252")
        # A page's own directive wins over the session's.
        head, body = self.request(use % "/session_own.asp")
        self.assertEqual((header(head, "Content-Type"), body), ("text/html; charset=utf-8", b"\xc3\xa9"))
        # Another visitor writes UTF-8.
        self.assertEqual(get(self.server, "/session_use.asp")[1], b"\xc3\xa965001")

    def test_bytes_the_code_page_cannot_read_fail_the_page(self):
        head, body = get(self.server, "/not_utf8.asp")
        self.assertEqual(status_of(head), 500)
        self.assertIn(b"script text is not valid UTF-8", body)
        self.assertIn(b"OMBRISA_CODEPAGE", body)
        head, body = get(self.server, "/cp437.asp")
        self.assertEqual(status_of(head), 500)
        self.assertIn(b"unsupported code page in page directive: 437", body)


# A site saved in Windows-1252: pages are read so, answers stay UTF-8.
class SiteSavedIn1252(SiteFixture):
    files = {
        "cafe.asp": b'<% Response.Write "Caf\xe9" %>',
        "bom.asp": b'\xef\xbb\xbf<%= "\xc3\xa9" %>',
        "gbk.asp": b"<%@ CodePage=936 %><%= \"" + GBK_TEXT.encode("gbk") + b"\" %>",
    }
    env = {"OMBRISA_SCRIPT_LANGUAGE": "VBScript", "OMBRISA_CODEPAGE": "1252"}

    def test_pages_without_a_directive_are_read_in_the_setting(self):
        check_pages(self, [("/cafe.asp", "utf-8", "Caf\u00e9".encode()),
                           ("/bom.asp", "utf-8", "\u00e9".encode()),  # a byte-order mark says UTF-8
                           ("/gbk.asp", "GBK", GBK_TEXT.encode("gbk"))])  # the directive wins


# Pages of text alone (no language named anywhere) go out in the code page
# of the page that sends them.
class TextOnlyPages(SiteFixture):
    files = {
        "text1252.asp": b"<%@ CodePage=1252 %>caf\xe9",
        "plain.asp": "caf\u00e9",
        "execute1252.asp": b'<%@ Language=VBScript CodePage=1252 %><% Server.Execute "plain.asp" %>|',
    }

    def test_text_goes_out_in_the_senders_code_page(self):
        check_pages(self, [("/text1252.asp", "windows-1252", b"caf\xe9"),
                           ("/execute1252.asp", "windows-1252", b"caf\xe9|")])


if __name__ == "__main__":
    http_e2e.run_halv_tests()
