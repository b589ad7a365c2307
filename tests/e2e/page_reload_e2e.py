#!/usr/bin/env python3
"""End-to-end tests of change checks through the built halv: a page, an
include it uses and global.asa, each saved twice within one second (same
size, same whole second, only the nanoseconds differ), serve the newer
version on the next request."""

import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import http_e2e  # noqa: E402
from http_e2e import Server, get, write_files  # noqa: E402

VB = '<%@ language="VBScript" %>'
SECOND = 1700000000 * 10**9  # a whole second, in nanoseconds


def save(path, text, nanoseconds):
    """Rewrites the file in place and stamps it SECOND + nanoseconds."""
    with open(path, "w") as f:
        f.write(text)
    os.utime(path, ns=(SECOND + nanoseconds, SECOND + nanoseconds))


GLOBAL_ASA = ('<script language="VBScript" runat="server">\n'
              'Sub Application_OnStart\nApplication("v") = "%s"\nEnd Sub\n</script>\n')


class SavesWithinOneSecond(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="halv_reload_")
        write_files(cls.root, {
            "page.asp": VB + "<% Response.Write \"page-1\" %>",
            "with_inc.asp": VB + "<!--#include file=\"part.inc\"-->",
            "part.inc": "<% Response.Write \"inc-1\" %>",
            "app.asp": VB + "<% Response.Write Application(\"v\") %>",
            "global.asa": GLOBAL_ASA % "asa-1",
        })
        for name in ("page.asp", "part.inc", "global.asa"):
            path = os.path.join(cls.root, name)
            os.utime(path, ns=(SECOND + 100, SECOND + 100))
        cls.server = Server(cls.root, {"OMBRISA_ASP_RELOAD_CHECK_INTERVAL_MS": "1",
                                       "OMBRISA_GLOBAL_ASA_RELOAD_CHECK_INTERVAL_MS": "1"})

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.root, ignore_errors=True)

    def test_newer_version_is_served(self):
        cases = [
            # name, file saved, request, first body, new file text, new body
            ("page", "page.asp", "/page.asp", b"page-1", VB + "<% Response.Write \"page-2\" %>", b"page-2"),
            ("include", "part.inc", "/with_inc.asp", b"inc-1", "<% Response.Write \"inc-2\" %>", b"inc-2"),
            ("global_asa", "global.asa", "/app.asp", b"asa-1", GLOBAL_ASA % "asa-2", b"asa-2"),
        ]
        for name, saved, request, first, text, second in cases:
            with self.subTest(name):
                _, body = get(self.server, request)
                self.assertEqual(body, first)
                save(os.path.join(self.root, saved), text, 200)
                _, body = get(self.server, request)
                self.assertEqual(body, second)


if __name__ == "__main__":
    http_e2e.run_halv_tests()
