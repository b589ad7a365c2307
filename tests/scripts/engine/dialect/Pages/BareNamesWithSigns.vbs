Function G : G = "bob" : End Function
x = Abs(-5) + Len(G) - 1
y = Year(Date) - Year(Now)
out.Write x & y

'== expected
' why: A closing parenthesis closes the list its own "(" began.
' hr: S_OK
' errors: none
' output: 70
' resumed output: 70|
