Class Tag
Public k
Sub Class_Terminate()
out.Write "bye " & k
End Sub
End Class
Class Maker
Function Make(n)
Dim keep, drop
Set keep = New Tag
keep.k = "kept" & n
Set drop = New Tag
drop.k = "local" & n
out.Write "made " & n
Set Make = keep
End Function
End Class
Function Plain(n)
Dim t
Set t = New Tag
t.k = "plain" & n
Plain = n
End Function
Dim m, got
Set m = New Maker
Set got = m.Make(1)
out.Write "back " & got.k
out.Write Plain(2)
out.Write "after"
Set got = Nothing
out.Write "end"
'== expected
' why: a local of a method or function is released when the call ends, before the caller goes on; an object the call returns lives on until the caller lets it go.
' hr: S_OK
' output: made 1,bye local1,back kept1,bye plain2,2,after,bye kept1,end
