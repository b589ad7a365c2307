Dim a()
ReDim a(-2)

'== expected
' hr: failure
' error: number 0, scode 518, description "Invalid array index", line 1, line text "ReDim a(-2)"
' restart: fails again
