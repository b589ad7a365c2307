Dim a(2)
a(3) = 1

'== expected
' hr: failure
' error: number 9, scode 1, description "Subscript out of range", line 1, line text "a(3) = 1"
' restart: fails again
