Function G : G = "bob" : End Function
out.Write UCase(Left(G, 2)) & Len(G)

'== expected
' why: A closing parenthesis closes the list its own "(" began.
' hr: S_OK
' errors: none
' output: BO3
' resumed output: BO3|
