#!/usr/bin/env python3
"""End-to-end tests of saves. An upload saved onto a full disk: halv runs in a
mount namespace of its own with a 64 KiB tmpfs over one folder of the site,
so the disk fills without touching the machine's file systems. The save fails
with a trappable error naming the cause and the path, and the old file stays
whole. And halv killed while it saves: the next start removes the hidden
files the killed run left, and nothing else."""

import ctypes
import os
import re
import shutil
import signal
import sys
import tempfile
import time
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


SAVE_LOOP = VB + """<%
Set s = CreateObject("{61A133A0-72B9-4769-ACF4-78FA65F255C8}")
s.Open
s.WriteText String(1000000, "x")
Response.Write "saving" : Response.Flush
Do
  s.SaveToFile Server.MapPath("data/big.txt"), 2
Loop
%>"""

SAVE_ONCE = VB + """<%
Set s = CreateObject("{61A133A0-72B9-4769-ACF4-78FA65F255C8}")
s.Open
s.WriteText "whole"
s.SaveToFile Server.MapPath("data/once.txt"), 2
Response.Write "saved"
%>"""

WRITER_RE = re.compile(r"^[0-9a-f]{32}-[0-9]+-[0-9]+-[0-9]+$")


class KilledWhileSaving(unittest.TestCase):
    """halv runs in a state folder of its own (its working directory, where
    it notes the folders it saves into) and is killed with SIGKILL while a
    page saves in a loop."""

    def setUp(self):
        if not pages_e2e.SCRIPTS_RUN:
            self.skipTest("pages with script do not run in this build")
        self.dir = os.path.realpath(tempfile.mkdtemp(prefix="halv_killed_save_"))
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.root = os.path.join(self.dir, "www")
        self.state = os.path.join(self.dir, "state")
        os.makedirs(self.state)
        write_files(self.root, {"loop.asp": SAVE_LOOP, "once.asp": SAVE_ONCE, "data/.keep": ""})
        self.data = os.path.join(self.root, "data")

    def start(self):
        server = Server(self.root, {"OMBRISA_SCRIPT_TIMEOUT_SECONDS": "30"}, cwd=self.state)
        self.addCleanup(server.stop, signal.SIGKILL)
        return server

    def journals(self):
        folder = os.path.join(self.state, ".halv-saves")
        return sorted(os.listdir(folder)) if os.path.isdir(folder) else []

    def hidden(self):
        return sorted(n for n in os.listdir(self.data) if n.startswith(".halv-save-"))

    def test_the_next_start_removes_what_a_killed_save_left_and_nothing_else(self):
        server = self.start()
        # The page saves 1 MB again and again; halv is killed in the middle.
        sock = server.connect()
        self.addCleanup(sock.close)
        sock.sendall(b"GET /loop.asp HTTP/1.1\r\nHost: t\r\n\r\n")
        deadline = time.monotonic() + 10
        while not os.path.exists(os.path.join(self.data, "big.txt")) and time.monotonic() < deadline:
            time.sleep(0.02)
        time.sleep(0.2)
        server.stop(signal.SIGKILL)
        journals = self.journals()
        self.assertEqual(len(journals), 1, journals)
        dead = journals[0]
        self.assertRegex(dead, WRITER_RE)
        # Whether or not the kill fell inside a save, one is left as a crash
        # leaves it; beside it, names that are not that run's.
        left = ".halv-save-%s-%s" % (dead, "0123456789abcdef")
        kept = [".halv-save-0123456789abcdef", ".halv-save-%s-0123456789abcde" % dead, "keep.txt"]
        for name in [left] + kept:
            with open(os.path.join(self.data, name), "w") as f:
                f.write("partial")
        self.assertIn(left, self.hidden())

        server = self.start()
        line = server.out.wait_for(lambda l: "hidden file(s) of saves" in l, 0.5)
        self.assertIsNotNone(line, server.out.text())
        self.assertRegex(line, r"^\[halvern\] removed [1-9][0-9]* hidden file\(s\) of saves an earlier run left "
                               r"unfinished$")
        self.assertEqual([n for n in self.hidden() if dead in n], [".halv-save-%s-0123456789abcde" % dead])
        for name in kept:
            self.assertTrue(os.path.exists(os.path.join(self.data, name)), name)
        self.assertEqual(self.journals(), [])  # the dead run's journal went with its files
        head, body = get(server, "/once.asp")
        self.assertEqual((status_of(head), body), (200, b"saved"))
        self.assertEqual(len(self.journals()), 1)
        # A clean stop leaves no journal behind.
        self.assertEqual(server.stop(), 0)
        self.assertEqual(self.journals(), [])


if __name__ == "__main__":
    # The page suite's start: --halv, the probe for script, this file's tests.
    pages_e2e.main()
