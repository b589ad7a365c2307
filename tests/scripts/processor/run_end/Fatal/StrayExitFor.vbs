x = 1 : Exit For
'== expected
' hr: E_FAIL
' err: number 0, scode 1, description "Runtime error", line 1
