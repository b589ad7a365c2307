On Error Resume Next
Dim a(2), y
y = "kept"
y = a(5)
out.Write Err.Number & " " & Err.Description & " " & y
Err.Clear
a(5) = 1
out.Write Err.Number & " " & UBound(a)
Err.Clear
a(-1) = 1
out.Write Err.Number
Err.Clear
y = a(2) & "!"
out.Write Err.Number & " " & y
'== expected
' why: a subscript outside the array's bounds, read or written, is error 9, which On Error traps: the target keeps its value, the array its size, and the run goes on
' hr: S_OK
' output: 9 Subscript out of range kept,9 2,9,0 !
' fast paths: same both ways
