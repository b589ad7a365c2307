On Error Resume Next
Dim a(3), y
y = "kept"
y = a("x")
out.Write Err.Number & " " & Err.Description & " " & y
Err.Clear
a(Array(1)) = 1
out.Write Err.Number
Err.Clear
a("2") = "two"
out.Write a(2.4) & Err.Number
'== expected
' why: a subscript that does not convert to a whole number is error 13 (never element 0); one that converts, a numeric text or a fraction, addresses its element
' hr: S_OK
' output: 13 Type mismatch kept,13,two0
' fast paths: same both ways
