Class Acc
Public total
Function AddTo(ByRef x, ByVal y)
x = x + y
y = 0
total = total + 1
AddTo = x
End Function
Function Fail(d)
Fail = 1 / d
End Function
Sub Replace()
Set holder = New Acc
holder.total = 100
out.Write "replaced " & total
End Sub
Sub Class_Terminate()
out.Write "gone " & total
End Sub
End Class
Dim holder, n, m, r
Set holder = New Acc
holder.total = 0
n = 1 : m = 5
r = holder.AddTo(n, m)
out.Write n, m, r
On Error Resume Next
r = holder.Fail(0)
out.Write Err.Number, r
Err.Clear
r = holder.Fail(4)
out.Write Err.Number, r
On Error GoTo 0
holder.Replace
out.Write holder.total
Set holder = Nothing
Set holder = New Acc
holder.total = 7
r = holder.Fail(0)
out.Write "not reached"

'== expected
' why: a method call passes ByRef and ByVal arguments, leaves Err as a handled error inside it left it, runs to its end when it replaces the object it runs on (which terminates once the call is over), and an uncaught error inside it ends the run on its own line
' fast paths: same both ways, direct
' output: 6 5 6,11 6,0 0.25,replaced 1,gone 1,100,gone 100
' err: number 11, line 10
