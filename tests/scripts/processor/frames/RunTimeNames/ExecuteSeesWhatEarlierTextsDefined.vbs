Sub Proc
 Execute "Dim d : d = 1"
 Execute "d = d + 1 : out.Write d"
 Execute "Sub Inner" & vbLf & "out.Write ""inner""" & vbLf & "End Sub"
 Execute "Inner"
End Sub
Proc
ExecuteGlobal "Dim g : g = 4"
Execute "out.Write g"
On Error Resume Next
Execute "Inner"
If Err.Number <> 0 Then out.Write "gone"

'== expected
' output: 2,inner,4,gone
' fast paths: same both ways
' why: Execute text finds what earlier texts run in the same procedure declared and defined, and what ExecuteGlobal text did; what a procedure's texts defined is gone once it returns
