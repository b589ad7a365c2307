Sub Fill(list)
  list(5) = 1
End Sub
Dim a(2)
Fill a
out.Write "not reached"

'== expected
' why: an element error inside a procedure names the failing statement's line, with its number and text
' hr: failure
' output: ""
' error: number 9, scode 1, description "Subscript out of range", line 1, line text "  list(5) = 1"
