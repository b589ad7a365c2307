On Error Resume Next
For i = 1 To 100000
 a = Array(a)
Next
out.Write "no"

'== expected
' stack: small
' hr: failure
' output: ""
' error: scode 518, description "Invalid array index", line 2
