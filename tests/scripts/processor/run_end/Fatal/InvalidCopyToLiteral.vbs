5 = x
'== expected
' hr: E_FAIL
' err: number 0, scode 513, description "Invalid copy", line 1
