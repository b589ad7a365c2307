Dim o, x, n, v, c
Class K
Sub Class_Terminate()
v = v & "+T"
End Sub
End Class
Set o = out
n = 1
x = n & o.Bump(n) & n
out.Write x, n
v = "before"
Set c = New K
Set out.Value = c
Set c = Nothing
x = v & o.Drop() & v
out.Write x
For n = 1 To 2
v = n
x = v & o.Bump(v) * 10 & v
Next
out.Write x

'== expected
' why: A variable read before a call is read again after it, as its reference is: changed by the call through its argument, or by a Class_Terminate the call ran.
' fast paths: same both ways, members
' output: "222 2,before+T0before+T,3303"
