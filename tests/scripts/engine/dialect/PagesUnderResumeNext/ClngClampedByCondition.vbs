On Error Resume Next
page = CLng("50") : If page > 10 Then page = 10
out.Write page
out.Write "|" & Err.Description

'== expected
' why: Integers of every width add, multiply, negate and compare by value.
' hr: S_OK
' errors: none
' output: 10|
