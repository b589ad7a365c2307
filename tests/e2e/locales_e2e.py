#!/usr/bin/env python3
"""End-to-end tests of the page's locale through the built halv: the site's
setting, the LCID directive, Response.LCID and Session.LCID, which a session
keeps across requests, each with the engine's fast paths on and off."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import http_e2e  # noqa: E402
from http_e2e import read_response  # noqa: E402

VB = '<%@ language="VBScript" %>'
COOKIE_RE = re.compile(r"Set-Cookie: OMBRISASESSIONID=([0-9A-F]{32});")

PAGES = {
    "plain.asp": VB + '<%= Response.LCID & " " & Session.LCID & " " & #3/15/2024 2:05:09 PM# & " " & 1.5 %>',
    "session_us.asp": VB + '''<%
Session.LCID = 1033
Response.Write Session.LCID & " " & #3/15/2024 2:05:09 PM# & " " & FormatNumber(1234.5, 2) & " " & _
  FormatCurrency(-1234.5) & " " & FormatDateTime(#3/15/2024#, 1)
%>''',
    "response_de.asp": VB + '''<%
Response.LCID = 1031
Response.Write 1.5 & " " & CDbl("1,5") & " " & CDbl("1.234") & " " & FormatCurrency(1234.5) & " " & _
  #3/15/2024# & " " & MonthName(3)
%>''',
    "directive_br.asp": '<%@ language="VBScript" LCID=1046 %><%= FormatCurrency(2) & " " & Response.LCID %>',
    "refused.asp": VB + '''<%
On Error Resume Next
Response.LCID = 1031
Session.LCID = 9999
Response.Write Err.Number & " " & Err.Description & "|" & Response.LCID & " " & Session.LCID & " " & 2.5
Err.Clear
Response.LCID = 0
Response.Write "|" & Err.Number & " " & Response.LCID
%>''',
    "keep.asp": VB + '<% Session.LCID = 1031 : Session("p") = 1.5 : Response.Write "kept " & Response.LCID %>',
    "read.asp": VB + '<%= Session("p") * 2 & " " & CStr(Session.LCID) & " " & Response.LCID & " " & 2.5 %>',
    # SetLocale lasts for the page: the next request starts from the site's.
    "set_locale.asp": VB + '<% SetLocale 2057 : Response.Write GetLocale() & " " & Response.LCID & " " & Date() %>',
}


def get(server, path, cookie=None):
    headers = "Host: t\r\n" + ("Cookie: OMBRISASESSIONID=%s\r\n" % cookie if cookie else "")
    with server.connect() as s:
        s.sendall(("GET %s HTTP/1.1\r\n%s\r\n" % (path, headers)).encode())
        return read_response(s)


class Locales(http_e2e.BothWaysSite):
    pages = PAGES


class SiteDefault(Locales):
    def test_each_way_of_choosing_the_locale(self):
        for name, path, want in (
            ("server_forms_by_default", "/plain.asp", "2048 2048 2024/03/15 14:05:09 1.5"),
            ("session_lcid", "/session_us.asp", "1033 3/15/2024 2:05:09 PM 1,234.50 ($1,234.50) Friday, March 15, 2024"),
            ("response_lcid", "/response_de.asp", "1,5 1,5 1234 1.234,50 \u20ac 15.03.2024 M\u00e4rz"),
            ("directive", "/directive_br.asp", "R$ 2,00 1046"),
            ("refused_lcid_keeps_the_locale", "/refused.asp",
             "5 Invalid procedure call or argument|1031 2048 2,5|5 1031"),
        ):
            with self.subTest(name):
                self.assertEqual(self.page(path), want)

    def test_session_keeps_its_lcid_across_requests(self):
        for name, server in self.servers.items():
            with self.subTest(name):
                head, body = get(server, "/keep.asp")
                self.assertEqual(body.decode(), "kept 1031")
                cookie = COOKIE_RE.search(head).group(1)
                # Stored values never depend on the locale: 1.5 is still a number.
                head, body = get(server, "/read.asp", cookie)
                self.assertEqual(body.decode(), "3 1031 1031 2,5")
                # Another session starts from the site's locale.
                head, body = get(server, "/read.asp")
                self.assertEqual(body.decode(), "0 2048 2048 2.5")

    def test_set_locale_lasts_for_the_page(self):
        first = self.page("/set_locale.asp")
        self.assertRegex(first, r"^2057 2057 \d\d/\d\d/\d{4}$")
        self.assertEqual(self.page("/plain.asp"), "2048 2048 2024/03/15 14:05:09 1.5")


class SiteSetting(Locales):
    site_env = {"OMBRISA_LCID": "1031"}

    def test_the_site_setting_is_every_page_default(self):
        for name, path, want in (
            ("plain_page", "/plain.asp", "1031 1031 15.03.2024 14:05:09 1,5"),
            ("directive_wins", "/directive_br.asp", "R$ 2,00 1046"),
        ):
            with self.subTest(name):
                self.assertEqual(self.page(path), want)


class RefusedSetting(unittest.TestCase):
    def test_an_lcid_outside_the_table_stops_the_start(self):
        root = tempfile.mkdtemp(prefix="halv_locales_bad_")
        try:
            for value in ("9999", "0", "de-DE"):
                with self.subTest(value):
                    done = subprocess.run([http_e2e.HALV, "--port", str(http_e2e.free_port()), "--docroot", root], capture_output=True,
                                          env=http_e2e.clean_env({"OMBRISA_LCID": value}), timeout=20)
                    self.assertEqual(done.returncode, 1, done.stdout)
                    self.assertIn(b"invalid OMBRISA_LCID", done.stderr)
        finally:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    http_e2e.run_halv_tests()
