#!/usr/bin/env python3
"""End-to-end tests of the run memory budget: pages that build texts, arrays,
objects and containers past it get error 7 at the statement, other pages go
on, and halv's resident size stays within workers x budget. halv runs with
its address space capped (as `prlimit --as` caps it), so that a budget that
does not hold makes halv fail rather than take the machine's memory; and
with no budget, a page that exhausts that space ends with error 7 while halv
goes on."""

import os
import re
import resource
import shutil
import socket
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pages_e2e  # noqa: E402
from http_e2e import Server, read_response, write_files  # noqa: E402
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


DICTIONARY = "{6CA3DD8D-C663-4A3F-AE07-8D40F043ABD9}"
STREAM = "{61A133A0-72B9-4769-ACF4-78FA65F255C8}"


def growth_page(setup, step):
    """A page that runs `step` until it fails, trapping the error."""
    return VB + """<%%
%s
On Error Resume Next
For i = 1 To 200000000 : %s : If Err.Number <> 0 Then Exit For
Next
Response.Write "err=" & Err.Number & "|" & Err.Description & "|i=" & i
%%>""" % (setup, step)


# What the budget did not count before: each grew to the machine's memory.
GROWTHS = {
    "json_array.asp": growth_page("Option JSON\na = [0]", "a.push i"),
    "json_members.asp": growth_page("Option JSON\no = {\"a\": 1}", "o(\"member\" & i) = i"),
    "class_chain.asp": growth_page("Class Node\n Public Kid\nEnd Class\nSet c = Nothing",
                                   "Set n = New Node : Set n.Kid = c : Set c = n"),
    "dictionary_keys.asp": growth_page("Set d = CreateObject(\"%s\")" % DICTIONARY, "d.Add \"key\" & i, i"),
    "stream_text.asp": growth_page("Set s = CreateObject(\"%s\") : s.Open" % STREAM,
                                   "s.WriteText \"a line of text \" & i"),
}

# Cookies past the budget trap error 7 too, but the answer that would carry
# what was set is past the head's buffer: a 500, the server unharmed.
COOKIES = growth_page("", "Response.Cookies(\"c\" & i) = \"v\"")


# Pages that fill a budget or the heap take seconds, more on a loaded machine.
PAGE_TIMEOUT = 120


def slow_get(server, path):
    with socket.create_connection(("127.0.0.1", server.port), timeout=PAGE_TIMEOUT) as s:
        s.sendall(("GET %s HTTP/1.1\r\nHost: t\r\n\r\n" % path).encode())
        return read_response(s)


def resident_peak_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        return int(re.search(r"^VmHWM:\s+(\d+) kB", f.read(), re.M).group(1))


HELLO = VB + "<% Response.Write \"hello\" %>"


class CappedServer(unittest.TestCase):
    """A halv with 4 workers, its address space capped, serving FILES with ENV."""
    FILES = {}
    ENV = {}
    CAP = ADDRESS_SPACE_CAP

    @classmethod
    def setUpClass(cls):
        if not pages_e2e.SCRIPTS_RUN:
            raise unittest.SkipTest("pages with script do not run in this build")
        cls.root = os.path.realpath(tempfile.mkdtemp(prefix="halv_memory_"))
        write_files(cls.root, dict(cls.FILES, **{"hello.asp": HELLO}))
        env = dict(cls.ENV, HALVERN_WORKER_THREADS=str(WORKERS))
        cap = cls.CAP
        try:
            cls.server = Server(cls.root, env, preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (cap, cap)))
        except Exception:
            shutil.rmtree(cls.root, ignore_errors=True)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.root, ignore_errors=True)

    def hello(self):
        head, body = get(self.server, "/hello.asp")
        self.assertEqual((status_of(head), body), (200, b"hello"))


