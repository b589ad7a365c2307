Function F(n)
F = 10 / n
End Function
Dim s, t
s = "a"
On Error Resume Next
s = s & F(0)
out.Write s, Err.Number
Err.Clear
s = s & (1 / 0)
out.Write s, Err.Number
Err.Clear
s = s & F(2) & F(0)
out.Write s, Err.Number
Err.Clear
s = s & Array(1)
out.Write s, Err.Number
On Error Goto 0
s = s & F(5)
out.Write s
s = s & F(0)
out.Write "never"

'== expected
' fast paths: same both ways, appends
