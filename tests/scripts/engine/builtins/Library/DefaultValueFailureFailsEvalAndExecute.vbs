Class Broken
Public Default Property Get Text
Err.Raise 9
End Property
End Class
Set b = New Broken
On Error Resume Next
y = 1
x = Trim(b)
e = Err.Number
Err.Clear
If e = 0 Then out.Write "Trim passed|"
x = Eval(b)
If Err.Number = e Then out.Write "E|"
Err.Clear
Execute b
If Err.Number = e Then out.Write "X|"
Err.Clear
ExecuteGlobal b
If Err.Number = e Then out.Write "G|"
out.Write y

'== expected
' hr: S_OK
' errors: none
' output: E|X|G|1
