#!/usr/bin/env python3
"""End-to-end tests of the database connections halv keeps between pages:
the next page of the same connection string takes the connection the last
one closed, without the transaction that page left open, and KELDB_POOL=off
gives each page a connection of its own."""

import os
import shutil
import sqlite3
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import http_e2e  # noqa: E402
from http_e2e import Server, get, write_files  # noqa: E402

VB = '<%@ language="VBScript" %>'
OPEN = ('<%\nSet c = Server.CreateObject("KELDB.Connection")\n'
        'c.Open "Driver=SQLite3;Timeout=2000;Database=" & Server.MapPath("kept.db")\n')

PAGES = {
    # Leaves a transaction open with one row in it.
    "left_open.asp": VB + OPEN +
    'c.Execute "BEGIN"\n'
    'c.Execute "INSERT INTO v (n) VALUES (1)"\n'
    'Response.Write "left"\n'
    'c.Close\n%>',
    # The rows the table holds, and what last_insert_rowid() tells of the
    # connection's earlier pages.
    "count.asp": VB + OPEN +
    'Response.Write c("SELECT COUNT(*) FROM v")(0).Value & ";" & c("SELECT last_insert_rowid()")(0).Value\n'
    'c.Close\n%>',
}


class PooledConnections(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="halv_db_pool_")
        write_files(self.root, PAGES)
        db = sqlite3.connect(os.path.join(self.root, "kept.db"))
        db.executescript("CREATE TABLE v (n INTEGER);")
        db.commit()
        db.close()
        self.server = None

    def tearDown(self):
        if self.server:
            self.server.stop()
        shutil.rmtree(self.root, ignore_errors=True)

    def page(self, path):
        head, body = get(self.server, path)
        self.assertTrue(head.startswith("HTTP/1.1 200 "), head + body.decode("utf-8", "replace"))
        return body.decode()

    def write_from_outside(self):
        # Nothing a page left holds the database: another process writes.
        db = sqlite3.connect(os.path.join(self.root, "kept.db"), timeout=2)
        db.execute("INSERT INTO v (n) VALUES (2)")
        db.commit()
        db.execute("DELETE FROM v")
        db.commit()
        db.close()

    def test_next_page_takes_the_connection_without_the_open_transaction(self):
        self.server = Server(self.root)
        self.assertEqual(self.page("/left_open.asp"), "left")
        # The row was rolled back; the rowid it took shows the connection was kept.
        self.assertEqual(self.page("/count.asp"), "0;1")
        self.write_from_outside()

    def test_pool_off_gives_each_page_its_own_connection(self):
        self.server = Server(self.root, {"KELDB_POOL": "off"})
        self.assertEqual(self.page("/left_open.asp"), "left")
        self.assertEqual(self.page("/count.asp"), "0;0")
        self.write_from_outside()


if __name__ == "__main__":
    http_e2e.run_halv_tests()
