Class C
Public name
Function M(a)
M = name & a.name
End Function
Sub Class_Terminate()
out.Write "-" & name
End Sub
End Class
Function Make(n)
Set Make = New C
Make.name = n
End Function
Dim x
x = Make("c").M(Make("arg"))
out.Write x
x = Make("c2").M(Make("a1"), Make("a2"))
out.Write "not reached"

'== expected
' why: objects made for a method call's object and arguments terminate after the call in the order they did through Invoke (the object, then the arguments), also when the call fails with one argument too many
' fast paths: same both ways, direct
' output: -c,-arg,carg,-c2,-a2,-a1
' err: number 450, line 17
