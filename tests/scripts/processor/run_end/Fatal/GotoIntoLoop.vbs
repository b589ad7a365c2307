Goto @inside
Do
@inside
x = 1
Loop
'== expected
' hr: E_FAIL
' err: number 0, scode 517, description "Can't go to there"