class RunMemoryBudget(CappedServer):
    FILES = dict(GROWTHS, **{"build.asp": BUILD, "untrapped.asp": UNTRAPPED, "append.asp": APPEND,
                             "cookies.asp": COOKIES})
    ENV = {"OMBRISA_RUN_MEMORY_BUDGET_BYTES": str(BUDGET), "OMBRISA_SEND_ERROR_DETAIL_TO_BROWSER": "1"}

    def build_page(self):
        head, body = slow_get(self.server, "/build.asp")
        self.assertEqual(status_of(head), 200, head)
        match = re.fullmatch(rb"err=7\|Out of memory\|i=(\d+)\|after=0", body)
        self.assertIsNotNone(match, body[:300])
        # Stopped near the budget: 80 texts of 400 KB are 32 MiB.
        self.assertLess(int(match.group(1)), 100)

    def growth(self, page):
        head, body = slow_get(self.server, "/" + page)
        self.assertEqual(status_of(head), 200, head)
        match = re.fullmatch(rb"err=7\|Out of memory\|i=(\d+)", body)
        self.assertIsNotNone(match, body[:300])
        self.assertLess(int(match.group(1)), 200000000)

    def test_objects_and_containers_past_the_budget_trap_error_7(self):
        for page in GROWTHS:
            with self.subTest(page=page):
                self.growth(page)
        self.hello()

    def test_cookies_past_the_budget_leave_the_server_unharmed(self):
        head, _ = slow_get(self.server, "/cookies.asp")
        self.assertEqual(status_of(head), 500)
        self.hello()

    def test_a_page_past_its_budget_traps_error_7_and_goes_on(self):
        self.build_page()
        self.hello()

    def test_untrapped_error_7_ends_the_page_with_its_error(self):
        head, body = slow_get(self.server, "/untrapped.asp")
        self.assertEqual(status_of(head), 500)
        self.assertIn(b"Out of memory", body)
        self.assertNotIn(b"after", body)
        self.assertIn("[ombrisa] error: Out of memory", stderr_text(self.server, "[ombrisa] error: Out of memory"))

    def test_a_text_built_by_appending_is_charged_for_what_it_holds(self):
        head, body = slow_get(self.server, "/append.asp")
        self.assertEqual((status_of(head), body), (200, b"0|1400000"))

    def test_pages_at_once_stay_within_workers_times_budget(self):
        failures = []

        def client(check):
            try:
                check()
            except Exception as e:  # noqa: BLE001 (reported below)
                failures.append(repr(e))

        # Texts, and every kind of object and container, twice a worker each.
        checks = [self.build_page] + [lambda page=page: self.growth(page) for page in GROWTHS]
        threads = [threading.Thread(target=client, args=(check,)) for check in checks for _ in range(2)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(timeout=120)
        self.assertEqual(failures, [])
        self.assertFalse(any(t.is_alive() for t in threads), "a page did not answer")
        self.hello()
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
# No budget: a page that takes all the address space there is.
EXHAUST = VB + """<%
Class Node
 Public Kid
End Class
Set c = Nothing
For i = 1 To 200000000 : Set n = New Node : Set n.Kid = c : Set c = n : Next
Response.Write "not reached"
%>"""


class ExhaustedHeap(CappedServer):
    """Without a budget, a page that exhausts the address space ends with
    error 7 and a log line; halv goes on (an allocator that aborts would end
    the whole server)."""
    FILES = {"exhaust.asp": EXHAUST}
    ENV = {"OMBRISA_RUN_MEMORY_BUDGET_BYTES": "0"}
    CAP = 512 << 20

    def test_the_page_ends_with_error_7_and_the_server_goes_on(self):
        for _ in range(2):
            head, body = slow_get(self.server, "/exhaust.asp")
            self.assertEqual(status_of(head), 500)
            self.assertNotIn(b"not reached", body)
            self.hello()
        self.assertIn("[ombrisa] error: Out of memory", stderr_text(self.server, "[ombrisa] error: Out of memory"))
        self.assertIsNone(self.server.proc.poll())


if __name__ == "__main__":
    # The page suite's start: --halv, the probe for script, this file's tests.
    pages_e2e.main()
