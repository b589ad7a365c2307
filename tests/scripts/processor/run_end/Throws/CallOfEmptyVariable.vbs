Dim y
x = y(1)
'== expected
' hr: E_FAIL
' err: number 13, scode 1, description "Type mismatch", line 2
