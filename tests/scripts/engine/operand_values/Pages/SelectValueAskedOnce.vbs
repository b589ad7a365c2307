Select Case Req("step")
Case 0
Case 1
Case 2
out.Write "two"
End Select
out.Write Req.Asked

'== expected
' why: Each operand asks its object once; the Select value once for all Cases.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: two1
