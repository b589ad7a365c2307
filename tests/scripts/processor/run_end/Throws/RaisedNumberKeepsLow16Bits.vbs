Err.Raise vbObjectError + 513
'== expected
' hr: E_FAIL
' err: number 513, scode 520, description "", line 1
