Class Divider
Public n
Function Div(d)
n = n + 1
Div = 10 / d
End Function
End Class
Dim d, x
Set d = New Divider
x = d.Div(4)
out.Write x & " " & d.n
x = d.Div(0)
out.Write "not reached"

'== expected
' why: an error inside a method called by the script ends the run with its number, on the method's failing line
' fast paths: same both ways, direct
' output: 2.5 1
' err: number 11, line 5
