Select Case 1
Case 1
x = 1
Case 2
x = 2

'== expected
' hr: E_FAIL
' err: number 0, scode 259, description "Not found 'end select'"
