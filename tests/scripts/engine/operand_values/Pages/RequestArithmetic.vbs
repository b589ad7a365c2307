out.Write Req("n") - 1 & "," & Req("n") * 2 & "," & Req("n") / 2 & "," & Req("n") \ 2 & "," & Req("n") Mod 2 & "," & Req("n") ^ 2 & "," & -Req("n")

'== expected
' why: Operators with a request value use its text.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: 2,6,1.5,1,1,9,-3
