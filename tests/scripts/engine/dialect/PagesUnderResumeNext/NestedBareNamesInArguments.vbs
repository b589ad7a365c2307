On Error Resume Next
Function G : G = "bob" : End Function
out.Write UCase(Left(G, 2)) & Len(G)
out.Write "|" & Err.Description

'== expected
' why: A closing parenthesis closes the list its own "(" began.
' hr: S_OK
' errors: none
' output: BO3|
