Dim n : n = n * 2
out.Write n

'== expected
' why: Empty is 0 in arithmetic.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: 0
