Dim a(2)
a(3) = 1

'== expected
' hr: failure
' error: number 0, scode 518, description "Invalid array index", line 1, line text "a(3) = 1"
' restart: fails again
