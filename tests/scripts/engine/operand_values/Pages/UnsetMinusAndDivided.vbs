Dim t, e
t = t - 5
out.Write t & "," & e / 2 & "," & e \ 2 & "," & e Mod 3

'== expected
' why: Empty is 0 in arithmetic.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: -5,0,0,0
