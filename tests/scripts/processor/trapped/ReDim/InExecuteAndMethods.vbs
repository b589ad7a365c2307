Class Store
Public Rows
Sub Size(n)
ReDim Rows(n)
End Sub
End Class
Set s = New Store
s.Size 2
On Error Resume Next
s.Size -5
out.Write Err.Number & " " & UBound(s.Rows)
Err.Clear
Execute "ReDim r(-3)"
out.Write Err.Number
'== expected
' why: the ReDim errors are the caller's trappable errors from a class method and from Execute text
' hr: S_OK
' output: 9 2,9
' fast paths: same both ways
