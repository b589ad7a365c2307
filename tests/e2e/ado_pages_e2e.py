#!/usr/bin/env python3
"""End-to-end tests of classic data pages through the built halv, on SQLite
and on the PostgreSQL test server: the ADO names of the database objects,
the ad* constants of a METADATA comment, a static recordset counted, moved
both ways and read with GetRows, transactions rolled back (a transaction
left open at the page's end too, before its connection serves another
page), the Errors collection, and the refusals that name what to write."""

import os
import sqlite3
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import http_e2e  # noqa: E402
from http_e2e import SiteFixture, get  # noqa: E402

# No line breaks between the heads: text between blocks is written as it stands.
VB = '<%@ Language="VBScript" %>'
METADATA = '<!--METADATA TYPE="typelib" FILE="C:\\Program Files\\Common Files\\System\\ado\\msado15.dll"-->'
# The page's connection: "open.inc" opens `conn` on the site's database.
OPEN = '<!--#include file="open.inc"-->'


def pages():
    return {
        # A classic data page, as written for IIS.
        "classic.asp": VB + METADATA + OPEN +
        '<%\n'
        'Set rs = Server.CreateObject("ADODB.Recordset")\n'
        'rs.Open "SELECT name FROM products ORDER BY id", conn, adOpenStatic, adLockReadOnly, adCmdText\n'
        'Response.Write rs.RecordCount & "|"\n'
        'rs.MoveLast : Response.Write rs("name") & "|"\n'
        'rs.MoveFirst : Response.Write rs("name") & "|"\n'
        'a = rs.GetRows()\n'
        'Response.Write UBound(a, 2) & "|" & a(0, 1) & "|" & rs.EOF & "|"\n'
        'rs.Close\n'
        'conn.BeginTrans\n'
        'conn.Execute "DELETE FROM products", n, adCmdText + adExecuteNoRecords\n'
        'conn.RollbackTrans\n'
        'Set rs = conn.Execute("SELECT COUNT(*) FROM products")\n'
        'Response.Write rs(0) & "|" & n\n'
        'rs.Close\n'
        'conn.Close\n'
        'Set conn = Nothing\n'
        '%>\n',
        # adovbs.inc's constants beside the type library's: the page's own win.
        "adovbs.asp": VB + METADATA + OPEN +
        '<%\nConst adOpenStatic = 3\nConst adUseClient = 3\n'
        'Set rs = Server.CreateObject("ADODB.Recordset")\n'
        'rs.CursorLocation = adUseClient\n'
        'rs.Open "SELECT id FROM products", conn, adOpenStatic, adLockOptimistic\n'
        'rs.PageSize = 2\n'
        'Response.Write rs.PageCount & adLockOptimistic & adStateOpen & rs.State\n%>',
        # A transaction the page leaves open: rolled back before its
        # connection serves the next page.
        "left_open.asp": VB + OPEN +
        '<%\nconn.BeginTrans\nconn.Execute "DELETE FROM products"\nResponse.Write "left"\n%>',
        "count.asp": VB + OPEN +
        '<%\nResponse.Write conn("SELECT COUNT(*) FROM products WHERE id > ?", 0)(0)\nconn.Close\n%>',
        # The driver's errors in the Errors collection, numbered as ADO numbers them.
        "errors.asp": VB + OPEN +
        '<%\nOn Error Resume Next\n'
        'conn.Execute "SELECT * FROM nowhere"\n'
        'Response.Write conn.Errors.Count & ":" & conn.Errors(0).Number & ":" & conn.Errors(0).SQLState & "|"\n'
        'conn.Execute "INSERT INTO products (id, name) VALUES (1, \'again\')"\n'
        'Response.Write conn.Errors(0).Number\n%>',
        "addnew.asp": VB + OPEN +
        '<%\nSet rs = Server.CreateObject("ADODB.Recordset")\n'
        'rs.Open "SELECT id, name FROM products", conn, 1, 3\n'
        'rs.AddNew\nrs("name") = "new"\nrs.Update\nResponse.Write "never"\n%>',
        "provider.asp": VB +
        '<%\nSet conn = Server.CreateObject("ADODB.Connection")\n'
        'conn.Open "Provider=SQLOLEDB;Data Source=db;Initial Catalog=shop"\nResponse.Write "never"\n%>',
    }


