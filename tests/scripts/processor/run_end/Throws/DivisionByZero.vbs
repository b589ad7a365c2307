x = 1
y = 1 / 0 + 1
'== expected
' hr: E_FAIL
' err: number 11, scode 1, description "Division by zero", line 2
