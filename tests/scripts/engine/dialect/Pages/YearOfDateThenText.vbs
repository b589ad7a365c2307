out.Write Year(Date) & " Acme"

'== expected
' why: A closing parenthesis closes the list its own "(" began.
' hr: S_OK
' errors: none
' output: {year} Acme
' resumed output: {year} Acme|
