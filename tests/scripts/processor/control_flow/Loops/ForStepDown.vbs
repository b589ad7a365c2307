For i = 3 To 1 Step -1
out.Write i
Next
'== expected
' hr: S_OK
' output: 3,2,1
