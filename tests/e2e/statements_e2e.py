#!/usr/bin/env python3
"""End-to-end tests of everyday statements through the built halv: a call
statement on a KELDB connection writes its row, element assignments take any
expression and keep the object puts that worked, array elements given to a
ByRef parameter come back changed, and a misspelled Sub fails the page."""

import os
import re
import sqlite3
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import http_e2e  # noqa: E402
from http_e2e import SiteFixture, get  # noqa: E402

VB = '<%@ language="VBScript" %>'
OPEN = ('Set conn = Server.CreateObject("KELDB.Connection")\n'
        'conn.Open "Driver=SQLite3;Database=" & Server.MapPath("shop.db")\n')

PAGES = {
    # The statement form of the connection's default member, beside the Call form.
    "update.asp": VB + "<%\n" + OPEN +
                  'conn "UPDATE stock SET q = ? WHERE id = ?", CLng(Request("q")), 1\n'
                  'Call conn("UPDATE stock SET q = ? WHERE id = ?", 7, 2)\n'
                  'Set rs = conn.Execute("SELECT id, q FROM stock ORDER BY id")\n'
                  'Do While Not rs.EOF\n  Response.Write rs("id").Value & "=" & rs("q").Value & ";"\n'
                  '  rs.MoveNext\nLoop\nrs.Close : conn.Close\n%>',
    "elements.asp": VB + "<%\nDim a(3), m(1, 1)\nx = CLng(Request(\"x\"))\n"
                    "a(0) = -x : a(1) = +x : a(2) = Not True : a(3) = -5\nm(1, 1) = -x * 2\n"
                    "rows = Array(Array(1, 2), Array(3, 4))\nrows(1)(0) = -x\n"
                    "Response.Cookies(\"u\")(\"k\") = \"v\"\n"
                    "Response.Write a(0) & \"|\" & a(1) & \"|\" & a(2) & \"|\" & a(3) & \"|\" & m(1, 1) & \"|\" & "
                    "rows(1)(0)\n%>",
    "byref.asp": VB + "<%\nSub Clean(v) : v = Trim(v) : End Sub\nf = Split(Request(\"f\"), \",\")\n"
                 "Clean f(0)\nCall Clean(f(1))\nClean (f(2))\n"
                 "Response.Write \"[\" & Join(f, \"][\") & \"]\"\n%>",
    "misspelled.asp": VB + "<%\nSub Save(v) : Response.Write \"saved\" : End Sub\nSvae 1\n"
                      "Response.Write \"after\"\n%>",
    "trapped.asp": VB + "<%\nOn Error Resume Next\nSvae 1\nResponse.Write Err.Number & \" \" & Err.Description\n%>",
}


class Statements(SiteFixture):
    files = PAGES

    @classmethod
    def prepare(cls):
        db = sqlite3.connect(os.path.join(cls.root, "shop.db"))
        db.executescript("CREATE TABLE stock (id INTEGER, q INTEGER); INSERT INTO stock VALUES (1, 0), (2, 0);")
        db.commit()
        db.close()

    def status(self, head):
        return int(head.split("\r\n")[0].split(" ")[1])

    def test_call_statement_on_a_connection_writes_its_row(self):
        head, body = get(self.server, "/update.asp?q=99")
        self.assertEqual((self.status(head), body), (200, b"1=99;2=7;"))

    def test_element_assignment_takes_any_expression(self):
        head, body = get(self.server, "/elements.asp?x=3")
        self.assertEqual((self.status(head), body), (200, b"-3|3|False|-5|-6|-3"))
        cookies = [v.rstrip("\r") for v in re.findall(r"^Set-Cookie: (.*)$", head, re.M | re.I)]
        self.assertTrue(any(c.startswith("u=k=v") for c in cookies), cookies)

    def test_array_elements_come_back_from_a_byref_parameter(self):
        # `Clean (f(2))` passes the element by value: its own parentheses.
        head, body = get(self.server, "/byref.asp?f=%20a%20,%20b%20,%20c%20,%20d%20")
        self.assertEqual((self.status(head), body), (200, b"[a][b][ c ][ d ]"))

    def test_a_misspelled_sub_fails_the_page(self):
        head, body = get(self.server, "/misspelled.asp")
        self.assertEqual(self.status(head), 500)
        self.assertNotIn(b"after", body)
        head, body = get(self.server, "/trapped.asp")
        self.assertEqual((self.status(head), body), (200, b"500 Variable is undefined"))


if __name__ == "__main__":
    http_e2e.run_halv_tests()
