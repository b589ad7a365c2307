#!/usr/bin/env python3
"""End-to-end tests of database values through the built halv and SQLite's
ODBC driver: result cells keep their own values whatever type the driver
reported for their column, and parameters bind their whole value (ranges,
rounding, Overflow, NULL and Empty, dates with and without a time)."""

import os
import re
import sqlite3
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import http_e2e  # noqa: E402
from http_e2e import SiteFixture, get  # noqa: E402

VB = '<%@ language="VBScript" %>'
OPEN = ('<%\nSet c = Server.CreateObject("KELDB.Connection")\n'
        'c.Open "Driver=SQLite3;Timeout=2000;Database=" & Server.MapPath("shop.db")\n')

# Writes every cell of a one-column recordset with its type name.
COLUMN = ('Sub Column(rs)\n'
          '  Do While Not rs.EOF\n'
          '    Response.Write rs(0).Value & " " & TypeName(rs(0).Value) & ";"\n'
          '    rs.MoveNext\n'
          '  Loop\n'
          '  Response.Write "|"\n'
          'End Sub\n')

# A command inserting one value into table `v`.
INSERT = ('Set cmd = Server.CreateObject("KELDB.Command")\n'
          'Set cmd.ActiveConnection = c\n'
          'cmd.CommandText = "INSERT INTO v (n) VALUES (?)"\n')

PAGES = {
    "cells.asp": VB + OPEN + COLUMN +
    'Column c.Execute("SELECT IFNULL(price, 0) FROM items ORDER BY id")\n'
    'Column c.Execute("SELECT CASE WHEN qty > 0 THEN qty ELSE \'sold out\' END FROM items ORDER BY id DESC")\n'
    'Column c.Execute("SELECT 1 UNION ALL SELECT 2.75 UNION ALL SELECT \'007\' UNION ALL SELECT \'abc\'")\n'
    'Column c.Execute("SELECT price FROM items ORDER BY id")\n'
    'Column c.Execute("SELECT NULL UNION ALL SELECT 5")\n'
    'Response.Write 0.5 + c.Execute("SELECT IFNULL(price, 0) FROM items ORDER BY id DESC")(0).Value\n'
    'c.Close\n%>',
    # One parameter of the given type and value (a number literal of the
    # page, or text): what the table then holds, or the error.
    "bind.asp": VB + OPEN + INSERT +
    'c.Execute "DELETE FROM v"\n'
    'Select Case Request("kind")\n'
    '  Case "text": value = CStr(Request("value"))\n'
    '  Case "double": value = CDbl(CStr(Request("value")))\n'
    '  Case "whole": value = 0 + CStr(Request("value"))\n'
    '  Case "null": value = Null\n'
    '  Case "empty": value = Empty\n'
    'End Select\n'
    'cmd.Parameters.Append cmd.CreateParameter("n", CLng(Request("type")), 1, 0, value)\n'
    'On Error Resume Next\n'
    'cmd.Execute\n'
    'If Err.Number <> 0 Then Response.Write "error " & Err.Number & " " & Err.Description & ";"\n'
    'On Error Goto 0\n'
    'Set rs = c.Execute("SELECT quote(n) || \':\' || typeof(n) FROM v")\n'
    'If rs.EOF Then Response.Write "nothing stored" Else Response.Write rs(0).Value\n'
    'c.Close\n%>',
    "overflow.asp": VB + OPEN + INSERT +
    'cmd.Parameters.Append cmd.CreateParameter("n", 3, 1, 0, 3000000000)\n'
    'Response.Write "before;"\n'
    'cmd.Execute\n'
    'Response.Write "never"\n%>',
    "empty.asp": VB + OPEN +
    'c.Execute "DELETE FROM v"\n'
    'Call c("INSERT INTO v (n) VALUES (?)", x)\n'
    'Call c("INSERT INTO v (n) VALUES (?)", Null)\n'
    'Response.Write c("SELECT COUNT(*) FROM v WHERE n IS NULL")(0).Value\n'
    'c.Close\n%>',
    "dates.asp": VB + OPEN +
    'Response.Write c("SELECT COUNT(*) FROM d WHERE added >= ?", #2024/03/16#)(0).Value & ";"\n'
    'Response.Write c("SELECT COUNT(*) FROM d WHERE added = ?", #2024/03/16#)(0).Value & ";"\n'
    'Response.Write c("SELECT COUNT(*) FROM d WHERE added > ?", #2024/03/16 12:00:00#)(0).Value & ";"\n'
    'Response.Write c("SELECT COUNT(*) FROM d WHERE datetime(stamp) >= datetime(?)", '
    '#2024/03/16 10:30:05#)(0).Value & ";"\n'
    'Set rs = c("SELECT added FROM d WHERE added < ?", #2024/03/16#)\n'
    'Response.Write rs("added").Value & " " & TypeName(rs("added").Value) & " " & '
    '(CDate(rs("added").Value) = #2024/03/15#) & ";"\n'
    'c.Execute "DELETE FROM w"\n'
    'Call c("INSERT INTO w VALUES (?)", #2024/03/16 10:30:05#)\n'
    'Call c("INSERT INTO w VALUES (?)", #2024/03/17#)\n'
    'Set rs = c.Execute("SELECT added FROM w ORDER BY added")\n'
    'Do While Not rs.EOF\n  Response.Write rs("added").Value & ";"\n  rs.MoveNext\nLoop\n'
    'c.Close\n%>',
}


