' Exit Sub, Exit Function and Exit Property clear Err, as does On Error
' Resume Next; the end of a procedure leaves it as it is.
Function Leaves(early)
  On Error Resume Next
  x = 1 / 0
  Leaves = Err.Number
  If early Then Exit Function
End Function
Sub Quits(early)
  On Error Resume Next
  Err.Raise 1001
  If early Then Exit Sub
End Sub
Class C
  Property Get P(early)
    On Error Resume Next
    Err.Raise 1002
    P = Err.Number
    If early Then Exit Property
  End Property
End Class
Set o = New C
On Error Resume Next
r = Leaves(True) : out.Write "exit function " & r & "/" & Err.Number
r = Leaves(False) : out.Write "end function " & r & "/" & Err.Number
Quits True : out.Write "exit sub " & Err.Number
Quits False : out.Write "end sub " & Err.Number
r = o.P(True) : out.Write "exit property " & r & "/" & Err.Number
r = o.P(False) : out.Write "end property " & r & "/" & Err.Number
Sub Resumes
  On Error Resume Next
End Sub
Err.Raise 5
Resumes
out.Write "on error in a sub " & Err.Number
Err.Raise 5
On Error Goto 0
out.Write "goto 0 " & Err.Number
'== expected
' why: each Exit clears Err as classic documents, End Sub/Function/Property keep what the procedure left, and On Error Resume Next and On Error Goto 0 clear it wherever they run
' fast paths: same both ways
' output: "exit function 11/0,end function 11/11,exit sub 0,end sub 1001,exit property 1002/0,end property 1002/1002,on error in a sub 0,goto 0 0"
