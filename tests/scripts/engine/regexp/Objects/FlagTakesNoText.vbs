Set re = New RegExp
re.Global = "sometimes"
out.Write "not reached"

'== expected
' why: a flag set to a text that is no Boolean is a type mismatch, and the flag keeps its value
' hr: failure
' output: ""
' error: number 13, line 1
' resumed output: not reached|Type mismatch
