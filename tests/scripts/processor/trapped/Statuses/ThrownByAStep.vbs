Class Fails
Sub Class_Initialize()
x = 1 / 0
End Sub
End Class
On Error Resume Next
out.Write 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32
out.Write Err.Number
Err.Clear
Set f = Nothing
Set f = New Fails
out.Write Err.Number & " " & TypeName(f)
'== expected
' why: a failure a step reports by throwing (too many arguments for a call, a Class_Initialize that fails) is the statement's error, which On Error traps: the target keeps its value
' hr: S_OK
' output: 450,11 Nothing
' fast paths: same both ways
