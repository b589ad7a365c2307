Function R(n)
 If n = 0 Then
  u = "inner"
  R = u & "," & calls
 Else
  calls = calls + 1
  R = R(n - 1) & "," & TypeName(u)
 End If
End Function
calls = 0
out.Write R(3), calls, TypeName(u)

'== expected
' output: inner,3,Empty,Empty,Empty 3 Empty
' fast paths: same both ways
' why: every activation of a recursion reads the page's variable; a name one activation makes stays its own
