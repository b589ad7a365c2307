x = 1
For Each v In x
out.Write "body"
Next
out.Write "not reached"
'== expected
' why: uncaught, the error ends the run with its number and text on the For Each line
' hr: E_FAIL
' output: ""
' err: number 451, scode 1, description "Object not a collection", line 2
' fast paths: same both ways
