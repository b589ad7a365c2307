Err.Raise vbObjectError + 513
'== expected
' hr: E_FAIL
' err: number -2147220991, scode 520, description "Unknown runtime error", line 1
