Class Node
Public Value, Log
Function Depth(k)
If k = 0 Then
Depth = "bottom"
Exit Function
End If
Depth = k & ">" & Me.Depth(k - 1)
End Function
Function FirstOver(limit)
Dim i
For i = 1 To 10
If i * i > limit Then
FirstOver = "at " & i
Exit Function
End If
Next
FirstOver = "none"
End Function
Sub SetBoth(v)
Value = v
Log = Log & "[" & v & "]"
End Sub
Function Self()
Set Self = Me
End Function
Sub Bump(ByRef a, ByVal b)
a = a & "+"
b = b & "+"
End Sub
End Class
Dim n, m, x, y, t
Set n = New Node
out.Write n.Depth(3)
out.Write n.FirstOver(20)
out.Write n.FirstOver(200)
n.SetBoth "a"
n.SetBoth 2.5
out.Write n.Value & " " & n.Log
Set m = n.Self()
m.Value = "via me"
out.Write n.Value
If m Is n Then out.Write "same"
x = "x"
y = "y"
n.Bump x, y
out.Write x & " " & y
t = "t"
n.Value = t
t = "changed"
out.Write n.Value & " " & t
n.Value = "<" & t & ">"
n.Log = n.Value
n.Value = Empty
out.Write n.Log & " " & VarType(n.Value)

'== expected
' why: method calls and member puts on script objects: Exit Function, recursion through Me, members the method assigns, Me handed out, ByRef and ByVal arguments, a put of a variable's value that the variable's later change leaves alone
' fast paths: same both ways, direct
' output: 3>2>1>bottom,at 5,none,2.5 [a][2.5],via me,same,x+ y,t changed,<changed> 0
