Class Named
Public v
Public Default Property Get Value
Value = "<" & v & ">"
End Property
End Class
Class Failing
Public Default Property Get Value
Value = 1 / 0
End Property
End Class
Class Plain
Public v
End Class
Dim o, f, p, r, i
Set o = New Named
o.v = "n"
Set f = New Failing
Set p = New Plain
For i = 1 To 2
r = "a" & o & i
out.Write r
r = o & UCase(o) & Len(o)
out.Write r
Next
On Error Resume Next
r = "b" & f & "c"
out.Write Err.Number, r
Err.Clear
r = 1 + p
out.Write Err.Number, r
Err.Clear
r = "c" & p
out.Write Err.Number, r
On Error GoTo 0
r = "d" & f

'== expected
' why: An object among the operands (its default value may run code) leaves the statement to the words, and its error with it.
' fast paths: same both ways, fused
' output: a<n>1,<n><N>3,a<n>2,<n><N>3,51 <n><N>3,13 <n><N>3,51 <n><N>3
' err: number 51, line 36
