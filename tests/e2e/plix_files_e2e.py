#!/usr/bin/env python3
"""End-to-end tests of Plix template files, uploads and PlixedTemplator: pages
of a temporary site on the built halv, spoken to over raw sockets."""

import os
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import http_e2e  # noqa: E402
import pages_e2e  # noqa: E402
from pages_e2e import VB, cookie_of, get, request, status_of  # noqa: E402

# A page controller over the site's "tpl" folder; the query names the template
# and, with "nocache", turns the cache off.
DRAW = VB + """<%
Class H
  Public Function OnCommand_(p, a)
    p.SetView "title", "<T>"
    p.SetView "raw", "<b>"
  End Function
  Public Function On_TemplateNotFound(p, a)
    If Request.QueryString("fallback") = "1" And p.Template <> "fallback" Then
      p.Template = "fallback"
      On_TemplateNotFound = False
    End If
  End Function
End Class
Set p = Server.CreateObject("Plix.Plix")
p.TemplateFolder = Server.MapPath("tpl")
p.TemplateExt = ".html"
p.Template = Request.QueryString("t")
If Request.QueryString("nocache") = "1" Then p.CacheTemplate = False
If Request.QueryString("root") <> "" Then p.TemplatePermissionPath = Request.QueryString("root")
p.AddScript New H
On Error Resume Next
p.Process
If Err.Number <> 0 Then Response.Write "err " & Err.Number
%>"""

UPLOAD = VB + """<%
Class H
  Public Function OnCommand_(p, a) : End Function
  Public Function OnCommand_save(p, a)
    Set q = p.Request
    Response.Write "title=" & q("title") & ";tags=" & q("tag") & ";second=" & q("tag")(2) & ";"
    Set f = q("up")(1)
    Response.Write "name=" & f.FileName2 & ";type=" & f.ContentType & ";"
    Set s = f.Stream
    s.SaveToFile Server.MapPath("saved.bin"), 2
    Response.Write "size=" & s.Size
  End Function
End Class
Set p = Server.CreateObject("Plix.Plix")
p.AddScript New H
p.Process
%>"""

TEMPLATOR = VB + """<%
Class Rows
  Public Function ListRow(t, params)
    t.Write "<" & params(0) & ">", True
  End Function
  Public Property Get Who : Who = "<ann>" : End Property
End Class
Set p = Server.CreateObject("Plix.Plix")
Set t = p.NewTemplator("List")
Set p = Nothing
Set t.Script = New Rows
t.ProcessTemplate "(#%Row|x#)(#;Who#)(#:Who#)"
Response.Write t.Flush()
%>"""


def multipart(boundary, parts):
    out = b""
    for headers, content in parts:
        out += b"--" + boundary + b"\r\n" + headers + b"\r\n\r\n" + content + b"\r\n"
    return out + b"--" + boundary + b"--\r\n"


class TemplateFilePages(pages_e2e.PageSite):
    NEEDS_SCRIPTS = True
    files = {
        "draw.asp": DRAW,
        "upload.asp": UPLOAD,
        "templator.asp": TEMPLATOR,
        "tpl/main.html": "<h1>(#*title#)</h1>[(#`parts/row#)](#/raw#)",
        "tpl/parts/row.html": "row(#`b#)",
        "tpl/b.html": ":b",
        "tpl/parts/b.html": ":wrong b",
        "tpl/self.html": "(#`self#)",
        "tpl/fallback.html": "fallback",
        "tpl/sub.html/keep": "a folder named like a template",
        "tpl/c.html": "one",
        "secret.html": "SECRET",
    }

    def page(self, query):
        head, body = get(self.server, "/draw.asp?" + query)
        self.assertEqual(status_of(head), 200, head)
        return body

    def test_nested_templates_with_view_tags(self):
        self.assertEqual(self.page("t=main"), b"<h1>&lt;T&gt;</h1>[row:b]<b>")
        self.assertEqual(self.page("t=main&nocache=1"), b"<h1>&lt;T&gt;</h1>[row:b]<b>")

    def test_refused_and_missing_templates_never_show_the_file(self):
        for query in ("t=nope", "t=..%5Csecret", "t=main&root=" + self.root.upper() + "/TPL",
                      "t=main&root=" + self.root + "/tp", "t=" + "x" * 1100, "t=sub", "t=self"):
            with self.subTest(query=query[:60]):
                body = self.page(query)
                self.assertEqual(body, b"err 51")
                self.assertNotIn(b"SECRET", body)

    def test_not_found_handler_switches_template(self):
        self.assertEqual(self.page("t=sub&fallback=1"), b"fallback")

    def test_cached_template_served_until_its_time_changes(self):
        path = self.path("tpl/c.html")
        os.utime(path, (1000000000, 1000000000))
        self.assertEqual(self.page("t=c"), b"one")
        with open(path, "w") as f:
            f.write("two")
        os.utime(path, (1000000000, 1000000000))
        self.assertEqual(self.page("t=c"), b"one", "a change within the same second is not seen")
        self.assertEqual(self.page("t=c&nocache=1"), b"two")
        os.utime(path, (1000000100, 1000000100))
        self.assertEqual(self.page("t=c"), b"two")

    def test_upload_with_text_values_and_a_file(self):
        boundary = b"----e2eBoundary"
        content = bytes(range(256)) * 4
        body = multipart(boundary, [
            (b'Content-Disposition: form-data; name="c"', b"save"),
            (b'Content-Disposition: form-data; name="title"', b"caf\xc3\xa9"),
            (b'Content-Disposition: form-data; name="tag"', b"a"),
            (b'Content-Disposition: form-data; name="tag"', b"b"),
            (b'Content-Disposition: form-data; name="up"; filename="C:\\dir\\pic.png"\r\n'
             b"Content-Type: image/png", content),
        ])
        head, answer = request(self.server, "POST /upload.asp HTTP/1.1\r\nHost: t\r\nContent-Type: "
                                            "multipart/form-data; boundary=%s\r\nContent-Length: %d\r\n\r\n"
                                            % (boundary.decode(), len(body)), body)
        self.assertEqual(status_of(head), 200, head + answer.decode("utf-8", "replace"))
        self.assertEqual(answer, "title=café;tags=a, b;second=b;name=pic.png;type=image/png;size=1024".encode())
        with open(self.path("saved.bin"), "rb") as f:
            self.assertEqual(f.read(), content)

    def test_templator_kept_after_its_controller_is_released(self):
        head, body = get(self.server, "/templator.asp")
        self.assertEqual(status_of(head), 200, head)
        self.assertEqual(body, b"&lt;x&gt;&lt;ann&gt;<ann>")

    def test_sixteen_clients_drawing_a_cached_template(self):
        failures = []

        def client():
            for _ in range(50):
                head, body = get(self.server, "/draw.asp?t=main")
                if status_of(head) != 200 or body != b"<h1>&lt;T&gt;</h1>[row:b]<b>":
                    failures.append((head, body))

        threads = [threading.Thread(target=client) for _ in range(16)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(timeout=120)
        self.assertEqual(failures, [])


if __name__ == "__main__":
    # The page suite's start: --halv, the probe for script, this file's tests.
    pages_e2e.main()
