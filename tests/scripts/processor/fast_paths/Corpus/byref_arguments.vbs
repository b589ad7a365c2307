Sub Bump(n, t)
n = n + 1
t = t & "!"
End Sub
Dim a, s, i
a = 1 : s = "go"
For i = 1 To 3
Bump a, s
Next
out.Write a, s

'== expected
' fast paths: same both ways, fused
