Select Case 1
Case 2
x = 1

'== expected
' hr: E_FAIL
' err: number 0, scode 258, description "Not found 'case'"
