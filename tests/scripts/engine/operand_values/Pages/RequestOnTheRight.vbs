out.Write 10 - Req("n") & "," & 7 Mod Req("n") & "," & 1 + Req("p")

'== expected
' why: Operators with a request value use its text.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: 7,1,2.5
