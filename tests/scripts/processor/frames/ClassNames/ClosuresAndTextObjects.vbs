Function Twice(x)
Twice = x * 2
End Function
Set f = GetRef("Twice")
Execute "Class Made : End Class"
Set m = New Made
out.Write TypeName(f), TypeName(m), f(4)
'== expected
' why: a GetRef object is a script object of no class and keeps the name Object; a class that Execute text declares is named as declared
' hr: S_OK
' output: Object Made 8
' fast paths: same both ways
