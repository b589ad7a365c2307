If "abc" Then x = 1
'== expected
' hr: E_INVALIDARG
' err: number 5, scode 520, description "Invalid argument", line 1
