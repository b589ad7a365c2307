Dim log
Class T
Public name, kid, other
Sub Class_Terminate()
log = log & "-" & name
End Sub
End Class
Function Make(n)
Set Make = New T
Make.name = n
End Function
Dim o, i
For i = 1 To 3
Set o = Make("p" & i)
Set o.kid = Make("k" & i)
Set o.other = Make("q" & i)
Set o.kid.kid = Make("g" & i)
Set o = Nothing
log = log & "|"
Next
out.Write log

'== expected
' fast paths: same both ways, reuses
