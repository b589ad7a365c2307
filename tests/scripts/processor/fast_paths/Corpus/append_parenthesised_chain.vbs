Function G(n)
G = "<" & n & ">"
End Function
Dim s, i
s = ""
For i = 1 To 4
s = s & ("[" & G(i) & "]")
s = s & (i & "-") & ";"
Next
out.Write s

'== expected
' fast paths: same both ways, fused, appends