class DatabaseValues(SiteFixture):
    files = PAGES
    # A failed page's error detail reaches this (loopback) client.
    env = {"OMBRISA_SEND_ERROR_DETAIL_TO_BROWSER": "1"}

    @classmethod
    def prepare(cls):
        db = sqlite3.connect(os.path.join(cls.root, "shop.db"))
        db.executescript(
            "CREATE TABLE items (id INTEGER, name TEXT, price REAL, qty INTEGER);"
            "INSERT INTO items VALUES (1, 'tea', NULL, 0), (2, 'cake', 3.75, 2), (3, 'jam', 12.5, 5);"
            "CREATE TABLE v (n);"
            "CREATE TABLE d (added TEXT, stamp TEXT);"
            "INSERT INTO d VALUES ('2024-03-15', '2024-03-15 23:00:00'), ('2024-03-16', '2024-03-16 10:30:05'),"
            " ('2024-03-17', '2024-03-17 00:00:00');"
            "CREATE TABLE w (added TEXT);")
        db.commit()
        db.close()

    def test_cells_keep_their_own_values(self):
        self.assertEqual(self.page("/cells.asp").split("|"), [
            "0 Integer;3.75 Double;12.5 Double;",  # typed by the whole 0 of its first row
            "5 Integer;2 Integer;sold out String;",
            "1 Integer;2.75 Double;007 String;abc String;",
            " Null;3.75 Double;12.5 Double;",
            " Null;5 String;",  # a NULL first row makes the column text
            "13",
        ])

    def test_parameters_bind_their_whole_value_by_type(self):
        overflow = "error 6 Overflow;nothing stored"
        rows = [
            # (type, kind, value, stored)
            (3, "whole", "2147483647", "2147483647:integer"),
            (3, "whole", "-2147483648", "-2147483648:integer"),
            (3, "whole", "3000000000", overflow),
            (3, "whole", "-2147483649", overflow),
            (3, "double", "2.7", "3:integer"),
            (3, "double", "2.5", "2:integer"),
            (3, "double", "-3.5", "-4:integer"),
            (3, "double", "2147483647.5", overflow),
            (3, "text", "42", "42:integer"),
            (3, "text", "3000000000", overflow),
            (3, "null", "", "NULL:null"),
            (3, "empty", "", "NULL:null"),
            (20, "text", "9223372036854775807", "9223372036854775807:integer"),
            (20, "text", "-9223372036854775808", "-9223372036854775808:integer"),
            (20, "text", "9223372036854775808", overflow),
            (20, "double", "40000.7", "40001:integer"),
            (20, "double", "40000.5", "40000:integer"),
            (20, "double", "1e19", overflow),
            (20, "empty", "", "NULL:null"),
            (0, "double", "0.1", "0.1:real"),
            (0, "empty", "", "NULL:null"),
            (200, "double", "2.5", "'2.5':text"),
        ]
        for type_, kind, value, stored in rows:
            with self.subTest(type=type_, kind=kind, value=value):
                body = self.page("/bind.asp?type=%d&kind=%s&value=%s" % (type_, kind, value))
                self.assertEqual(body, stored)

    def test_an_uncaught_overflow_ends_the_page_with_error_6(self):
        head, body = get(self.server, "/overflow.asp")
        self.assertTrue(head.startswith("HTTP/1.1 500 "), head)
        self.assertNotIn(b"never", body)
        self.assertIn(b"Overflow", body)
        self.assertEqual(self.page("/bind.asp?type=20&kind=empty&value="), "NULL:null")  # the table is usable

    def test_empty_in_the_call_form_stores_null(self):
        self.assertEqual(self.page("/empty.asp"), "2")

    def test_dates_compare_with_iso_text(self):
        self.assertEqual(self.page("/dates.asp").split(";"), [
            "2", "1", "1", "2",
            "2024-03-15 String True",
            "2024-03-16 10:30:05.000", "2024-03-17", "",
        ])


if __name__ == "__main__":
    http_e2e.run_halv_tests()
