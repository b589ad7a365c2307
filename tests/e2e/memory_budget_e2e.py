#!/usr/bin/env python3
"""End-to-end tests of the run memory budget: pages that build texts and arrays
past it get error 7 at the statement, other pages go on, and halv's resident
size stays within workers x budget. halv runs with its address space capped
(as `prlimit --as` caps it), so that a budget that does not hold makes halv
fail rather than take the machine's memory."""

import os
import re
import resource
import shutil
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pages_e2e  # noqa: E402
from http_e2e import Server, write_files  # noqa: E402
from pages_e2e import VB, get, status_of, stderr_text  # noqa: E402

WORKERS = 4
BUDGET = 32 << 20
# Far above what the budget lets the pages take, far below what they would
# take without it (the build page asks for 40 GB).
ADDRESS_SPACE_CAP = 3 << 30

# The page of the issue: 100,001 texts of 100,000 characters, 40 GB.
BUILD = VB + """<%
On Error Resume Next
Dim p(100000) : For i = 0 To 100000 : p(i) = String(100000, "q") : If Err.Number <> 0 Then Exit For
Next
Response.Write "err=" & Err.Number & "|" & Err.Description & "|i=" & i
Err.Clear
Response.Write "|after=" & Err.Number
%>"""

UNTRAPPED = VB + """<%
Response.Write "before"
s = Space(100000000)
Response.Write "after"
%>"""

# A 5.6 MB text built by appending 100,000 rows: the copies of the text it
# went through would sum to 280 GB; what is freed is given back.
APPEND = VB + """<%
row = "<li>row</li>" & vbCrLf
For i = 1 To 100000 : s = s & row : Next
Response.Write Err.Number & "|" & Len(s)
%>"""


def resident_peak_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        return int(re.search(r"^VmHWM:\s+(\d+) kB", f.read(), re.M).group(1))


class RunMemoryBudget(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not pages_e2e.SCRIPTS_RUN:
            raise unittest.SkipTest("pages with script do not run in this build")
        cls.root = os.path.realpath(tempfile.mkdtemp(prefix="halv_memory_"))
        write_files(cls.root, {"build.asp": BUILD, "untrapped.asp": UNTRAPPED, "append.asp": APPEND,
                               "hello.asp": VB + "<% Response.Write \"hello\" %>"})
        env = {"HALVERN_WORKER_THREADS": str(WORKERS), "OMBRISA_RUN_MEMORY_BUDGET_BYTES": str(BUDGET),
               "OMBRISA_SEND_ERROR_DETAIL_TO_BROWSER": "1"}
        try:
            cls.server = Server(cls.root, env, preexec_fn=lambda: resource.setrlimit(
                resource.RLIMIT_AS, (ADDRESS_SPACE_CAP, ADDRESS_SPACE_CAP)))
        except Exception:
            shutil.rmtree(cls.root, ignore_errors=True)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.root, ignore_errors=True)

    def build_page(self):
        head, body = get(self.server, "/build.asp")
        self.assertEqual(status_of(head), 200, head)
        match = re.fullmatch(rb"err=7\|Out of memory\|i=(\d+)\|after=0", body)
        self.assertIsNotNone(match, body[:300])
        # Stopped near the budget: 80 texts of 400 KB are 32 MiB.
        self.assertLess(int(match.group(1)), 100)

    def test_a_page_past_its_budget_traps_error_7_and_goes_on(self):
        self.build_page()
        head, body = get(self.server, "/hello.asp")
        self.assertEqual((status_of(head), body), (200, b"hello"))

    def test_untrapped_error_7_ends_the_page_with_its_error(self):
        head, body = get(self.server, "/untrapped.asp")
        self.assertEqual(status_of(head), 500)
        self.assertIn(b"Out of memory", body)
        self.assertNotIn(b"after", body)
        self.assertIn("[ombrisa] error: Out of memory", stderr_text(self.server, "[ombrisa] error: Out of memory"))

    def test_a_text_built_by_appending_is_charged_for_what_it_holds(self):
        head, body = get(self.server, "/append.asp")
        self.assertEqual((status_of(head), body), (200, b"0|1400000"))

    def test_pages_at_once_stay_within_workers_times_budget(self):
        failures = []

        def client():
            try:
                self.build_page()
            except Exception as e:  # noqa: BLE001 (reported below)
                failures.append(repr(e))

        threads = [threading.Thread(target=client) for _ in range(2 * WORKERS)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(timeout=120)
        self.assertEqual(failures, [])
        self.assertFalse(any(t.is_alive() for t in threads), "a page did not answer")
        head, body = get(self.server, "/hello.asp")
        self.assertEqual((status_of(head), body), (200, b"hello"))
        peak = resident_peak_kib(self.server.proc.pid)
        self.assertLess(peak, (WORKERS * BUDGET + (256 << 20)) >> 10)


APP_BUDGET = 256 << 10

# A log kept in Application, one line of 10,000 characters more on every request.
APP_LOG = VB + """<%
On Error Resume Next
Application("log") = Application("log") & String(10000, "x")
Response.Write Err.Number & "|" & Err.Description & "|" & Len(Application("log"))
%>"""

# A new key of 25,000 characters on every request.
APP_KEYS = VB + """<%
On Error Resume Next
n = Application.Contents.Count
Application("key" & n) = String(25000, "y")
Response.Write Err.Number & "|" & Application.Contents.Count
%>"""

APP_CLEAR = VB + "<% Application.Contents.RemoveAll : Response.Write Application.Contents.Count %>"


class ApplicationBudget(unittest.TestCase):
    """Application values stop growing at OMBRISA_APPLICATION_MAX_BYTES: the
    write past it is error 7 and the old value stays."""

    @classmethod
    def setUpClass(cls):
        if not pages_e2e.SCRIPTS_RUN:
            raise unittest.SkipTest("pages with script do not run in this build")
        cls.root = os.path.realpath(tempfile.mkdtemp(prefix="halv_app_budget_"))
        write_files(cls.root, {"log.asp": APP_LOG, "keys.asp": APP_KEYS, "clear.asp": APP_CLEAR})
        try:
            cls.server = Server(cls.root, {"OMBRISA_APPLICATION_MAX_BYTES": str(APP_BUDGET)},
                                preexec_fn=lambda: resource.setrlimit(
                                    resource.RLIMIT_AS, (ADDRESS_SPACE_CAP, ADDRESS_SPACE_CAP)))
        except Exception:
            shutil.rmtree(cls.root, ignore_errors=True)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.root, ignore_errors=True)

    def page(self, path):
        head, body = get(self.server, path)
        self.assertEqual(status_of(head), 200, head)
        return body.decode()

    def test_values_stop_growing_at_the_budget(self):
        self.assertEqual(self.page("/clear.asp"), "0")
        # 26 lines fit in 256 KiB with the name; the 27th and later are refused.
        answers = [self.page("/log.asp") for _ in range(30)]
        self.assertEqual(answers[25], "0||260000")
        self.assertEqual(answers[26:], ["7|Application store is full|260000"] * 4)

        self.assertEqual(self.page("/clear.asp"), "0")
        answers = [self.page("/keys.asp") for _ in range(12)]
        self.assertEqual(answers[:10], ["0|%d" % n for n in range(1, 11)])
        self.assertEqual(answers[10:], ["7|10"] * 2)
        # Removing the values makes room again.
        self.assertEqual(self.page("/clear.asp"), "0")
        self.assertEqual(self.page("/log.asp"), "0||10000")


if __name__ == "__main__":
    # The page suite's start: --halv, the probe for script, this file's tests.
    pages_e2e.main()
