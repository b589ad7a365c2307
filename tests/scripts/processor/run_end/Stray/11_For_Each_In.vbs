For Each In
'== expected
' stray: ends with a code, and the same after a reset
