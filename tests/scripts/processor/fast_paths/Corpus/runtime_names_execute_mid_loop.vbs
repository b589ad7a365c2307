s = 0 : t = ""
For i = 1 To 6
s = s + i
If i = 3 Then Execute "z = 5 : s = s * 2 : t = t & ""e"""
t = t & i
z = z + 1
Next
out.Write s, t, z

'== expected
' fast paths: same both ways, fused
