Class Person
Public Name
End Class
Class clsOrder
End Class
Set p = New Person
Dim list(1)
Set list(0) = New clsOrder
Set n = Nothing
out.Write TypeName(p), TypeName(list(0)), TypeName(New Person), VarType(p), TypeName(n), TypeName(out)
If TypeName(p) = "Person" Then out.Write "branch"
'== expected
' why: TypeName of a script-class instance is its class name as declared; VarType stays 9, Nothing and other objects keep their names
' hr: S_OK
' output: Person clsOrder Person 9 Nothing Object,branch
' fast paths: same both ways
