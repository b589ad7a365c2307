x = "abc"
y = x < 10
'== expected
' hr: E_FAIL
' err: number 51, scode 1, description "Internal error", line 2
