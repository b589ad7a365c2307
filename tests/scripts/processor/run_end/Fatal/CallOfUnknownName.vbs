x = y(1)
'== expected
' why: A name known nowhere, called: the error a handler could have caught.
' hr: E_FAIL
' err: number 500, scode 1, description "Variable is undefined", line 1
