Sub Clean(v) : v = Trim(v) : End Sub
Sub Outer(arr, i) : Clean arr(i) : End Sub
Class Conn
  Public Log
  Public Default Sub Run(sql) : Log = Log & sql : End Sub
End Class
Sub Send(c, sql) : c sql : End Sub
Dim f(1)
f(0) = " a " : f(1) = " b "
Outer f, 1
Set c = New Conn
Send c, "one;"
Set h = GetRef("Clean")
h f(0)
out.Write "[" & f(0) & "][" & f(1) & "]" & c.Log
'== expected
' why: an element reached through a parameter is written back to the caller's array; a parameter holding an object and a GetRef object called as statements run their default member
' hr: S_OK
' output: [a][b]one;
' fast paths: same both ways
