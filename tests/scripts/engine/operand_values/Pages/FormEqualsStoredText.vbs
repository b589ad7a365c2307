stored = "s3cret"
If Req.Form("pwd") = stored Then out.Write "ok"

'== expected
' why: Operators with a request value use its text.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: ok
