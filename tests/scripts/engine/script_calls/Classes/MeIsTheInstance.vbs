Class Self
 Public v
 Function Who()
  Set Who = Me
 End Function
End Class
Set s = New Self
s.v = 3
out.Write s.Who().v

'== expected
' hr: S_OK
' errors: none
' output: 3
