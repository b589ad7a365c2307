x = 1
For Each v In 5
Next
'== expected
' hr: E_FAIL
' err: number 0, scode 768, description "Object error", line 2
