Class K
Property Get P
Err.Raise 1234, "Mine", "custom"
End Property
End Class
Dim k, o, x, n, i
Set k = New K
Set o = out
n = 0
For i = 1 To 3
n = n + i
Next
On Error Resume Next
x = k.P
out.Write Err.Number, x
Err.Clear
x = "a" & o.Fail
out.Write Err.Number, x
Err.Clear
Do While Not o.Fail
n = n + 1
Loop
out.Write Err.Number, n
Err.Clear
Do
n = n + 1
Loop Until k.P
out.Write Err.Number, n
Err.Clear
If Not k.P Then out.Write "then"
x = k.P.Anything - 1
out.Write Err.Number, x
Err.Clear
For i = 1 To o.Fail
n = n + i
Next
out.Write Err.Number, n, i

'== expected
' fast paths: same both ways
