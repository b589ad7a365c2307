Option Explicit
Dim a
a = zz

'== expected
' hr: failure
' error: number 500, scode 1, description "Variable is undefined", line 2, line text "a = zz"
' restart: fails again
