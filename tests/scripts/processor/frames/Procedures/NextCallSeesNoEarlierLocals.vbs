Sub S(a, b)
Dim seen
out.Write TypeName(a), TypeName(b), TypeName(seen)
seen = 1
a = "x"
b = "y"
End Sub
S 1, 2
S , 4
S 5
'== expected
' why: A frame left by one call and taken by the next starts from the procedure's initial values: no local, parameter or array element of the earlier call shows through, omitted and missing arguments included.
' hr: S_OK
' output: Integer Integer Empty,Error Integer Empty,Integer Error Empty
