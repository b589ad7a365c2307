Dim a()
ReDim a(70000, 70000)

'== expected
' hr: failure
' error: number 7, scode 1, description "Out of memory", line 1, line text "ReDim a(70000, 70000)"
' restart: fails again
