#!/usr/bin/env python3
"""End-to-end test of an upload saved onto a full disk: halv runs in a mount
namespace of its own with a 64 KiB tmpfs over one folder of the site, so the
disk fills without touching the machine's file systems. The save fails with a
trappable error naming the cause and the path, and the old file stays whole."""

import ctypes
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pages_e2e  # noqa: E402
from http_e2e import Server, write_files  # noqa: E402
from pages_e2e import VB, get, request, status_of  # noqa: E402
from plix_files_e2e import multipart  # noqa: E402

CLONE_NEWNS = 0x00020000
CLONE_NEWUSER = 0x10000000
MS_REC = 0x4000
MS_PRIVATE = 1 << 18

UPLOAD = VB + """<%
Class H
  Public Function OnCommand_(p, a) : End Function
  Public Function OnCommand_save(p, a)
    Set q = p.Request
    Set s = q("up")(1).Stream
    On Error Resume Next
    s.SaveToFile Server.MapPath("full/saved.txt"), 2
    Response.Write Err.Number & "|" & Err.Description & "|went on"
  End Function
End Class
Set p = Server.CreateObject("Plix.Plix")
p.AddScript New H
p.Process
%>"""


def small_disk(folder):
    """The preexec step of halv: a mount namespace of its own (in a user
    namespace for an ordinary user) with a 64 KiB tmpfs over `folder`."""
    libc = ctypes.CDLL(None, use_errno=True)
    uid, gid = os.geteuid(), os.getegid()
    if libc.unshare(CLONE_NEWNS if uid == 0 else CLONE_NEWNS | CLONE_NEWUSER) != 0:
        raise OSError(ctypes.get_errno(), "unshare")
    if uid != 0:
        for name, text in (("setgroups", "deny"), ("uid_map", "0 %d 1" % uid), ("gid_map", "0 %d 1" % gid)):
            with open("/proc/self/" + name, "w") as f:
                f.write(text)
    # Nothing mounted here may reach the machine's namespace.
    if libc.mount(b"none", b"/", None, MS_REC | MS_PRIVATE, None) != 0:
        raise OSError(ctypes.get_errno(), "mount --make-rprivate /")
    if libc.mount(b"tmpfs", folder.encode(), b"tmpfs", 0, b"size=64k,mode=0777") != 0:
        raise OSError(ctypes.get_errno(), "mount tmpfs")


class UploadOntoAFullDisk(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not pages_e2e.SCRIPTS_RUN:
            raise unittest.SkipTest("pages with script do not run in this build")
        cls.root = os.path.realpath(tempfile.mkdtemp(prefix="halv_saves_"))
        write_files(cls.root, {"upload.asp": UPLOAD, "full/.keep": ""})
        full = os.path.join(cls.root, "full")
        try:
            cls.server = Server(cls.root, {"OMBRISA_SEND_ERROR_DETAIL_TO_BROWSER": "1",
                                           "OMBRISA_MAX_REQUEST_ENTITY_ALLOWED": "1000000"},
                                preexec_fn=lambda: small_disk(full))
        except Exception as e:  # noqa: BLE001 (the reason is the skip's message)
            shutil.rmtree(cls.root, ignore_errors=True)
            raise unittest.SkipTest("no small disk of its own could be made for halv: %r" % e)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.root, ignore_errors=True)

    def upload(self, content):
        boundary = b"----e2eSave"
        body = multipart(boundary, [
            (b'Content-Disposition: form-data; name="c"', b"save"),
            (b'Content-Disposition: form-data; name="up"; filename="a.txt"\r\nContent-Type: text/plain', content),
        ])
        head, answer = request(self.server, "POST /upload.asp HTTP/1.1\r\nHost: t\r\nContent-Type: "
                                            "multipart/form-data; boundary=%s\r\nContent-Length: %d\r\n\r\n"
                                            % (boundary.decode(), len(body)), body)
        self.assertEqual(status_of(head), 200, head + answer.decode("utf-8", "replace"))
        return answer.decode()

    def test_a_save_that_fills_the_disk_leaves_the_old_file_whole(self):
        old = b"the old content\n" * 64
        self.assertEqual(self.upload(old), "0||went on")
        target = os.path.join(self.root, "full", "saved.txt")
        self.assertEqual(self.upload(b"n" * 100000), "61|Disk full: %s|went on" % target)
        # Served from halv's own view of the folder.
        head, body = get(self.server, "/full/saved.txt")
        self.assertEqual((status_of(head), body), (200, old))
        # No hidden file is left beside it (the tmpfs as halv sees it, through its root).
        inside = "/proc/%d/root%s" % (self.server.proc.pid, os.path.join(self.root, "full"))
        self.assertEqual(os.listdir(inside), ["saved.txt"])


if __name__ == "__main__":
    # The page suite's start: --halv, the probe for script, this file's tests.
    pages_e2e.main()
