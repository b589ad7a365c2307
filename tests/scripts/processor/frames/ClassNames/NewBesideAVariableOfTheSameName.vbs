Class K
Public tag
End Class
Sub S()
Dim k
Set k = New K
k.tag = "local"
out.Write TypeName(k) & " " & k.tag
End Sub
Function F(k)
Set F = New K
F.tag = "param " & k
End Function
S
out.Write F(1).tag
Dim page
Set page = New K
out.Write TypeName(page)
'== expected
' why: the name after New is a class even where a variable of the same name (any case) is in scope
' hr: S_OK
' output: K local,param 1,K
' fast paths: same both ways
