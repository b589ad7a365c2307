Function Safe(v)
On Error Resume Next
Safe = "none"
Safe = CInt(v)
Safe = Safe & "/" & Err.Number
End Function
Class Parser
Function Read(v)
Read = Year(v)
End Function
End Class
out.Write Safe("12") & " " & Safe("twelve")
Set p = New Parser
On Error Resume Next
x = p.Read("someday")
out.Write Err.Number & " " & Err.Description
Err.Clear
x = Eval("Hex(""zz"")")
out.Write Err.Number
Err.Clear
Execute "y = CDate(""abc"")"
out.Write Err.Number
'== expected
' why: the same error 13 inside a procedure, from a class method to its caller, and from Eval and Execute text
' hr: S_OK
' output: 12/0 none/13,13 Type mismatch,13,13
' fast paths: same both ways
