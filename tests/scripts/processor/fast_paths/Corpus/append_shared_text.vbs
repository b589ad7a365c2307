Dim a, b, i
a = "x"
b = a
For i = 1 To 3
a = a & "y"
Next
out.Write a, b
b = b & b
out.Write a, b

'== expected
' fast paths: same both ways, fused
