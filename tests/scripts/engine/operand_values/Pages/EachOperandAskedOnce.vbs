x = Req("n") + Req("n") * Req("n")
out.Write x & "," & Req.Asked

'== expected
' why: Each operand asks its object once; the Select value once for all Cases.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: 12,3
