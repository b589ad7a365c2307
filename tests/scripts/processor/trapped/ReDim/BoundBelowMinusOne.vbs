On Error Resume Next
Dim a()
ReDim a(2)
a(1) = "kept"
ReDim a(-2)
out.Write Err.Number & " " & Err.Description & " " & UBound(a) & a(1)
Err.Clear
ReDim a(-1)
out.Write Err.Number & " " & UBound(a)
'== expected
' why: a ReDim bound below -1 is error 9, which On Error traps, the array unchanged; -1 makes an empty array
' hr: S_OK
' output: 9 Subscript out of range 2kept,0 -1
' fast paths: same both ways
