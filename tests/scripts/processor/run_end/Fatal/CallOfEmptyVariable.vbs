Dim y
x = y(1)
'== expected
' hr: E_FAIL
' err: number 0, scode 1, description "Runtime error", line 2
