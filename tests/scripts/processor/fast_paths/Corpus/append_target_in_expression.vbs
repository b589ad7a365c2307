Dim s, t
s = "ab"
s = s & s
s = s & Len(s) & "|"
s = s & UCase(s)
out.Write s
t = s
s = s & Left(t, 1)
out.Write s, t
s = s & Replace(s, "a", "")
out.Write s

'== expected
' fast paths: same both ways, appends
