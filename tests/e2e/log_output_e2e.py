#!/usr/bin/env python3
"""End-to-end tests of halv's log output: a reader of its standard output that
stops reading (a pipe nobody reads) costs log lines, never answers, and is
told how many lines it lost; a stop does not wait forever for such a reader;
on a journal stream, error and warning lines carry journald's priority."""

import argparse
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import http_e2e  # noqa: E402  (the shared helpers)
from http_e2e import IO_TIMEOUT, START_TIMEOUT, clean_env, end_process, free_port, write_files  # noqa: E402

NOTICE_RE = re.compile(r"^\[halvern\] warning: (\d+) log lines dropped: standard output was not read fast enough\n$")
REQUEST = b"GET /a.txt HTTP/1.1\r\nHost: t\r\n\r\n"


class Halv:
    """halv with its standard output (and error, unless `stderr` says) on a
    pipe this side reads only when asked."""

    def __init__(self, root, env, stderr=subprocess.DEVNULL, journal=None):
        for attempt in range(3):
            self.port = free_port()
            read_end, write_end = os.pipe()
            full_env = dict(env)
            if journal:
                full_env["JOURNAL_STREAM"] = journal(os.fstat(write_end))
            self.proc = subprocess.Popen([http_e2e.HALV, "--port", str(self.port), "--docroot", root],
                                         stdout=write_end, stderr=write_end if stderr is None else stderr,
                                         env=clean_env(full_env))
            os.close(write_end)
            self.fd = read_end
            self.text = b""
            if self.read_until(b"Halvern listening on", START_TIMEOUT):
                return
            self.stop()
        raise RuntimeError("halv did not start: %r" % self.text)

    def read_until(self, part, timeout):
        """Reads the pipe until it holds `part`, it ends, or `timeout` passes."""
        deadline = time.monotonic() + timeout
        while part not in self.text:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                return False
            chunk = os.read(self.fd, 65536)
            if not chunk:
                return False
            self.text += chunk
        return True

    def read_to_end(self, timeout):
        self.read_until(b"\0never\0", timeout)
        return self.text.decode("utf-8", "replace")

    def stop(self):
        end_process(self.proc)
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None


