On Error Resume Next
Dim g(2, 1), a(3)
y = g(1)
out.Write Err.Number
Err.Clear
g(1, 1, 1) = 5
out.Write Err.Number
Err.Clear
y = a(1, 1)
out.Write Err.Number
Err.Clear
g(2, 1) = "ok"
out.Write g(2, 1) & Err.Number
'== expected
' why: fewer or more subscripts than the array has dimensions are error 9, read or written
' hr: S_OK
' output: 9,9,9,ok0
' fast paths: same both ways
