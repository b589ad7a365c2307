Class C
 Public Default Function Item(k)
  Item = CLng(k)
 End Function
End Class
Set o = New C
x = o(1) + o("z")

'== expected
' hr: failure
' error: number 13, description "Type mismatch", line 2, line text "  Item = CLng(k)"
' restart: fails again
