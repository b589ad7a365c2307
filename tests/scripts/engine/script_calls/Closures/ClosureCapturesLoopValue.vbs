Dim fs(2), i
For i = 0 To 2
 Set fs(i) = Function(x)
  Return x * 10 + i
 End Function
Next
out.Write fs(0)(1) & "," & fs(1)(1) & "," & fs(2)(1)

'== expected
' hr: S_OK
' errors: none
' output: 10,11,12
