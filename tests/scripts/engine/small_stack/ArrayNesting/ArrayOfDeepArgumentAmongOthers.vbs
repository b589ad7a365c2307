For i = 1 To 64
 a = Array(a)
Next
out.Write "a"
x = Array(1, a, 2)
out.Write "no"

'== expected
' stack: small
' hr: failure
' output: a
' error: scode 518, description "Invalid array index", line 4