def keep_alive_gets(port, count, errors):
    """`count` GETs on one kept connection, each answer read whole before the next."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=IO_TIMEOUT) as s:
            for _ in range(count):
                s.sendall(REQUEST)
                head, body = http_e2e.read_response(s)
                if not head.startswith("HTTP/1.1 200 ") or body != b"a":
                    raise RuntimeError("answered %r" % head[:40])
    except Exception as e:  # noqa: BLE001  (reported by the test)
        errors.append(repr(e))


def load(port, requests, connections=8):
    """Sends `requests` GETs over `connections` kept connections; the errors met."""
    errors = []
    threads = [threading.Thread(target=keep_alive_gets, args=(port, requests // connections, errors))
               for _ in range(connections)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(120)
    if any(t.is_alive() for t in threads):
        errors.append("requests still unanswered after 120 s")
    return errors


class StalledReader(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="halv_log_")
        write_files(self.root, {"a.txt": "a"})
        # A small queue, so that a few thousand request lines overflow it.
        self.halv = Halv(self.root, {"HALVERN_LOG_QUEUE_BYTES": "65536"})

    def tearDown(self):
        self.halv.stop()
        shutil.rmtree(self.root, ignore_errors=True)

    def test_requests_are_answered_while_nobody_reads_the_log(self):
        # 5,000 request lines are about 300 KB: far more than the pipe (64 KiB)
        # and the queue hold.
        self.assertEqual(load(self.halv.port, 5000), [])
        # The reader comes back, and the server stops: every line is written
        # or counted in the notice.
        reader = threading.Thread(target=self.halv.read_to_end, args=(60,))
        reader.start()
        self.halv.proc.send_signal(signal.SIGTERM)
        self.assertEqual(self.halv.proc.wait(30), 0)
        reader.join(60)
        text = self.halv.text.decode()
        lines = text.splitlines(keepends=True)
        for line in lines:
            self.assertTrue(line.endswith("\n"), line)
        logged = sum(1 for line in lines if re.match(r"^\[req \d+\] GET /a\.txt from 127\.0\.0\.1 -> 200 in \d+ms "
                                                      r"static\n$", line))
        notices = [int(m.group(1)) for m in map(NOTICE_RE.match, lines) if m]
        self.assertTrue(notices, text[-2000:])
        # The stop's two lines queue behind the request lines: written, or
        # dropped and counted like them.
        stop_lines = sum(1 for line in lines if re.match(r"^\[halvern\] (stopping on SIGTERM|stopped): ", line))
        self.assertEqual(logged + stop_lines + sum(notices), 5000 + 2)

    def test_a_stop_does_not_wait_for_a_reader_that_never_reads(self):
        self.assertEqual(load(self.halv.port, 2000), [])
        self.halv.proc.send_signal(signal.SIGTERM)
        # The queued lines get two seconds; then halv exits all the same.
        self.assertEqual(self.halv.proc.wait(30), 0)
        text = self.halv.read_to_end(10)
        self.assertIn("[req ", text)
        for line in text.splitlines(keepends=True):
            self.assertTrue(line.endswith("\n"), line)


def same_pipe(st):
    return "%d:%d" % (st.st_dev, st.st_ino)


class JournalPriorities(unittest.TestCase):
    """Standard output and error on one pipe, as systemd connects them to the
    journal; JOURNAL_STREAM names it or another file."""

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="halv_journal_")
        # DateDiff is not built yet: its gap line is a warning, the failed
        # page's report an error.
        write_files(cls.root, {"gap.asp": '<%@ language="VBScript" %><% x = DateDiff("d", Now, Now) %>'})

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def run_gap_page(self, journal):
        halv = Halv(self.root, {}, stderr=None, journal=journal)
        try:
            with socket.create_connection(("127.0.0.1", halv.port), timeout=IO_TIMEOUT) as s:
                s.sendall(b"GET /gap.asp HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n")
                answer = http_e2e.read_until_closed(s)
            self.assertTrue(answer.startswith(b"HTTP/1.1 500 "), answer[:60])
            halv.read_until(b"GET /gap.asp", IO_TIMEOUT)
            halv.proc.send_signal(signal.SIGTERM)
            self.assertEqual(halv.proc.wait(30), 0)
            return halv.read_to_end(IO_TIMEOUT)
        finally:
            halv.stop()

    def test_errors_and_warnings_carry_their_priority(self):
        text = self.run_gap_page(same_pipe)
        lines = text.splitlines(keepends=True)
        path = os.path.join(os.path.realpath(self.root), "gap.asp")
        self.assertIn("<4>###vbDateDiff: Implement here 'quonce.cpp' line 2391. ()\n", lines)
        self.assertIn("<3>[ombrisa] server error response for %s\n" % path, lines)
        errors = [line for line in lines if line.startswith("<3>")]
        self.assertTrue(any(line.startswith("<3>[ombrisa] error: ") for line in errors), text)
        # Info lines stay as they are: journald files them at info.
        self.assertTrue(any(re.match(r"^\[req \d+\] GET /gap\.asp from 127\.0\.0\.1 -> 500 ", line) for line in lines),
                        text)
        self.assertTrue(any(line.startswith("Halvern listening on ") for line in lines), text)
        self.assertTrue(any(line.startswith("[halvern] startup ") for line in lines), text)
        for line in lines:
            self.assertTrue(line.startswith(("<3>[", "<4>###", "[")) or line.startswith("Halvern "), line)

    def test_lines_are_unchanged_when_the_journal_is_another_file(self):
        for name, journal in (("another file", lambda st: "%d:%d" % (st.st_dev, st.st_ino + 1)), ("unset", None)):
            with self.subTest(journal=name):
                text = self.run_gap_page(journal)
                self.assertIn("###vbDateDiff: Implement here 'quonce.cpp' line 2391. ()\n", text)
                self.assertIn("[ombrisa] server error response for ", text)
                self.assertNotIn("<3>", text)
                self.assertNotIn("<4>", text)

    def test_a_refused_setting_is_an_error(self):
        read_end, write_end = os.pipe()
        try:
            proc = subprocess.run([http_e2e.HALV, "--port", str(free_port()), "--docroot", self.root],
                                  stdout=write_end, stderr=write_end,
                                  env=clean_env({"HALVERN_WORKER_THREADS": "x",
                                                 "JOURNAL_STREAM": same_pipe(os.fstat(write_end))}),
                                  timeout=30)
            os.close(write_end)
            write_end = None
            with os.fdopen(read_end, "rb") as out:
                read_end = None
                text = out.read().decode()
        finally:
            for fd in (read_end, write_end):
                if fd is not None:
                    os.close(fd)
        self.assertEqual(proc.returncode, 1)
        self.assertEqual(text, "<3>invalid HALVERN_WORKER_THREADS\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--halv", required=True)
    args, rest = parser.parse_known_args()
    http_e2e.HALV = os.path.abspath(args.halv)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
