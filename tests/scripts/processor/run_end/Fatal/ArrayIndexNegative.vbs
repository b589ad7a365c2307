Dim a(2)
x = a(-1)
'== expected
' hr: E_FAIL
' err: number 0, scode 518, description "Invalid array index", line 2
