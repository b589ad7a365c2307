If "abc" Then x = 1
'== expected
' why: A condition that is neither a number nor True/False is a type mismatch, an error On Error could trap; unhandled, it ends the run at its line.
' hr: E_FAIL
' err: number 13, scode 1, description "Type mismatch", line 1
