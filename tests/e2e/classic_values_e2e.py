#!/usr/bin/env python3
"""End-to-end tests of classic page code that stores values and reads Err,
through the built halv, KELDB and SQLite's ODBC driver: an assignment
without Set takes the default value (a database cell, a request value, the
raw query string), Set keeps the object, and Err reads classic's numbers and
texts in a page and in the procedures it calls."""

import os
import sqlite3
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import http_e2e  # noqa: E402
from http_e2e import SiteFixture, get  # noqa: E402

VB = '<%@ language="VBScript" %>'
OPEN = ('Set c = Server.CreateObject("KELDB.Connection")\n'
        'c.Open "Driver=SQLite3;Timeout=2000;Database=" & Server.MapPath("shop.db")\n')

PAGES = {
    # The classic habit: read the cells into variables, close, then write.
    "cells.asp": VB + '<%\n' + OPEN +
    'Set rs = c.Execute("SELECT name, price FROM items ORDER BY id")\n'
    'name = rs("name") : price = rs("price")\n'
    'Set field = rs("name")\n'
    'rows = ""\n'
    'Do While Not rs.EOF\n'
    '  n = rs("name")\n'
    '  rows = rows & n & ";"\n'
    '  rs.MoveNext\n'
    'Loop\n'
    'rs.Close\n'
    'c.Close\n'
    'Response.Write name & "|" & TypeName(name) & "|" & TypeName(price) & "|" & rows & "|" & IsObject(field)\n'
    '%>',
    "request.asp": VB + '<%\n'
    'x = Request("q")\n'
    'Set kept = Request("q")\n'
    'raw = Request.QueryString\n'
    'Session("q") = Request("q")\n'
    'Response.Write TypeName(x) & "|" & x & "|" & IsObject(kept) & "|" & TypeName(raw) & "|" & raw & "|" & '
    'TypeName(Session("q")) & "|" & Session("q")\n'
    '%>',
    "errors.asp": VB + '<%\n'
    'Class NoDefault\n  Public v\nEnd Class\n'
    'Class Reader\n  Function Number() : Number = Err.Number : End Function\nEnd Class\n'
    'Set r = New Reader\n'
    'On Error Resume Next\n'
    'Err.Raise vbObjectError + 1000\n'
    'Response.Write Err.Number & "|" & Err.Description & "|"\n'
    'x = 1 / 0\n'
    'Response.Write Err.Description & "|" & r.Number() & "|" & Eval("Err.Number") & "|"\n'
    'Err.Clear\n'
    'x = New NoDefault\n'
    'Response.Write Err.Number & " " & Err.Description & "|"\n'
    'Err.Clear\n'
    'Set x = 5\n'
    'Response.Write Err.Number & " " & Err.Description\n'
    '%>',
    "closed.asp": VB + '<%\n' + OPEN +
    'Set rs = c.Execute("SELECT name FROM items ORDER BY id")\n'
    'rs.Close\n'
    'On Error Resume Next\n'
    'x = rs("name")\n'
    'Response.Write Err.Number & "|" & Err.Description\n'
    'c.Close\n'
    '%>',
    "uncaught.asp": VB + '<%\nResponse.Write "before"\nx = 1 / 0\n%>',
}


class ClassicValues(SiteFixture):
    files = PAGES
    # A failed page's error detail reaches this (loopback) client.
    env = {"OMBRISA_SEND_ERROR_DETAIL_TO_BROWSER": "1"}

    @classmethod
    def prepare(cls):
        db = sqlite3.connect(os.path.join(cls.root, "shop.db"))
        db.executescript("CREATE TABLE items (id INTEGER, name TEXT, price REAL);"
                         "INSERT INTO items VALUES (1, 'tea', NULL), (2, 'cake', 3.75), (3, 'jam', 12.5);")
        db.commit()
        db.close()

    def test_cells_assigned_without_set_keep_their_values_after_close(self):
        self.assertEqual(self.page("/cells.asp"), "tea|String|Null|tea;cake;jam;|True")

    def test_request_values_assigned_without_set_are_text(self):
        self.assertEqual(self.page("/request.asp?q=abc&n=5"), "String|abc|True|String|q=abc&n=5|String|abc")

    def test_err_reads_classic_numbers_and_texts(self):
        self.assertEqual(self.page("/errors.asp"),
                         "-2147220504|Unknown runtime error|Division by zero|11|11|"
                         "438 Object doesn't support this property or method|424 Object required")

    def test_a_closed_recordsets_cell_fails_with_ados_number(self):
        self.assertEqual(self.page("/closed.asp"), "3704|Operation is not allowed when the object is closed.")

    def test_an_uncaught_error_shows_classics_text(self):
        head, body = get(self.server, "/uncaught.asp")
        self.assertTrue(head.startswith("HTTP/1.1 500 "), head)
        self.assertIn(b"Division by zero", body)


if __name__ == "__main__":
    http_e2e.run_halv_tests()
