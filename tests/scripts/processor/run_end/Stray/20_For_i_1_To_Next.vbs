For i = 1 To
Next
'== expected
' stray: ends with a code, and the same after a reset
