Sub Grow(a, b)
  Dim k
  For k = 1 To 3 : a = a & b : Next
End Sub
Dim i, t, u, v, w, n
t = "" : u = "" : v = 7 : w = "ab" : n = "z"
For i = 1 To 1000 : t = t & "x" : Next
For i = 1 To 5 : u = u & i : Next
' a number first: that round takes the statement's own way, the next ones the quick one
For i = 1 To 3 : v = v & "a" : Next
' the operand is the target under another name: every round by the steps
Grow w, w
For i = 1 To 2 : n = n & Null : Next
out.Write Len(t), u, v, w, n, i

'== expected
' why: a For body of one "X = X & a" runs its rounds without the body's dispatch; a target that is not a text at first, an operand that is the target through a reference, and Null end or leave rounds as statement by statement.
' fast paths: same both ways, fused, appends
' output: "1000 12345 7aaa abababababababab z 3"
