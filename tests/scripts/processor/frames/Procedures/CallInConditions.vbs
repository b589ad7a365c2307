Function small(x)
small = x < 3
End Function
i = 0
Do While small(i)
i = i + 1
Loop
If small(1) Then out.Write i
'== expected
' hr: S_OK
' output: 3
