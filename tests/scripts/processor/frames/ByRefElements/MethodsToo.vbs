Class Cleaner
  Public Calls
  Sub Clean(v) : v = Trim(v) : Calls = Calls + 1 : End Sub
  Sub Keep(ByVal v) : v = "changed" : End Sub
  Function Twice(v) : v = v & v : Twice = Len(v) : End Function
  Sub Inc(v) : v = v + 1 : End Sub
  Function Bump(v) : v = v * 2 : Bump = v : End Function
  Sub Fails(v)
    v = "set"
    x = 1 / 0
  End Sub
End Class
Set c = New Cleaner
Dim f(3), g(1, 1)
f(0) = " a " : f(1) = " b " : f(2) = " c " : f(3) = " d "
c.Clean f(0)
i = 1
Call c.Clean(f(i))
c.Keep f(3)
g(1, 0) = " e "
c.Clean g(1, 0)
out.Write "[" & f(0) & "][" & f(1) & "][" & f(2) & "][" & f(3) & "][" & g(1, 0) & "]" & c.Calls
f(2) = "x"
n = c.Twice(f(2)) + Len(f(2))
out.Write f(2) & "|" & n
Dim k(2)
k(0) = 1 : k(1) = 10 : k(2) = 100
For i = 1 To 3
  c.Inc k(0)
  y = c.Bump(k(1)) + 1
  out.Write k(2)
Next
out.Write k(0) & "|" & k(1) & "|" & y
On Error Resume Next
c.Fails f(3)
out.Write Err.Number & "|" & f(3)
'== expected
' why: a script object's method writes its ByRef parameter back to the element as a procedure does
' hr: S_OK
' output: [a][b][ c ][ d ][e]3,xx|4,100,100,100,4|80|81,11|set
' fast paths: same both ways
