Class C
Function D(n)
If n = 0 Then D = 0 Else D = 1 + Me.D(n - 1)
End Function
End Class
Set o = New C
On Error Resume Next
x = o.D(400)
out.Write "not reached"
'== expected
' why: past the depth, recursion through Me ends the run with the full stack's error whatever On Error says, as a procedure's does
' stack: worker
' hr: failure
' output: ""
' error: number 28, scode 3, description "Out of stack space", line 2
