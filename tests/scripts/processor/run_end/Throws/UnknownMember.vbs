
x = out.Nope
'== expected
' hr: E_FAIL
' err: number 438, scode 1, description "No member", line 2
