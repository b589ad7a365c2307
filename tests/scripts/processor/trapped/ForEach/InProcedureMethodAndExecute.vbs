Function Count(v)
On Error Resume Next
Dim x
Count = 0
For Each x In v
Count = Count + 1
Next
Count = Count & "/" & Err.Number
End Function
Class Counter
Function Of(v)
On Error Resume Next
For Each x In v
Of = Of + 1
Next
Of = Of & "/" & Err.Number
End Function
End Class
out.Write Count(Array(1, 2)) & " " & Count(7)
Set c = New Counter
out.Write c.Of(Array(1)) & " " & c.Of(7)
On Error Resume Next
Execute "For Each x In 7 : Next"
out.Write Err.Number
'== expected
' why: the same error inside a procedure, a class method and Execute text
' hr: S_OK
' output: 2/0 0/451,1/0 /451,451
' fast paths: same both ways
