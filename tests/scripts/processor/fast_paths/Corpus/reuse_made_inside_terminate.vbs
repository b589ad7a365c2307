Dim log, depth
Class R
Public n
Sub Class_Terminate()
log = log & "t" & n
If n < 3 Then
Dim k
Set k = New R
k.n = n + 1
End If
End Sub
End Class
Dim o
Set o = New R
o.n = 1
Set o = Nothing
Set o = New R
log = log & "[" & TypeName(o.n) & "]"
_DUMP_
out.Write log

'== expected
' fast paths: same both ways, reuses
