#!/usr/bin/env python3
"""End-to-end tests of regular expressions through the built halv: a page
makes its RegExp with Server.CreateObject("VBScript.RegExp") (and New RegExp)
to validate, strip and read request values; a pattern that does not compile
is the page's error 5017; a Global walk that would take half a minute ends
with the script timeout and its worker answers the next page."""

import os
import sys
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import http_e2e  # noqa: E402
from http_e2e import SiteFixture, get  # noqa: E402

VB = '<%@ language="VBScript" %>'

PAGES = {
    "form.asp": VB + r"""<%
Set re = Server.CreateObject("VBScript.RegExp")
re.Pattern = "^[\w.+-]+@[\w-]+\.[\w.]+$"
re.IgnoreCase = True
Response.Write re.Test(Request("email")) & "|"
Set strip = New RegExp
strip.Pattern = "<[^>]*>"
strip.Global = True
Response.Write Server.HTMLEncode(strip.Replace(Request("note"), "")) & "|"
re.Pattern = "(\w+)=(\d+)"
re.Global = True
For Each m In re.Execute(Request("pairs"))
  Response.Write m.SubMatches(0) & ":" & m.SubMatches(1) & "@" & m.FirstIndex & ";"
Next
%>""",
    "bad.asp": VB + """<%
Set re = Server.CreateObject("VBScript.RegExp")
re.Pattern = "(unclosed"
Response.Write "before"
found = re.Test("x")
Response.Write "never"
%>""",
    # About a millisecond of backtracking for each of 20,000 matches.
    "slow.asp": VB + """<%
Set re = New RegExp
re.Pattern = "(x+x+)+y|z"
re.Global = True
s = Replace(String(20000, "-"), "-", String(18, "x") & "z")
s = re.Replace(s, "!")
Response.Write "never"
%>""",
    "plain.asp": VB + '<% Response.Write "fine" %>',
}


def status_of(head):
    return int(head.split(" ", 2)[1])


class RegExpPages(SiteFixture):
    TIMEOUT = 2
    files = PAGES
    # One worker: a worker the walk kept would never answer the next page.
    env = {"OMBRISA_SCRIPT_TIMEOUT_SECONDS": str(TIMEOUT), "HALVERN_WORKER_THREADS": "1",
           "OMBRISA_SEND_ERROR_DETAIL_TO_BROWSER": "1"}

    def test_a_form_page_validates_strips_and_reads_values(self):
        query = urllib.parse.urlencode({"email": "A.b@x.org", "note": "<b>hi</b> <i>there</i>",
                                        "pairs": "a=1, bb=22"})
        head, body = get(self.server, "/form.asp?" + query)
        self.assertEqual((status_of(head), body), (200, b"True|hi there|a:1@0;bb:22@5;"))
        head, body = get(self.server, "/form.asp?email=not+an+address")
        self.assertEqual((status_of(head), body), (200, b"False||"))

    def test_a_pattern_that_does_not_compile_is_the_pages_error_5017(self):
        head, body = get(self.server, "/bad.asp")
        self.assertEqual(status_of(head), 500)
        self.assertIn(b"Syntax error in regular expression", body)
        self.assertNotIn(b"never", body)

    def test_a_long_walk_ends_with_the_timeout_and_frees_its_worker(self):
        started = time.monotonic()
        head, body = get(self.server, "/slow.asp")
        took = time.monotonic() - started
        self.assertEqual(status_of(head), 500)
        self.assertNotIn(b"never", body)
        self.assertLess(took, self.TIMEOUT + 4)
        head, body = get(self.server, "/plain.asp")
        self.assertEqual((status_of(head), body), (200, b"fine"))
        self.assertIsNone(self.server.proc.poll())


if __name__ == "__main__":
    http_e2e.run_halv_tests()
