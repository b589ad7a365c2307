Option Explicit
Dim a
a = 1
UndeclaredThing = 2
'== expected
' hr: E_FAIL
' err: number 500, scode 1, description "Variable is undefined", line 4
