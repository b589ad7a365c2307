#!/usr/bin/env python3
"""End-to-end tests of the Plix page controller: pages of a temporary site on
the built halv, spoken to over raw sockets."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import http_e2e  # noqa: E402
import pages_e2e  # noqa: E402
from pages_e2e import VB, cookie_of, get, status_of  # noqa: E402

HANDLERS = VB + """<%
Class Handlers
  Public Function On_FirstAccess(p, a) : Response.Write "[first]" : End Function
  Public Function On_LastAccess(p, a) : Response.Write "[last]" : End Function
  Public Function OnCommand_(p, a) : End Function
  Public Function OnCommand_add(p, a)
    Set b = p.Bag
    b("n") = CLng(b("n")) + 1
  End Function
  Public Function OnCommand_quit(p, a) : p.Abandon : End Function
  Public Function OnCommand_go(p, a) : p.Redirect "/elsewhere.asp?x=1" : End Function
  Public Function On_StartDraw(p, a)
    p.ProcessTemplate "n=(#&n#) who=(#$who#) link=(#!add#) raw=(#?add#)"
  End Function
End Class
Set p = Server.CreateObject("Plix.Plix")
p.Name = "counter"
p.AddScript New Handlers
p.Process
%>"""


class ControllerPages(pages_e2e.PageSite):
    NEEDS_SCRIPTS = True
    files = {
        "counter.asp": HANDLERS,
        "write.asp": VB + """<%
Set p = Server.CreateObject("Plix.Plix")
p.Write "<a>", True
p.SelfEncode = True
p.Write "<b>", True
p.Write "<c>", False
Set p.Output = Nothing
On Error Resume Next
p.Write "lost", False
Response.Write "|" & Err.Number & "|"
Err.Clear
Set p.Output = Response
p.Write "<d>", True
%>""",
        "unknown.asp": VB + """<%
Set p = Server.CreateObject("Plix.Plix")
p.Command = "nope"
On Error Resume Next
p.Process
Response.Write "err " & Err.Number
%>""",
    }

    def test_bag_survives_requests_from_first_to_last_access(self):
        head, body = get(self.server, "/counter.asp?c=add&who=%3CAnn%3E")
        self.assertEqual(status_of(head), 200, body)
        self.assertEqual(body, b"[first]n=1 who=&lt;Ann&gt; link=?c=add&amp; raw=?c=add&")
        cookie = cookie_of(head)
        self.assertIsNotNone(cookie)
        self.assertEqual(get(self.server, "/counter.asp?c=add", cookie)[1],
                         b"n=2 who= link=?c=add&amp; raw=?c=add&")
        self.assertEqual(get(self.server, "/counter.asp?c=quit", cookie)[1],
                         b"n=2 who= link=?c=add&amp; raw=?c=add&[last]")
        self.assertEqual(get(self.server, "/counter.asp", cookie)[1],
                         b"[first]n= who= link=?c=add&amp; raw=?c=add&")

    def test_redirect_answers_302_with_location(self):
        head, _ = get(self.server, "/counter.asp?c=go")
        self.assertEqual(status_of(head), 302, head)
        self.assertIn("\r\nLocation: /elsewhere.asp?x=1\r\n", head + "\r\n")

    def test_write_with_both_encoders(self):
        head, body = get(self.server, "/write.asp")
        self.assertEqual((status_of(head), body), (200, b"&lt;a&gt;&lt;b&gt;<c>|51|&lt;d&gt;"))

    def test_unknown_command_fails(self):
        self.assertEqual(get(self.server, "/unknown.asp")[1], b"err 51")


if __name__ == "__main__":
    # The page suite's start: --halv, the probe for script, this file's tests.
    pages_e2e.main()
