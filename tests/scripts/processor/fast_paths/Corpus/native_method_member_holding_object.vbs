Class Box
Public v
Sub Put(k)
v = k + 1
End Sub
Sub Class_Terminate()
out.Write "gone"
End Sub
End Class
Dim a, b
Set a = New Box
Set b = New Box
Set a.v = b
Set b = Nothing
out.Write "before"
a.Put 1
out.Write "after", a.v

'== expected
' fast paths: same both ways
