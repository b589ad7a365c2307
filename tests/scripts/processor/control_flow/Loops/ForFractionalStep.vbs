n = 0
For i = 0 To 1 Step 0.25
n = n + 1
Next
out.Write n
'== expected
' hr: S_OK
' output: 5
