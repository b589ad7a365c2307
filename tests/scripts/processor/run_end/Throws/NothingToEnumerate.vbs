x = 1
For Each v In 5
Next
'== expected
' hr: E_FAIL
' err: number 451, scode 1, description "Object not a collection", line 2
