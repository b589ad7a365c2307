On Error Resume Next
id = "7" : want = 7
out.Write (CLng(id) = want)
out.Write "|" & Err.Description

'== expected
' why: Integers of every width add, multiply, negate and compare by value.
' hr: S_OK
' errors: none
' output: -1|
