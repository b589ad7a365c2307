For i = 1 To 5
s = s + i
t = t & i
Next
out.Write s, t

'== expected
' fast paths: same both ways
