' A Class_Terminate runs wherever the last reference goes: what it does to
' Err is put back when it is done.
Class Noisy
  Sub Class_Terminate()
    out.Write "terminate sees " & Err.Number
    On Error Resume Next
    Err.Raise 2000
  End Sub
End Class
On Error Resume Next
Set o = New Noisy
x = 1 / 0
Set o = Nothing
out.Write "page reads " & Err.Number & " " & Err.Description
Err.Clear
Set o = New Noisy
Set o = Nothing
out.Write "then " & Err.Number
Function Make()
  Dim local : Set local = New Noisy
  Make = CLng("x")
End Function
y = Make()
out.Write "after the frame's end " & Err.Number
'== expected
' why: the terminator reads the run's Err but leaves it as it found it, also when it runs while a statement's error is being handled (the frame of a failed call ending)
' fast paths: same both ways
' output: "terminate sees 11,page reads 11 Division by zero,terminate sees 0,then 0,terminate sees 13,after the frame's end 13"
