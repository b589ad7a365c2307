#!/usr/bin/env python3
"""End-to-end tests of the conditions and errors every classic page meets:
the access check `If Session("admin") = False Then Response.Redirect` sends a
visitor who never logged in away, and each error that a statement raises
under On Error Resume Next (a condition on a number, a loop bound from the
request, a subscript out of range, For Each over what cannot be walked...)
sets Err and lets the page go on."""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import http_e2e  # noqa: E402
from http_e2e import SiteFixture, read_response  # noqa: E402

VB = '<%@ language="VBScript" %>'
SESSION_COOKIE = re.compile(r"^Set-Cookie: (OMBRISASESSIONID=[0-9A-F]+)", re.M | re.I)


def resumed(body):
    """A page that runs `body` under On Error Resume Next and ends by writing
    "|", Err.Number and "|end": the end shows the page went on."""
    return VB + "<%\nOn Error Resume Next\n" + body + "\nResponse.Write \"|\" & Err.Number & \"|end\"\n%>"


# name, page body, query string, what the page writes. Each statement here
# ended the page once, On Error Resume Next or not.
TRAPPED = [
    ("condition_on_a_double", 'x = 2.5 : r = "not taken"\nIf x Then r = "taken"\nResponse.Write r', "",
     "taken|0|end"),
    ("condition_on_a_16_bit_integer", 'x = CInt(1) : r = "not taken"\nIf x Then r = "taken"\nResponse.Write r', "",
     "taken|0|end"),
    ("condition_on_numeric_text", 'x = "1" : r = "not taken"\nIf x Then r = "taken"\nResponse.Write r', "",
     "taken|0|end"),
    ("condition_on_a_request_value", 'r = "not taken"\nIf Request("debug") Then r = "taken"\nResponse.Write r',
     "debug=1", "taken|0|end"),
    ("loop_condition_on_a_double", "n = 3.0 : c = 0\nDo While n : n = n - 1 : c = c + 1 : Loop\nResponse.Write c",
     "", "3|0|end"),
    ("comparison_with_null_in_a_condition", 'r = "not taken"\nIf Null <> 1 Then r = "taken"\nResponse.Write r', "",
     "not taken|0|end"),
    ("condition_on_other_text", 'r = "before"\nIf "abc" Then r = "then"\nResponse.Write r', "", "then|13|end"),
    ("for_bound_from_the_request", 'For i = 1 To Request("n") : Response.Write i : Next', "n=3", "123|0|end"),
    ("for_bound_null", "c = 0\nFor i = 1 To Null : c = c + 1 : Next\nResponse.Write c", "", "0|94|end"),
    ("redim_bound_from_the_request", 'ReDim a(Request("n"))\nResponse.Write UBound(a)', "n=3", "3|0|end"),
    ("read_past_the_bounds", 'Dim a(2)\ny = "kept" : y = a(5)\nResponse.Write y', "", "kept|9|end"),
    ("write_past_the_bounds", "Dim a(2)\na(5) = 1\nResponse.Write UBound(a)", "", "2|9|end"),
    ("for_each_over_a_number", "c = 0\nFor Each x In 5 : c = c + 1 : Next\nResponse.Write c", "", "0|451|end"),
    # Request collections walk their keys now: an empty form gives no rounds and no error.
    ("for_each_over_request_form", "c = 0\nFor Each k In Request.Form : c = c + 1 : Next\nResponse.Write c", "",
     "0|0|end"),
    ("index_on_an_unset_session_value", 'y = Session("missing")(1)\nResponse.Write TypeName(y)', "",
     "Empty|13|end"),
    ("redim_of_the_array_a_for_each_walks",
     "Dim a()\nReDim a(2)\nFor Each x In a : ReDim Preserve a(5) : Next\nResponse.Write UBound(a)", "",
     "2|10|end"),
    ("ampersand_before_a_name_starting_with_h",
     'hits = 42\nResponse.Write "n="&hits\nx = "n="&hits\nResponse.Write "," & x', "", "n=42,n=42|0|end"),
]

ACCESS_CHECKS = {
    "equals_false.asp": 'If Session("admin") = False Then Response.Redirect "login.asp"',
    "not_admin.asp": 'If Not Session("admin") Then Response.Redirect "login.asp"',
}


def site_files():
    files = {"page_%s.asp" % name: resumed(body) for name, body, _, _ in TRAPPED}
    for page, check in ACCESS_CHECKS.items():
        files[page] = VB + "<%\n" + check + "\nResponse.Write \"secret\"\n%>"
    files["login.asp"] = VB + '<% Session("admin") = True : Response.Write "in" %>'
    return files


class ConditionsAndErrors(SiteFixture):
    files = site_files()

    def get(self, path, cookie=None):
        with self.server.connect() as s:
            headers = "Host: t\r\n" + ("Cookie: %s\r\n" % cookie if cookie else "")
            s.sendall(("GET %s HTTP/1.1\r\n%s\r\n" % (path, headers)).encode())
            return read_response(s)

    @staticmethod
    def status(head):
        return int(head.split(" ", 2)[1])

    def test_access_check_sends_a_new_visitor_to_the_login_page(self):
        for page in ACCESS_CHECKS:
            with self.subTest(page=page):
                head, body = self.get("/" + page)
                self.assertEqual(self.status(head), 302, head)
                self.assertRegex(head, r"(?im)^Location: \S*login\.asp\r?$")
                self.assertNotIn(b"secret", body)

    def test_access_check_lets_a_logged_in_visitor_through(self):
        head, body = self.get("/login.asp")
        self.assertEqual((self.status(head), body), (200, b"in"))
        cookie = SESSION_COOKIE.search(head)
        self.assertIsNotNone(cookie, head)
        for page in ACCESS_CHECKS:
            with self.subTest(page=page):
                head, body = self.get("/" + page, cookie.group(1))
                self.assertEqual((self.status(head), body), (200, b"secret"))

    def test_errors_under_resume_next_set_err_and_the_page_goes_on(self):
        for name, _, query, written in TRAPPED:
            with self.subTest(case=name):
                head, body = self.get("/page_%s.asp%s" % (name, "?" + query if query else ""))
                self.assertEqual((self.status(head), body.decode("utf-8", "replace")), (200, written))


if __name__ == "__main__":
    http_e2e.run_halv_tests()
