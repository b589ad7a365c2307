If Req("yes") Then out.Write "on"

'== expected
' why: Operators with a request value use its text.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: on
