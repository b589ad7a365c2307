For i = 1 To 0
x = 1

'== expected
' hr: E_FAIL
' err: number 0, scode 261, description "Not found 'next'"
