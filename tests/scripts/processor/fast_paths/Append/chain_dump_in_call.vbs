Dim s
Function F(n)
Dim k
k = n * 2
_DUMP_
F = k
End Function
s = "start"
s = s & "<" & F(3) & ">" & F(4)
out.Write s

'== expected
' why: the stack a call in the middle of a chain sees is the one the entries leave.
' fast paths: same both ways, appends
' output: "start<6>8"
