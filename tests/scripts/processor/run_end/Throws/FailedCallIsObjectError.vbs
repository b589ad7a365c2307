out.Fail
'== expected
' hr: E_FAIL
' err: number 51, scode 520, description "Internal error", line 1
