Do While False
x = 1

'== expected
' hr: E_FAIL
' err: number 0, scode 260, description "Not found 'loop'"
