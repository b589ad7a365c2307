Select Case 2
Case Req("id")
out.Write "five"
Case Req("step")
out.Write "two"
End Select

'== expected
' why: A number and a text compare by type unless a number is written in the program: a loop bound comes from a literal or from arithmetic.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: two
