Class Calc
Function Half(n)
If n = 0 Then
Half = "none"
Exit Function
End If
Half = 10 / n
End Function
Function Ratio(n)
Ratio = "r"
Ratio = 10 / n
End Function
Function Guarded(n)
On Error Resume Next
Guarded = 10 / n
Guarded = Guarded & ":" & Err.Number
End Function
End Class
Function Safe(n)
On Error Resume Next
Safe = "a"
Safe = Safe & (1 / n)
Safe = Safe & "b" & Err.Number
Exit Function
Safe = "never"
End Function
Function Fails(n)
Fails = "start"
Fails = 1 / n
Fails = "end"
End Function
Dim c, x
Set c = New Calc
out.Write c.Half(0), c.Half(4)
out.Write c.Guarded(0), c.Guarded(5)
out.Write Safe(0), Safe(2)
On Error Resume Next
x = "kept"
x = Fails(0)
out.Write x & "/" & Err.Number
Err.Clear
x = c.Ratio(0)
out.Write x & "/" & Err.Number
Err.Clear
out.Write Fails(1) & "/" & Err.Number
'== expected
' why: Exit Function returns what the result holds; an error under the callee's own On Error Resume Next goes on in the callee; one in a callee without a handler leaves it at once and the caller's Resume Next goes on after the call, whose target keeps its value.
' hr: S_OK
' output: none 2.5,:11 2:0,ab11 a0.5b0,kept/11,kept/11,end/0
