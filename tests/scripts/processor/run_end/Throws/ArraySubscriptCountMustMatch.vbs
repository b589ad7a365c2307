Dim a(2, 2)
x = a(1)
'== expected
' hr: E_FAIL
' err: number 9, scode 1, description "Subscript out of range", line 2