class AdoPages:
    """The checks, for a site whose open.inc opens `conn` on a database
    holding products (1 tea, 2 cake, 3 jam)."""

    env = {"OMBRISA_SEND_ERROR_DETAIL_TO_BROWSER": "1"}
    # What the driver's errors read as: the missing table, the duplicate key.
    missing_table = None
    duplicate_key = None

    def page(self, path):
        head, body = get(self.server, path)
        self.assertTrue(head.startswith("HTTP/1.1 200 "), head + body.decode("utf-8", "replace"))
        return body.decode()

    def failed_page(self, path):
        head, body = get(self.server, path)
        self.assertTrue(head.startswith("HTTP/1.1 500 "), head)
        self.assertNotIn(b"never", body)
        return body.decode("utf-8", "replace")

    def test_classic_data_page(self):
        body = self.page("/classic.asp")
        self.assertNotIn("METADATA", body)
        self.assertEqual(body.strip(), "3|jam|tea|2|cake|True|3|3")

    def test_page_constants_beside_the_type_library(self):
        self.assertEqual(self.page("/adovbs.asp"), "2311")

    def test_transaction_left_open_is_rolled_back(self):
        self.assertEqual(self.page("/left_open.asp"), "left")
        # Twice: the connection the first page left is the next one's.
        self.assertEqual(self.page("/count.asp"), "3")
        self.assertEqual(self.page("/count.asp"), "3")

    def test_errors_collection(self):
        count, number, state = self.page("/errors.asp").split("|")[0].split(":")
        self.assertGreaterEqual(int(count), 1)
        self.assertEqual((number, state), self.missing_table)
        self.assertEqual(self.page("/errors.asp").split("|")[1], self.duplicate_key)

    def test_changing_rows_through_a_recordset_is_refused(self):
        body = self.failed_page("/addnew.asp")
        self.assertIn("Operation is not supported: rs.AddNew", body)
        self.assertIn("INSERT INTO", body)

    def test_other_providers_are_refused(self):
        body = self.failed_page("/provider.asp")
        self.assertIn("Provider cannot be found", body)
        self.assertIn("Provider=SQLOLEDB", body)
        self.assertIn("Driver=SQLite3;Database=", body)


class SqlitePages(AdoPages, SiteFixture):
    files = dict(pages(), **{
        "open.inc": '<%\nSet conn = Server.CreateObject("ADODB.Connection")\n'
                    'conn.Open "Driver=SQLite3;Timeout=2000;Database=" & Server.MapPath("shop.db")\n%>'})
    missing_table = ("-2147467259", "HY000")
    duplicate_key = "-2147467259"

    @classmethod
    def prepare(cls):
        db = sqlite3.connect(os.path.join(cls.root, "shop.db"))
        db.executescript("CREATE TABLE products (id INTEGER PRIMARY KEY, name TEXT, price REAL);"
                         "INSERT INTO products VALUES (1, 'tea', 2.5), (2, 'cake', 3.75), (3, 'jam', 12.5);")
        db.commit()
        db.close()


def postgres_server():
    """(port, user, password, database) of the test server, or a reason to skip."""
    info = os.environ.get("KELDB_PG_INFO", "")
    if not info or not os.path.exists(info):
        return None, "no PostgreSQL server was started (run through ctest)"
    with open(info) as f:
        fields = f.read().split(" ", 4)
    if fields[0] == "skip":
        return None, " ".join(fields[1:]).strip()
    return fields[:4], None


class PostgresPages(AdoPages, SiteFixture):
    files = pages()
    missing_table = ("-2147217900", "42P01")
    duplicate_key = "-2147217873"

    @classmethod
    def setUpClass(cls):
        server, reason = postgres_server()
        if not server:
            raise unittest.SkipTest(reason)
        port, user, password, database = server
        # User and password go to Open, which quotes what they hold.
        cls.files = dict(pages(), **{
            "open.inc": '<%%\nSet conn = Server.CreateObject("ADODB.Connection")\n'
                        'conn.Open "Driver=PostgreSQL Unicode;Server=127.0.0.1;Port=%s;Database=%s", "%s", "%s"\n%%>'
                        % (port, database, user, password),
            "setup.asp": VB + OPEN +
            '<%\nconn.Execute "DROP TABLE IF EXISTS products"\n'
            'conn.Execute "CREATE TABLE products (id INTEGER PRIMARY KEY, name TEXT, price REAL)"\n'
            'conn.Execute "INSERT INTO products VALUES (1, \'tea\', 2.5), (2, \'cake\', 3.75), (3, \'jam\', 12.5)"\n'
            'Response.Write "ready"\n%>'})
        super().setUpClass()
        head, body = get(cls.server, "/setup.asp")
        if body != b"ready":
            cls.tearDownClass()
            raise AssertionError("setup: " + head + body.decode("utf-8", "replace"))


if __name__ == "__main__":
    http_e2e.run_halv_tests()
