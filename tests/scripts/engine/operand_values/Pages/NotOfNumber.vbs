x = Not 5
out.Write x

'== expected
' why: Not of a whole number complements its bits.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: -6
