out.Write (Req("n") < 4) & (Req("n") > 4) & (Req("n") <= 3) & (Req("n") >= 3) & (Req("n") <> 3)

'== expected
' why: Operators with a request value use its text.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: TrueFalseTrueTrueFalse
