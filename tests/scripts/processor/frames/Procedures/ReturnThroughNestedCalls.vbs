Function R(n)
If n = 0 Then Return "end"
Return R(n - 1) & n
End Function
out.Write R(3), R(1)
'== expected
' why: A frame left by one call and taken by the next starts from the procedure's initial values: no local, parameter or array element of the earlier call shows through, omitted and missing arguments included.
' hr: S_OK
' output: end123 end1
