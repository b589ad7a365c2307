Class C
Sub Class_Terminate()
out.Write "bye"
End Sub
End Class
Function W()
With New C
out.Write "in"
Exit Function
End With
End Function
W
out.Write "back"
'== expected
' why: Objects held only by a call's frame or With list go when the call returns, before the caller goes on.
' hr: S_OK
' output: in,bye,back
