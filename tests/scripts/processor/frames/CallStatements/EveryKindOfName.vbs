Class Conn
  Public Log
  Public Default Function Execute(sql, a, b)
    Log = Log & sql & "(" & a & "," & b & ")"
  End Function
End Class
Class Plain
  Public Name
  Public Sub Stop : out.Write "member stop" : End Sub
End Class
Sub R(n)
  out.Write "r" & n
  If n > 0 Then R n - 1
End Sub
Function F(n)
  out.Write "f" & n
  If n > 0 Then F n - 1
End Function
Sub Note(a)
  out.Write "note " & a
End Sub
Sub Both
  out.Write "both"
End Sub
Set conn = New Conn
conn "UPDATE t SET q = ? WHERE id = ?", 99, 1
out.Write conn.Log
R 2
F 1
Note -1
Both
Randomize 5
out.Write Int(Rnd * 10000)
Stop
out.Write "after stop"
Set p = New Plain
p.Stop
'== expected
' why: a name that opens a statement calls a procedure, a built-in or an object's default member; Stop does nothing
' hr: S_OK
' output: UPDATE t SET q = ? WHERE id = ?(99,1),r2,r1,r0,f1,f0,note -1,both,384,after stop,member stop
' fast paths: same both ways
