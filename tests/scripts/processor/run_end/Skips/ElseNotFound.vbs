x = 1
If x = 2 Then
x = 3

'== expected
' hr: E_FAIL
' err: number 0, scode 256, description "Not found 'else'"
