For Each x In Array(1, 2, 3)
 out.Write x
 If x = 2 Then Exit For
Next

'== expected
' why: The array a For Each walks is a value of its own: released when the loop ends.
' stack: small
' hr: S_OK
' errors: none
' output: 12
