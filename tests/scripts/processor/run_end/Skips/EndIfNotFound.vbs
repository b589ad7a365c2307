If True Then
x = 1
Else
x = 2

'== expected
' hr: E_FAIL
' err: number 0, scode 257, description "Not found 'end if'"
