Dim total, d
Class Noisy
 Private Sub Class_Terminate()
  out.Write "terminate sees " & total
 End Sub
End Class
Function Add(k)
 total = total + k
 Add = total
End Function
Sub Into(ByRef r)
 r = Add(100)
End Sub
total = 0
u = Add(1)
d = Add(2)
s = "text"
s = Add(3)
Set o = New Noisy
o = Add(4)
Into d
total = Add(5)
out.Write u, d, s, o, total

'== expected
' output: terminate sees 10,1 110 6 10 115
' fast paths: same both ways, fused
' why: "X = F(a)" of a function run as native code stores its result into a variable made without Dim, a declared one, a text, a ByRef parameter's variable and the global the function assigns; an object it replaces is released after the call, so its Class_Terminate sees what the call assigned
