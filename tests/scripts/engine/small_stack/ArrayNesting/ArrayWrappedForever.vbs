For i = 1 To 100000
 a = Array(a)
Next
out.Write "no"

'== expected
' stack: small
' hr: failure
' output: ""
' error: number 7, scode 520, description "Out of memory", line 1
