#!/usr/bin/env python3
"""End-to-end tests of script objects whose Class_Terminate or Class_Initialize
never returns: the script timeout stops them as it stops the page (at Set
Nothing, at the page's end, while an object is made), the worker answers the
next request, and a stop still ends halv within its grace period."""

import os
import shutil
import signal
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import http_e2e  # noqa: E402
from http_e2e import Server, SiteFixture, read_response, read_until_closed, write_files  # noqa: E402

VB = '<%@ language="VBScript" %>'
STUCK_END = VB + "<%\nClass Stuck\n  Sub Class_Terminate()\n    Do\n    Loop\n  End Sub\nEnd Class\n"
STUCK_START = VB + "<%\nClass Stuck\n  Sub Class_Initialize()\n    Do\n    Loop\n  End Sub\nEnd Class\n"

PAGES = {
    "set_nothing.asp": STUCK_END + "Set o = New Stuck\nResponse.Write \"made\"\nSet o = Nothing\n"
                                   "Response.Write \"never\"\n%>",
    "page_end.asp": STUCK_END + "Set o = New Stuck\nSet p = New Stuck\nResponse.Write \"made\"\n%>",
    "last_release.asp": STUCK_END + "Sub Use()\n  Dim local\n  Set local = New Stuck\nEnd Sub\nUse\n"
                                    "Response.Write \"never\"\n%>",
    "initialize.asp": STUCK_START + "Set o = New Stuck\nResponse.Write \"never\"\n%>",
    "after_loop.asp": STUCK_END + "Set o = New Stuck\nDo\nLoop\n%>",
    "plain.asp": VB + "<% Response.Write \"fine\" %>",
}


def fetch(server, path, bound):
    with server.connect() as s:
        s.settimeout(bound + 5)
        started = time.monotonic()
        s.sendall(("GET %s HTTP/1.1\r\nHost: t\r\n\r\n" % path).encode())
        head, body = read_response(s)
        return head, body, time.monotonic() - started


class StuckObjectsStopAtTheTimeout(SiteFixture):
    """Each page ends with the 2 s script timeout as a 500 (about 12 s)."""
    TIMEOUT = 2
    BOUND = 6.0
    files = PAGES
    # One worker: a worker a stuck object kept would never answer the next page.
    env = {"OMBRISA_SCRIPT_TIMEOUT_SECONDS": str(TIMEOUT), "HALVERN_WORKER_THREADS": "1"}

    def test_each_page_answers_500_within_the_bound_and_frees_its_worker(self):
        for page in ("set_nothing.asp", "page_end.asp", "last_release.asp", "initialize.asp", "after_loop.asp"):
            with self.subTest(page):
                head, body, took = fetch(self.server, "/" + page, self.BOUND)
                self.assertIn(" 500 ", head.split("\r\n")[0])
                self.assertNotIn(b"never", body)
                self.assertGreater(took, self.TIMEOUT - 0.5)
                self.assertLess(took, self.BOUND)
                head, body, took = fetch(self.server, "/plain.asp", self.BOUND)
                self.assertEqual((head.split("\r\n")[0].split(" ")[1], body), ("200", b"fine"))
        self.assertIsNone(self.server.proc.poll())


class StopDuringStuckTerminator(unittest.TestCase):
    """A stop reaches a Class_Terminate that never returns (over 10 s)."""
    GRACE = 10

    def test_stop_ends_halv_within_its_grace(self):
        root = tempfile.mkdtemp(prefix="halv_stuck_stop_")
        self.addCleanup(shutil.rmtree, root, True)
        write_files(root, {"stuck.asp": STUCK_END + "Server.ScriptTimeout = 600\nSet o = New Stuck\n"
                                                    "Set o = Nothing\nResponse.Write \"never\"\n%>"})
        server = Server(root)
        try:
            with server.connect() as s:
                s.sendall(b"GET /stuck.asp HTTP/1.1\r\nHost: t\r\n\r\n")
                time.sleep(1)
                started = time.monotonic()
                self.assertEqual(server.stop(signal.SIGTERM, timeout=self.GRACE + 10), 0)
                took = time.monotonic() - started
                self.assertLess(took, self.GRACE + 3)
                s.settimeout(2)
                self.assertNotIn(b"never", read_until_closed(s))
        finally:
            server.stop(signal.SIGKILL)


if __name__ == "__main__":
    http_e2e.run_halv_tests()
