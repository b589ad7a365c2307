x = "abc"
y = x < 10
'== expected
' why: A number written in the program makes the other side a number; a text that is none is a type mismatch.
' hr: E_FAIL
' err: number 13, scode 1, description "Type mismatch", line 2
