On Error Resume Next
Dim a()
ReDim a(1)
ReDim a("many")
out.Write Err.Number & " " & UBound(a)
Err.Clear
ReDim a("3")
out.Write Err.Number & " " & UBound(a)
'== expected
' why: a ReDim bound that does not convert to a number is error 13; a numeric text converts
' hr: S_OK
' output: 13 1,0 3
' fast paths: same both ways
