Err.Raise 1000, "Src", "Desc"
'== expected
' hr: E_FAIL
' err: number 1000, scode 520, description "Desc", line 1
