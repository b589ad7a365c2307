out.Write (Req("id") = 5 And Req("n") = 3) & (Not (Req("id") = 5))

'== expected
' why: Operators with a request value use its text.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: TrueFalse
