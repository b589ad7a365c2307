out.Write Req("none") + 1 & "," & (Req("none") = "")

'== expected
' why: Operators with a request value use its text.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: 1,True
