#!/usr/bin/env python3
"""End-to-end tests of page text as classic pages are written, through the
built halv: a directive with blanks after its opening mark, white space
between blocks written as it stands, include directives with virtual= and
names in another letter case than on disk, and pages, Server.Execute
targets, global.asa and access rules found and applied by the spelling on
disk."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import http_e2e  # noqa: E402
from http_e2e import SiteFixture, get  # noqa: E402

# Spelled so that the server must find it without regard to case.
GLOBAL = """<script language="VBScript" runat="server">
Sub Application_OnStart
  Application("started") = "yes"
  Set rules = Server.CreateObject(".AuthBySession")
  rules.Item "/admin.asp", "user", "/login.asp"
  Application.Use rules
End Sub
</script>
"""

PAGES = {
    "Global.asa": GLOBAL,
    # The directive block as classic pages write it.
    "directive.asp": '<% @LANGUAGE=VBSCRIPT %><% Response.Write "ok" %>',
    "directive_spaced.asp": '<%   @ Language="VBScript" CodePage=65001 %><%= "x" & Chr(233) %>',
    # Text between blocks, white space alone included.
    "lines.csv.asp": '<% x = 1 %>\n<% y = 2 %>\n<%= x %>,<%= y %>\r\n<% Response.ContentType = "text/csv" %>\t\n',
    "names.asp": '<% first = "John" : last = "Smith" %> <%= first %> <%= last %>\n',
    # Include forms.
    "inc/x.asp": "X",
    "inc/header.asp": "<% h = \"header\" %>H",
    "inc/Footer.inc": "F",
    "virtual_root.asp": '<!--#include virtual="/inc/x.asp"-->',
    "inc/relative.asp": '<!--#include virtual="x.asp"-->|<!--#include file="header.asp"--><%= h %>',
    "virtual_out.asp": '<!--#include virtual="/../x.asp"-->',
    "case_include.asp": '<!--#include file="inc/Header.asp"--><!--#include virtual="/INC/footer.inc"-->',
    "empty_block.asp": '\n<!--#include file="inc/empty.inc"-->',
    "inc/empty.inc": "\n<%=%>",
    "no_blank.asp": '<!--#includefile="inc/x.asp"-->ok',
    # Pages named in another case.
    "default.asp": '<%= Request.ServerVariables("SCRIPT_NAME") & "|" & Request.ServerVariables("URL") %>',
    "Sub/Default.asp": '<%= "index|" & Request.ServerVariables("SCRIPT_NAME") %>',
    "Sub/Page.asp": '<%= "page|" & Request.ServerVariables("SCRIPT_NAME") %>',
    "Two.asp": "upper",
    "two.asp": "lower",
    "admin.asp": "secret",
    "login.asp": "login",
    "execute.asp": '<% Server.Execute "SUB/PAGE.ASP" : Server.Transfer "Login.ASP" %>',
    "started.asp": '<%= Application("started") %>',
}


class PageText(SiteFixture):
    files = PAGES
    # Pages without a directive and a folder's default page, as classic runs them,
    # and the error detail a local client reads.
    env = {"OMBRISA_SCRIPT_LANGUAGE": "VBScript", "HALVERN_DEFAULT_FILE": "default.asp",
           "OMBRISA_SEND_ERROR_DETAIL_TO_BROWSER": "1"}

    def status(self, head):
        return int(head.split("\r\n")[0].split(" ")[1])

    def page(self, path):
        head, body = get(self.server, path)
        return self.status(head), body

    def test_a_directive_with_blanks_after_the_opening_mark(self):
        self.assertEqual(self.page("/directive.asp"), (200, b"ok"))
        self.assertEqual(self.page("/directive_spaced.asp"), (200, "x\u00e9".encode()))

    def test_text_between_blocks_is_written_as_it_stands(self):
        head, body = get(self.server, "/lines.csv.asp")
        self.assertEqual((self.status(head), body), (200, b"\n\n1,2\r\n\t\n"))
        self.assertIn("Content-Type: text/csv", head)
        self.assertEqual(self.page("/names.asp"), (200, b" John Smith\n"))

    def test_include_forms(self):
        cases = [("/virtual_root.asp", 200, b"X"),         # from the document root
                 ("/inc/relative.asp", 200, b"X|Hheader"),  # from the page's folder
                 ("/case_include.asp", 200, b"HF"),         # names in another case than on disk
                 ("/no_blank.asp", 200, b'<!--#includefile="inc/x.asp"-->ok')]  # not an include
        for path, status, body in cases:
            with self.subTest(path):
                self.assertEqual(self.page(path), (status, body))
        status, body = self.page("/virtual_out.asp")  # outside the root: refused
        self.assertEqual(status, 500)
        self.assertNotIn(b"X", body)

    def test_an_empty_block_in_an_include_is_named_at_its_line(self):
        status, body = self.page("/empty_block.asp")
        self.assertEqual(status, 500)
        self.assertIn(b"/inc/empty.inc, line 2", body)

    def test_pages_found_without_regard_to_case(self):
        cases = [("/Default.ASP", 200, b"/default.asp|/default.asp"),
                 ("/default.asp", 200, b"/default.asp|/default.asp"),
                 ("/SUB/page.ASP", 200, b"page|/Sub/Page.asp"),
                 ("/sub/", 200, b"index|/Sub/"),  # the default page, "Default.asp" on disk
                 ("/two.asp", 200, b"lower"), ("/Two.asp", 200, b"upper"),
                 ("/execute.asp", 200, b"page|/execute.asplogin"),  # the request names the caller
                 ("/TWO.asp", 404, None),  # two names differing only in case
                 ("/missing.asp", 404, None)]
        for path, status, body in cases:
            with self.subTest(path):
                got_status, got_body = self.page(path)
                self.assertEqual(got_status, status)
                if body is not None:
                    self.assertEqual(got_body, body)

    def test_global_asa_and_access_rules_see_the_spelling_on_disk(self):
        self.assertEqual(self.page("/started.asp"), (200, b"yes"))
        for path in ("/admin.asp", "/ADMIN.asp", "/Admin.Asp"):
            with self.subTest(path):
                head, body = get(self.server, path)
                self.assertEqual(self.status(head), 302)
                self.assertIn("Location: /login.asp", head)
                self.assertNotIn(b"secret", body)


if __name__ == "__main__":
    http_e2e.run_halv_tests()
