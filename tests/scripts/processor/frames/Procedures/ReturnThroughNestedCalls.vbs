Function R(n)
If n = 0 Then Return "end"
Return R(n - 1) & n
End Function
out.Write R(3), R(1)
'== expected
' hr: S_OK
' output: end123 end1
