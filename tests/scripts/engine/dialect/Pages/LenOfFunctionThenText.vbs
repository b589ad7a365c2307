Function G : G = "bob" : End Function
out.Write Len(G) & "!"

'== expected
' why: A closing parenthesis closes the list its own "(" began.
' hr: S_OK
' errors: none
' output: 3!
' resumed output: 3!|
