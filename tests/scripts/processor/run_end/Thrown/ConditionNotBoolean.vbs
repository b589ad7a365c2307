If "abc" Then x = 1
'== expected
' hr: E_INVALIDARG
' err: number 0, scode 770, description "Invalid arguments", line 1
