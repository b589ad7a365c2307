If x Then
Else
Else
End If
'== expected
' stray: ends with a code, and the same after a reset
