Dim e
x = e Or True
y = e And True
out.Write TypeName(x) & " " & x & " " & y & " " & (Not e)

'== expected
' why: An unset value is False beside a Boolean in And, Or and Xor, and Not of it is the whole number -1.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: Boolean True False -1
