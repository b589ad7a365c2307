x = "abc" - 1
'== expected
' hr: E_FAIL
' err: number 51, scode 1, description "Internal error", line 1
