Class R
Public name
Sub Drop()
Set holder = Nothing
out.Write "dropped " & name
End Sub
Function DropAndAnswer()
Set holder = Nothing
DropAndAnswer = name & " answered"
End Function
Sub Class_Terminate()
out.Write "bye " & name
End Sub
End Class
Dim holder
Set holder = New R
holder.name = "one"
holder.Drop
out.Write "after one"
Set holder = New R
holder.name = "two"
out.Write holder.DropAndAnswer()
out.Write "after two"

'== expected
' why: an object whose last outside reference goes inside its own method lives until the call returns, then terminates before the statement goes on
' fast paths: same both ways, direct
' output: dropped one,bye one,after one,bye two,two answered,after two
