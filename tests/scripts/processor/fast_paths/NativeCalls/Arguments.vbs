Dim total, v, r
Function Reset(k)
 total = 10
 Reset = k
End Function
Function Twice(a)
 Twice = a + a
End Function
Sub Pass(ByRef p)
 r = Twice(p)
 p = Reset(p)
End Sub
total = 1
r = Reset(total)
out.Write r, total
v = 7
r = Twice(v)
out.Write r
v = 2.5
r = Twice(v)
out.Write r
v = "4"
r = Twice(v)
out.Write r
Pass total
out.Write r, total
r = Twice(9223372036854775807)
out.Write r

'== expected
' output: 10 10,14,5,44,20 10,1.84467440737096E+19
' fast paths: same both ways, fused
' why: an argument variable the function assigns is passed by reference (the parameter reads the function's own assignment); a value that is no whole number, a text, and a sum past 64 bits are the entries' to compute; a ByRef parameter passes its caller's variable on
