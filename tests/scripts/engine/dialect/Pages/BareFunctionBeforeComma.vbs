Sub S(a, b) : out.Write a & b : End Sub
Function G : G = "bob" : End Function
S G, 2

'== expected
' why: A closing parenthesis closes the list its own "(" began.
' hr: S_OK
' errors: none
' output: bob2
' resumed output: bob2|
