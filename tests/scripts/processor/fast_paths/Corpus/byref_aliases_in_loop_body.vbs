Sub P(a, b)
Dim k
For k = 1 To 3
a = a + 1
b = b & "x"
Next
End Sub
Dim s, t
s = 1 : t = 5
P t, s
out.Write s, t
On Error Resume Next
P s, s
out.Write s, Err.Number

'== expected
' fast paths: same both ways, fused
