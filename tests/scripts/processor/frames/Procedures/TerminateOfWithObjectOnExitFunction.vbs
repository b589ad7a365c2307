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
' hr: S_OK
' output: in,bye,back
