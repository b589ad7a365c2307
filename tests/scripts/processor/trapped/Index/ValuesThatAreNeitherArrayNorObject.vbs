Function Nothing1()
End Function
On Error Resume Next
Dim e, n, t
n = 5 : t = "abc"
y = "kept"
y = Nothing1()(1)
out.Write Err.Number & " " & Err.Description & " " & y
Err.Clear
y = n(1)
out.Write Err.Number
Err.Clear
y = t(0)
out.Write Err.Number
Err.Clear
y = e(1)
out.Write Err.Number
Err.Clear
n(1) = 3
out.Write Err.Number & " " & n
'== expected
' why: an index applied to a value that is neither an array nor an object (a call's Empty result, a number, a text, a variable that holds nothing) is error 13, which On Error traps, read or written
' hr: S_OK
' output: 13 Type mismatch kept,13,13,13,13 5
' fast paths: same both ways
