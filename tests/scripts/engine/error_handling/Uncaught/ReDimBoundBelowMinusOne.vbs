Dim a()
ReDim a(-2)

'== expected
' hr: failure
' error: number 9, scode 1, description "Subscript out of range", line 1, line text "ReDim a(-2)"
' restart: fails again
