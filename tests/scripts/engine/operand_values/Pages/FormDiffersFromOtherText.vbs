stored = "other"
If Req.Form("pwd") <> stored Then out.Write "differs"

'== expected
' why: Operators with a request value use its text.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: differs
