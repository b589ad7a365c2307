Sub Inner()
 On Error Goto Catch
 x = 1 / 0
 On Error Catch
 y = Nope.Member
 On Error Goto 0
End Sub
On Error Resume Next
Inner
out.Write Err.Number

'== expected
' hr: S_OK
' errors: none
' output: 424
