Select Case Req("step")
Case 1
out.Write "one"
Case 2
out.Write "two"
Case Else
out.Write "else"
End Select

'== expected
' why: A number and a text compare by type unless a number is written in the program: a loop bound comes from a literal or from arithmetic.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: two
