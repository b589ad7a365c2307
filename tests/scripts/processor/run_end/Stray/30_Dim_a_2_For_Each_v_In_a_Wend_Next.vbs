Dim a(2)
For Each v In a
Wend
Next
'== expected
' stray: ends with a code, and the same after a reset
