Option Explicit
Sub Callee()
 On Error Resume Next
 Inner
 out.Write "callee:" & Err.Number & " "
End Sub
Sub Make(depth)
 Execute "Sub Inner()" & vbLf & "out.Write ""inner" & depth & " """ & vbLf & "End Sub"
 Callee
 Inner
 If depth < 2 Then Call Make(depth + 1)
 Inner
End Sub
Make 1
On Error Resume Next
Inner
out.Write "|" & Err.Number

'== expected
' why: What Execute defines belongs to the call that ran it: a procedure it calls does not see it, the caller sees it again after the call returns, and a nested call of the same procedure has its own.
' hr: S_OK
' errors: none
' output: callee:500 inner1 callee:500 inner2 inner2 inner1 |500
