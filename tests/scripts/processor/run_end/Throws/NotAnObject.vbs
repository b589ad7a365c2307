x = 5
y = x.Prop
'== expected
' hr: E_FAIL
' err: number 424, scode 1, description "Object required", line 2
