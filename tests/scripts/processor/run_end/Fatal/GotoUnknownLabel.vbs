Goto 99
'== expected
' hr: E_FAIL
' err: number 0, scode 517, description "Can't go to there", line 1
