
x = out.Nope
'== expected
' hr: E_FAIL
' err: number 438, scode 1, description "Object doesn't support this property or method", line 2
