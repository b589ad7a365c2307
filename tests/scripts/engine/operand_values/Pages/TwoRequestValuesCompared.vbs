If Req("step") = Req.QueryString("step") Then out.Write "same"

'== expected
' why: Operators with a request value use its text.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: same
