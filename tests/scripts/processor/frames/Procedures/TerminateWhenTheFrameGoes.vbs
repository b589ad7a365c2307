Class C
Sub Class_Terminate()
out.Write "bye"
End Sub
End Class
Sub Make()
Dim o
Set o = New C
out.Write "made"
End Sub
Make
out.Write "back"
Make
out.Write "again"
'== expected
' why: Objects held only by a call's frame or With list go when the call returns, before the caller goes on.
' hr: S_OK
' output: made,bye,back,made,bye,again
