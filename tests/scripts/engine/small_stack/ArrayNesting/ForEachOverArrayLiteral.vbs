For Each x In Array(1, "b", Array(3))
 out.Write TypeName(x)
Next
out.Write "|"

'== expected
' why: The array a For Each walks is a value of its own: released when the loop ends.
' stack: small
' hr: S_OK
' errors: none
' output: IntegerStringVariant()|
