Dim e
out.Write -e & "," & TypeName(-e)

'== expected
' why: Empty is 0 in arithmetic.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: 0,Integer
