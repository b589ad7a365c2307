Sub Clean(v) : v = Trim(v) : End Sub
Sub Keep(ByVal v) : v = "changed" : End Sub
Function Twice(v) : v = v & v : Twice = Len(v) : End Function
Sub Pair(a, b) : a = a + 1 : b = b * 10 : End Sub
Sub Fails(v)
  v = "set"
  x = 1 / 0
  v = "not reached"
End Sub
Dim f(3), g(1, 1)
f(0) = " a " : f(1) = " b " : f(2) = " c " : f(3) = " d "
Clean f(0)
i = 1
Call Clean(f(i))
Clean (f(2))
Keep f(3)
g(1, 1) = " e "
Clean g(1, 1)
out.Write "[" & f(0) & "][" & f(1) & "][" & f(2) & "][" & f(3) & "][" & g(1, 1) & "]"
f(0) = "x"
n = Twice(f(0)) + Twice(f(0))
out.Write f(0) & "|" & n
f(1) = 1 : f(2) = 2
Pair f(1), f(2)
Pair f(1), f(1)
out.Write f(1) & "|" & f(2)
On Error Resume Next
Fails f(3)
out.Write Err.Number & "|" & f(3)
'== expected
' why: an array element given to a ByRef parameter is copied back to its subscripts when the procedure returns, by an error too; ByVal is not, and neither is an element in its own parentheses (`Clean (f(2))`), which is passed by value
' hr: S_OK
' output: [a][b][ c ][ d ][e],xxxx|6,20|20,11|set
' fast paths: same both ways
