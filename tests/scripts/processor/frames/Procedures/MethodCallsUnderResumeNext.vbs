Class K
Function Div(d)
Div = 10 / d
End Function
End Class
Set k = New K
On Error Resume Next
x = k.Div(2)
out.Write x, Err.Number
x = k.Div(0)
out.Write Err.Number
Err.Clear
x = k.div(5)
out.Write x, Err.Number
x = k.Missing(1)
out.Write Err.Number
Err.Clear
x = k.DIV(10)
out.Write x, Err.Number
'== expected
' why: Member names are found again however they are written, and an unknown one after a known one still fails.
' hr: S_OK
' output: 5 0,11,2 0,438,1 0
