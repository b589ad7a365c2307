Class B
Public buf
Sub Add(x)
buf = buf & CStr(x)
End Sub
End Class
Function J(n)
Dim k
J = ""
For k = 1 To n
J = J & Chr(64 + k)
Next
End Function
Dim bx
Set bx = New B
bx.buf = ""
bx.Add 1 : bx.Add J(3)
bx.Add True
out.Write bx.buf, J(4)

'== expected
' fast paths: same both ways, fused, appends
